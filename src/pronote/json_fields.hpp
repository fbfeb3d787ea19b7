// Small helpers for the records' to_json/from_json: optional members are absent, not null.
#pragma once

#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <string>

namespace brivel::pronote::detail {

template <class T>
void getTo(const nlohmann::json& j, const char* key, T& out) {
  out = j.at(key).get<T>();
}

// Absent (or null) leaves the default in place.
template <class T>
void getOr(const nlohmann::json& j, const char* key, T& out) {
  auto it = j.find(key);
  if (it != j.end() && !it->is_null()) out = it->get<T>();
}

template <class T>
void getOpt(const nlohmann::json& j, const char* key, std::optional<T>& out) {
  auto it = j.find(key);
  out = (it == j.end() || it->is_null()) ? std::nullopt : std::optional<T>(it->get<T>());
}

template <class T>
void putOpt(nlohmann::json& j, const char* key, const std::optional<T>& value) {
  if (value) j[key] = *value;
}

// Maps keyed by number travel as JSON objects keyed by the number's text.
template <class T>
nlohmann::json intMapToJson(const std::map<int, T>& map) {
  nlohmann::json j = nlohmann::json::object();
  for (const auto& [key, value] : map) j[std::to_string(key)] = value;
  return j;
}

template <class T>
std::map<int, T> intMapFromJson(const nlohmann::json& j) {
  std::map<int, T> map;
  for (const auto& [key, value] : j.items()) map[std::stoi(key)] = value.template get<T>();
  return map;
}

}  // namespace brivel::pronote::detail
