#include "access/lookups.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace brivel::access {
namespace {

std::string withoutWhiteSpace(const std::string& text) {
  icu::UnicodeString in = icu::UnicodeString::fromUTF8(text);
  icu::UnicodeString out;
  for (int32_t i = 0; i < in.length();) {
    UChar32 c = in.char32At(i);
    if (!u_isUWhiteSpace(c)) out.append(c);
    i += U16_LENGTH(c);
  }
  std::string result;
  out.toUTF8String(result);
  return result;
}

}  // namespace

std::string lowerCase(std::string_view text) {
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(out);
  return out;
}

std::optional<pronote::EntityRef> findEntityByName(const std::vector<pronote::EntityRef>& list,
                                                   std::string_view name) {
  const std::string wanted = lowerCase(name);
  std::vector<std::string> labels;
  labels.reserve(list.size());
  for (const auto& e : list) labels.push_back(lowerCase(e.label.value_or("")));
  auto first = [&](auto&& matches) -> std::optional<pronote::EntityRef> {
    for (std::size_t i = 0; i < list.size(); ++i)
      if (matches(labels[i])) return list[i];
    return std::nullopt;
  };
  if (auto e = first([&](const std::string& l) { return l == wanted; })) return e;
  if (auto e = first([&](const std::string& l) { return l.find(wanted) != std::string::npos; }))
    return e;
  if (auto e = first([&](const std::string& l) { return wanted.find(l) != std::string::npos; }))
    return e;
  const std::string compact = withoutWhiteSpace(wanted);
  return first([&](const std::string& l) { return withoutWhiteSpace(l) == compact; });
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
  if (periods.empty()) return std::nullopt;
  if (name) {
    const std::string wanted = lowerCase(*name);
    for (const auto& p : periods)
      if (lowerCase(p.name) == wanted) return p;
  }
  for (const auto& p : periods)
    if (p.startDate <= now && now <= p.endDate) return p;
  std::optional<pronote::Period> lastEnded;
  for (const auto& p : periods)
    if (p.endDate < now) lastEnded = p;
  if (lastEnded) return lastEnded;
  return periods.front();
}

}  // namespace brivel::access
