/*
 * Checks recorded login steps, folds newly captured ones into a record and hands them out to pages
 * during a replay. A step's identity is its kind, signature and web origin, and both the merge and
 * the form lookup rest on it. ReplayPlan keeps one used flag per step, shared by takeForm and
 * takeClicks; nothing resets a flag, so a new attempt needs a new plan.
 */
#include "signin/ent_steps.hpp"

#include "net/url.hpp"

namespace brivel::signin {
namespace {

std::string textOf(const json& step, const char* key) {
  auto it = step.find(key);
  return it != step.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool isClick(const json& step) {
  return textOf(step, "type") == "click";
}

bool sameStep(const json& a, const json& b) {
  return isClick(a) == isClick(b) && textOf(a, "signature") == textOf(b, "signature") &&
         sameOrigin(textOf(a, "url"), textOf(b, "url"));
}

}  // namespace

bool sameOrigin(std::string_view a, std::string_view b) {
  auto left = net::web_origin(a);
  auto right = net::web_origin(b);
  return left && right && *left == *right;
}

std::optional<json> validStep(const json& step) {
  if (!step.is_object() || textOf(step, "url").empty() || !net::web_origin(textOf(step, "url")))
    return std::nullopt;
  const std::string type = textOf(step, "type");
  if (type == "form") {
    auto fields = step.find("fields");
    if (fields == step.end() || !fields->is_array() || fields->empty() ||
        textOf(step, "signature").empty())
      return std::nullopt;
    for (const auto& field : *fields) {
      if (!field.is_object() || textOf(field, "name").empty()) return std::nullopt;
    }
    return step;
  }
  if (type == "click") {
    const std::string text = textOf(step, "clickText");
    // size() counts bytes, so 400 leaves room for 100 characters of four UTF-8 bytes each.
    if (text.empty() || text.size() > 400 || textOf(step, "signature").empty()) return std::nullopt;
    return step;
  }
  return std::nullopt;
}

json mergeSteps(const json& recorded, const json& captured) {
  json merged = recorded.is_array() ? recorded : json::array();
  if (!captured.is_array()) return merged;
  for (const auto& step : captured) {
    // The search covers steps added earlier in this loop, so capturing A and then A' with the same
    // identity leaves only A', in A's place.
    auto same = std::find_if(merged.begin(), merged.end(),
                             [&](const json& known) { return sameStep(known, step); });
    if (same != merged.end()) {
      *same = step;
    } else {
      merged.push_back(step);
    }
  }
  return merged;
}

// used_ is sized from steps_, which must stay declared first in the class so that it is
// initialised first.
ReplayPlan::ReplayPlan(json steps)
    : steps_(steps.is_array() ? std::move(steps) : json::array()), used_(steps_.size(), false) {}

ReplayPlan::FormStep ReplayPlan::takeForm(std::string_view pageUrl, std::string_view signature) {
  // A step without a signature reads as empty too, so an empty request would otherwise match it.
  if (signature.empty()) return {};
  for (std::size_t i = 0; i < steps_.size(); ++i) {
    const json& step = steps_[i];
    if (isClick(step) || textOf(step, "signature") != signature ||
        !sameOrigin(textOf(step, "url"), pageUrl))
      continue;
    if (used_[i]) return {Outcome::AlreadyReplayed, json()};
    used_[i] = true;
    return {Outcome::Step, step};
  }
  return {};
}

json ReplayPlan::takeClicks(std::string_view pageUrl) {
  json clicks = json::array();
  for (std::size_t i = 0; i < steps_.size(); ++i) {
    if (used_[i] || !isClick(steps_[i]) || !sameOrigin(textOf(steps_[i], "url"), pageUrl)) continue;
    used_[i] = true;
    clicks.push_back(steps_[i]);
  }
  return clicks;
}

}  // namespace brivel::signin
