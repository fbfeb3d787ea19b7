// Recorded ENT login steps ("form" steps hold the fields the teacher typed, the ENT password among
// them; "click" steps the text of what was clicked): which one a page may receive, how steps
// captured during a sign-in update the record, and what of a step a log line may show.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brivel::signin {

using json = nlohmann::json;

// Both addresses have an http(s) origin and the origins are equal. An address that cannot be
// parsed matches nothing.
bool sameOrigin(std::string_view a, std::string_view b);

// A step as the login-page script reports it, checked for shape: a "form" step needs url,
// signature and a list of fields with names; a "click" step url and a clickText of 1 to 100
// characters. None for anything else.
std::optional<json> validStep(const json& step);

// The record after a successful sign-in: every captured step replaces the recorded step of the
// same origin and signature (so a changed ENT password is picked up), other captured steps are
// added after the recorded ones, in capture order, a later capture of the same step winning.
json mergeSteps(const json& recorded, const json& captured);

// The steps of one recorded sign-in, replayed during one attempt: each at most once.
class ReplayPlan {
 public:
  explicit ReplayPlan(json steps = json::array());

  enum class Outcome { Step, None, AlreadyReplayed };
  struct FormStep {
    Outcome outcome = Outcome::None;
    json step;
  };
  // The first form step with this signature recorded on the page's origin. A step already handed
  // out in this attempt is not handed out again: the ENT showed the same form after its replay.
  FormStep takeForm(std::string_view pageUrl, std::string_view signature);
  // The click steps of the page's origin not handed out yet, in recorded order; marked as handed
  // out.
  json takeClicks(std::string_view pageUrl);

  bool empty() const { return steps_.empty(); }
  const json& steps() const { return steps_; }

 private:
  json steps_;
  std::vector<bool> used_;
};

}  // namespace brivel::signin
