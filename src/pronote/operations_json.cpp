/*
 * Reads server JSON without throwing on odd shapes: lookups go through member, which turns a
 * missing key or a non-object into a shared null that the typed readers then replace with their
 * fallback. Calls can therefore be chained without checks. Many readers return references into the
 * JSON they are given, so that JSON must outlive the result. Data coming from the interface is
 * treated more strictly: pronoteDateFromBridge and requestList throw on bad input.
 */
#include "pronote/operations_json.hpp"

#include <charconv>
#include <cmath>
#include <stdexcept>

#include "pronote/values.hpp"

namespace brivel::pronote::ops {

namespace {
// Static storage lets readers return a reference even when nothing was found.
const json& nullJson() {
  static const json kNull;
  return kNull;
}
const json& emptyList() {
  static const json kEmpty = json::array();
  return kEmpty;
}
}  // namespace

const json& member(const json& j, std::string_view key) {
  if (!j.is_object()) return nullJson();
  auto it = j.find(key);
  return it == j.end() ? nullJson() : *it;
}

bool has(const json& j, std::string_view key) {
  return j.is_object() && j.contains(key);
}

const json& unwrap(const json& v) {
  // Both keys are needed, so an ordinary object that merely has a "V" is left whole.
  if (v.is_object() && v.contains("_T") && v.contains("V")) return v["V"];
  return v;
}

const json& valueOf(const json& j, std::string_view key) {
  return member(member(j, key), "V");
}

const json& listOf(const json& j, std::string_view key) {
  const json& m = member(j, key);
  if (m.is_array()) return m;
  // Unlike unwrap, this accepts any object with a "V" list, with or without "_T".
  const json& v = member(m, "V");
  return v.is_array() ? v : emptyList();
}

const json& plainList(const json& j, std::string_view key) {
  const json& m = member(j, key);
  return m.is_array() ? m : emptyList();
}

std::string textValue(const json& v, std::string_view fallback) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_number_integer()) return std::to_string(v.get<long long>());
  if (v.is_number()) return v.dump();
  return std::string(fallback);
}

std::string text(const json& j, std::string_view key, std::string_view fallback) {
  return textValue(member(j, key), fallback);
}

bool flag(const json& j, std::string_view key, bool fallback) {
  const json& m = member(j, key);
  return m.is_boolean() ? m.get<bool>() : fallback;
}

long long integerValue(const json& v, long long fallback) {
  if (v.is_number_integer()) return v.get<long long>();
  if (v.is_number_float()) {
    double d = v.get<double>();
    // Drops the fraction, so 3.9 gives 3; infinities and NaN cannot be converted and give the
    // fallback.
    return std::isfinite(d) ? static_cast<long long>(d) : fallback;
  }
  if (v.is_string()) {
    const std::string& s = v.get_ref<const std::string&>();
    long long out = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    // The whole text must be the number: "12" gives 12, while "12a", " 12" and a value too large
    // for long long give the fallback.
    if (ec == std::errc() && end == s.data() + s.size() && !s.empty()) return out;
  }
  return fallback;
}

long long integer(const json& j, std::string_view key, long long fallback) {
  return integerValue(member(j, key), fallback);
}

std::optional<std::string> optionalText(const json& j, std::string_view key) {
  const json& m = member(j, key);
  if (m.is_string() || m.is_number()) return textValue(m);
  return std::nullopt;
}

json passThrough(const json& v, const json& fallback) {
  return v.is_null() ? fallback : v;
}

std::string dateText(const json& v) {
  const json& u = unwrap(v);
  return u.is_string() ? u.get<std::string>() : std::string();
}

namespace {
std::optional<Date> receivedDate(const json& v) {
  const std::string text = dateText(v);
  if (text.empty()) return std::nullopt;
  try {
    return decodePronoteDate(text);
  } catch (const std::exception&) {
    // An unreadable date counts as absent, so the two formatters below return empty text.
    return std::nullopt;
  }
}
}  // namespace

std::string dayKeyText(const json& v) {
  auto date = receivedDate(v);
  return date ? formatDayKey(*date) : std::string();
}

std::string dateTimeText(const json& v) {
  auto date = receivedDate(v);
  return date ? formatDateTime(*date) : std::string();
}

std::string pronoteDateFromBridge(std::string_view text) {
  auto date = parseDayKey(text);
  if (!date) date = parseDateTime(text);
  if (!date) throw std::invalid_argument("Date invalide: " + std::string(text));
  return encodePronoteDate(*date);
}

std::string lowerCase(std::string_view s) {
  std::string out(s);
  for (std::size_t i = 0; i < out.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(out[i]);
    if (c >= 'A' && c <= 'Z') {
      out[i] = static_cast<char>(c + 32);
    } else if (c == 0xC3 && i + 1 < out.size()) {
      unsigned char n = static_cast<unsigned char>(out[i + 1]);
      // É is C3 89 and é is C3 A9, hence the 0x20 step. 0x97 is left out because it is the sign
      // "×", which has no lower case.
      if (n >= 0x80 && n <= 0x9E && n != 0x97) out[i + 1] = static_cast<char>(n + 0x20);
      // Steps over the second byte, already handled as part of the pair.
      ++i;
    }
  }
  return out;
}

std::optional<int> dayNumber(std::string_view s) {
  int parts[3] = {0, 0, 0};
  int digits[3] = {0, 0, 0};
  int index = 0;
  for (char c : s) {
    if (c == '/') {
      if (++index > 2) return std::nullopt;
    } else if (c >= '0' && c <= '9') {
      parts[index] = parts[index] * 10 + (c - '0');
      // Four digits at most per part also keeps the int arithmetic from overflowing.
      if (++digits[index] > 4) return std::nullopt;
    } else {
      return std::nullopt;
    }
  }
  if (index != 2 || digits[0] == 0 || digits[0] > 2 || digits[1] == 0 || digits[1] > 2 ||
      digits[2] != 4)
    return std::nullopt;
  // Year first makes numeric order follow date order: "5/9/2024" gives 20240905.
  return parts[2] * 10000 + parts[1] * 100 + parts[0];
}

const json& requestList(const json& j, std::string_view key, bool ofObjects) {
  const json& m = member(j, key);
  if (m.is_null()) return emptyList();
  // Always throws, so the code after a failed check is not reached.
  auto refuse = [&](const char* expected) {
    throw std::invalid_argument("Paramètre \"" + std::string(key) + "\" invalide : " + expected);
  };
  if (!m.is_array()) refuse("une liste est attendue");
  if (ofObjects)
    for (const auto& item : m)
      if (!item.is_object()) refuse("chaque élément doit être un objet");
  return m;
}

std::vector<std::string> labels(const json& list) {
  std::vector<std::string> out;
  if (!list.is_array()) return out;
  // An item without "L" still adds an empty text, so positions match those of the list.
  for (const auto& item : list) out.push_back(text(item, "L"));
  return out;
}

}  // namespace brivel::pronote::ops
