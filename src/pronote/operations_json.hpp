// Tolerant readers for the answers of the teacher operations. Pronote answers vary between
// versions and pages: members go missing, lists come wrapped in {_T, V} or bare, numbers arrive as
// texts. These helpers read a member or fall back to a default instead of throwing, so that a
// decoder facing an unexpected shape yields empty lists and defaults.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brivel::pronote::ops {

using json = nlohmann::json;

// The member `key` of an object, or null when `j` is not an object or lacks it.
const json& member(const json& j, std::string_view key);
// True when `j` is an object holding `key` (null values included).
bool has(const json& j, std::string_view key);
// A typed value {_T, V} stands for its V; anything else is returned as is.
const json& unwrap(const json& v);
// The V of the member `key` (an object wrapping it), or null.
const json& valueOf(const json& j, std::string_view key);
// The list found at `key`: the V of a wrapper, or a bare list; empty when it is not a list.
const json& listOf(const json& j, std::string_view key);
// A list member read bare (no V): empty when it is not a list.
const json& plainList(const json& j, std::string_view key);

// Text of a member: strings as given, numbers written in decimal; `fallback` otherwise.
std::string text(const json& j, std::string_view key, std::string_view fallback = "");
std::string textValue(const json& v, std::string_view fallback = "");
// Boolean member; `fallback` when absent or not a boolean.
bool flag(const json& j, std::string_view key, bool fallback = false);
// Integer member (numbers, or texts holding an integer); `fallback` otherwise.
long long integer(const json& j, std::string_view key, long long fallback = 0);
long long integerValue(const json& v, long long fallback = 0);
// Optional text member: none when absent or not a string/number.
std::optional<std::string> optionalText(const json& j, std::string_view key);
// A member kept as the server gave it (text or number), or `fallback` when absent or null.
json passThrough(const json& v, const json& fallback);
// Date texts passed on as received: the V of a typed date, or a plain text; empty otherwise.
std::string dateText(const json& v);
// A received date (typed or plain text) in the bridge's forms: "yyyy-mm-dd" for a day,
// "dd/mm/yyyy HH:MM" for a date-time; empty when absent or not a date.
std::string dayKeyText(const json& v);
std::string dateTimeText(const json& v);
// A date from the interface ("yyyy-mm-dd" or "dd/mm/yyyy HH:MM") in the form sent to Pronote.
// Throws std::invalid_argument naming the text otherwise.
std::string pronoteDateFromBridge(std::string_view text);

// Lower case for ASCII and the accented Latin letters (UTF-8 U+00C0..U+00DE), enough for the
// French labels compared here.
std::string lowerCase(std::string_view s);
// A day/month/year text (1 or 2 digit day and month, 4 digit year) as a comparable yyyymmdd
// number; none for any other text.
std::optional<int> dayNumber(std::string_view s);

// A list member of a request built by the interface: empty when absent or null. Anything else
// than a list (or, with `ofObjects`, a list holding something else than objects) fails with
// std::invalid_argument naming `key`, rather than being read as an empty list and saved as such.
const json& requestList(const json& j, std::string_view key, bool ofObjects = true);

// The `L` of every item of a list.
std::vector<std::string> labels(const json& list);

}  // namespace brivel::pronote::ops
