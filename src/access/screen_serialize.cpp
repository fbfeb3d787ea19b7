#include "access/screen_serialize.hpp"

#include <date/tz.h>

#include <regex>

namespace brivel::access {
namespace {

bool isRecordDate(const std::string& text) {
  // The exact output of the records' date writer: 2024-09-01T22:00:00.000Z.
  static const std::regex iso(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z)");
  return text.size() == 24 && std::regex_match(text, iso);
}

}  // namespace

std::string parisDateTime(pronote::Date date) {
  static const date::time_zone* paris = date::locate_zone("Europe/Paris");
  auto local = date::make_zoned(paris, std::chrono::floor<std::chrono::minutes>(date));
  return date::format("%d/%m/%Y %H:%M", local);
}

nlohmann::json serializeForScreens(const nlohmann::json& value) {
  using json = nlohmann::json;
  if (value.is_object()) {
    json out = json::object();
    for (auto it = value.begin(); it != value.end(); ++it) {
      if (it.key() == "cache" || it.key() == "possessions") continue;
      out[it.key()] = serializeForScreens(it.value());
    }
    return out;
  }
  if (value.is_array()) {
    json out = json::array();
    for (const auto& item : value) out.push_back(serializeForScreens(item));
    return out;
  }
  if (value.is_string()) {
    const auto& text = value.get_ref<const std::string&>();
    if (isRecordDate(text)) {
      try {
        return parisDateTime(pronote::parseIsoDate(text));
      } catch (const std::exception&) {
        return value;
      }
    }
  }
  return value;
}

}  // namespace brivel::access
