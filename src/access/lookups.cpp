/*
 * Matches names against entity labels and picks a period by name or by date. Names and labels are
 * lower-cased by ICU first, so case never decides a match. findEntitiesByName tries its tests in a
 * fixed order and stops at the first that hits; findEntityByName builds on it and turns several
 * hits into a DataError. The functions share no state and return copies of the entries they were
 * given.
 */
#include "access/lookups.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <functional>

namespace brivel::access {
namespace {

std::string withoutWhiteSpace(const std::string& text) {
  icu::UnicodeString in = icu::UnicodeString::fromUTF8(text);
  icu::UnicodeString out;
  // The index counts UTF-16 units, so it moves on by the length of the character read: 2 for one
  // stored as a surrogate pair. Steps of 1 would append such a character twice.
  for (int32_t i = 0; i < in.length();) {
    UChar32 c = in.char32At(i);
    if (!u_isUWhiteSpace(c)) out.append(c);
    i += U16_LENGTH(c);
  }
  std::string result;
  out.toUTF8String(result);
  return result;
}

// Whether `word` occurs in `text` with no letter or digit right before or right after it.
bool containsWholeWords(const std::string& text, const std::string& word) {
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  // After a refused hit the search resumes one byte further. In "smart art", "art" is found at 2
  // and refused because of the "m" before it, then found at 6 and accepted.
  for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
    const auto begin = static_cast<int32_t>(at);
    const auto end = static_cast<int32_t>(at + word.size());
    // A negative value means the text ends there, which counts as a word boundary. Whole code
    // points are decoded, not bytes, so "ann" is refused in "année" because "é" is a letter.
    UChar32 before = -1, after = -1;
    if (begin > 0) {
      int32_t i = begin;
      U8_PREV(s, 0, i, before);
    }
    if (end < length) {
      int32_t i = end;
      U8_NEXT(s, i, length, after);
    }
    if ((before < 0 || !u_isalnum(before)) && (after < 0 || !u_isalnum(after))) return true;
  }
  return false;
}

std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& p : parts) out += (out.empty() ? "" : ", ") + p;
  return out;
}

}  // namespace

std::string lowerCase(std::string_view text) {
  std::string out;
  // The root locale gives the same result on every machine; Turkish rules, for one, would turn "I"
  // into a dotless i.
  icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(out);
  return out;
}

std::vector<pronote::EntityRef> findEntitiesByName(const std::vector<pronote::EntityRef>& list,
                                                   std::string_view name) {
  const std::string wanted = lowerCase(name);
  const std::string compact = withoutWhiteSpace(wanted);
  // A name made only of white space stops here too; otherwise a single space would match labels
  // that merely contain one.
  if (compact.empty()) return {};
  std::vector<std::string> labels;
  labels.reserve(list.size());
  // labels[i] belongs to list[i]. A missing label becomes an empty text, which no step accepts.
  for (const auto& e : list) labels.push_back(lowerCase(e.label.value_or("")));

  using Step = std::function<bool(const std::string&)>;
  // With labels "3a" and "3a groupe 1", the name "3A" returns only the first, as equality ends the
  // search. "3 A" reaches "3a" only through the last step. The fourth step refuses empty labels
  // because an empty text is contained in every name.
  const Step steps[] = {
      [&](const std::string& l) { return l == wanted; },
      [&](const std::string& l) { return containsWholeWords(l, wanted); },
      [&](const std::string& l) { return l.find(wanted) != std::string::npos; },
      [&](const std::string& l) { return !l.empty() && wanted.find(l) != std::string::npos; },
      [&](const std::string& l) { return withoutWhiteSpace(l) == compact; },
  };
  for (const auto& matches : steps) {
    std::vector<pronote::EntityRef> hits;
    for (std::size_t i = 0; i < list.size(); ++i)
      if (matches(labels[i])) hits.push_back(list[i]);
    if (!hits.empty()) return hits;
  }
  return {};
}

std::optional<pronote::EntityRef> findEntityByName(const std::vector<pronote::EntityRef>& list,
                                                   std::string_view name,
                                                   std::string_view kindPlural) {
  auto hits = findEntitiesByName(list, name);
  if (hits.empty()) return std::nullopt;
  if (hits.size() == 1) return hits.front();
  std::vector<std::string> names;
  for (const auto& h : hits) names.push_back(h.label.value_or(""));
  // Entities that share one label also count as several, so the message may repeat a label.
  throw DataError("Plusieurs " + std::string(kindPlural) + " correspondent à \"" +
                  std::string(name) + "\" : " + joined(names));
}

std::optional<pronote::EntityRef> findClassById(const std::vector<pronote::EntityRef>& list,
                                                std::string_view id) {
  for (const auto& e : list)
    if (e.id == id) return e;
  return std::nullopt;
}

std::optional<pronote::Period> resolvePeriod(const std::vector<pronote::Period>& periods,
                                             const std::optional<std::string>& name,
                                             pronote::Date now) {
  // A given name must equal a period's name apart from case; there is no approximate match and no
  // fallback to the dates, even when the list is empty.
  if (name) {
    const std::string wanted = lowerCase(*name);
    std::vector<std::string> names;
    for (const auto& p : periods) {
      if (lowerCase(p.name) == wanted) return p;
      names.push_back(p.name);
    }
    // Another period than the one asked for would show the wrong grades without a word.
    throw DataError("Période \"" + *name + "\" introuvable (périodes : " + joined(names) + ")");
  }
  if (periods.empty()) return std::nullopt;
  // Both bounds belong to the period; if two overlap, the earlier in the list wins.
  for (const auto& p : periods)
    if (p.startDate <= now && now <= p.endDate) return p;
  // The last match in list order is kept; end dates are not compared with each other.
  std::optional<pronote::Period> lastEnded;
  for (const auto& p : periods)
    if (p.endDate < now) lastEnded = p;
  if (lastEnded) return lastEnded;
  // Reached only when every period starts after `now`.
  return periods.front();
}

}  // namespace brivel::access
