/*
 * Checks the rules for recording and replaying the steps of a sign-in. Steps are JSON objects:
 * validStep screens those sent by a page, mergeSteps folds new captures into a recorded list, and
 * ReplayPlan hands recorded steps back during a later sign-in. Origins tie these together, since a
 * step is only replaced by, or given to, a page of its own origin.
 */
#include "signin/ent_steps.hpp"

#include <gtest/gtest.h>

namespace brivel::signin {
namespace {

json form(const std::string& url, const std::string& signature, const std::string& password) {
  return {{"type", "form"},
          {"url", url},
          {"signature", signature},
          {"formAction", ""},
          {"fields", json::array({{{"name", "password"}, {"value", password}}})}};
}

// The signature is built from the text, so two links on the same page with different texts count
// as different steps.
json click(const std::string& url, const std::string& text) {
  return {{"type", "click"},   {"url", url},      {"signature", "click:" + text},
          {"clickText", text}, {"clickTag", "A"}, {"clickHref", ""}};
}

TEST(EntSteps, OriginsAreComparedWholeAndFailClosed) {
  // Host case and the default port 443 make no difference, while scheme, other ports and the whole
  // host name do. Texts without a web origin are never the same, even when identical, so a plain
  // text comparison would get those rows wrong.
  struct Case {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"https://ent.example.fr/cas/login?x=1", "https://ENT.example.fr/other", true},
      {"https://ent.example.fr:443/a", "https://ent.example.fr/b", true},
      {"https://ent.example.fr/a", "http://ent.example.fr/a", false},
      {"https://ent.example.fr/a", "https://ent.example.fr:8443/a", false},
      {"https://ent.example.fr/a", "https://ent.example.fr.evil.com/a", false},
      {"https://ent.example.fr/a", "https://evil.ent.example.fr/a", false},
      {"not a url", "not a url", false},
      {"", "", false},
      {"file:///etc/passwd", "file:///etc/passwd", false},
      {"javascript:alert(1)", "https://ent.example.fr/", false},
  };
  for (const auto& c : cases) EXPECT_EQ(sameOrigin(c.a, c.b), c.same) << c.a << " vs " << c.b;
}

TEST(EntSteps, FreshCapturesReplaceTheRecordedStepOfTheSameOriginAndSignature) {
  const json recorded = json::array({form("https://ent.a.fr/login", "password|username", "old"),
                                     click("https://wayf.a.fr/", "Enseignant")});
  const json captured =
      json::array({form("https://ent.a.fr/login?again", "password|username", "typo"),
                   form("https://ent.a.fr/login", "password|username", "new"),
                   form("https://idp.b.fr/login", "password|username", "other"),
                   click("https://wayf.a.fr/", "Enseignant")});
  const json merged = mergeSteps(recorded, captured);
  // Two recorded steps plus one from a new origin make three. The two captures for ent.a.fr both
  // match the first step, and the later one, "new", wins over "typo".
  ASSERT_EQ(merged.size(), 3u);
  EXPECT_EQ(merged[0]["fields"][0]["value"], "new");
  EXPECT_EQ(merged[1], recorded[1]);
  // The signature equals that of the first step, but the origin differs, so this capture is added
  // at the end.
  EXPECT_EQ(merged[2]["url"], "https://idp.b.fr/login");
  EXPECT_EQ(mergeSteps(recorded, json::array()), recorded);
}

TEST(EntSteps, EachStepIsHandedOutOnceAndOnlyOnItsOrigin) {
  ReplayPlan plan(json::array({form("https://ent.a.fr/login", "password|username", "pw"),
                               click("https://wayf.a.fr/choix", "Enseignant"),
                               click("https://other.fr/", "Ailleurs")}));
  EXPECT_EQ(plan.takeForm("https://evil.fr/login", "password|username").outcome,
            ReplayPlan::Outcome::None);
  // Neither this miss nor the one above uses the step up: the next call still receives it.
  EXPECT_EQ(plan.takeForm("https://ent.a.fr/login", "username").outcome, ReplayPlan::Outcome::None);
  auto first = plan.takeForm("https://ent.a.fr/cas/login?service=x", "password|username");
  ASSERT_EQ(first.outcome, ReplayPlan::Outcome::Step);
  EXPECT_EQ(first.step["fields"][0]["value"], "pw");
  EXPECT_EQ(plan.takeForm("https://ent.a.fr/login", "password|username").outcome,
            ReplayPlan::Outcome::AlreadyReplayed);

  EXPECT_EQ(plan.takeClicks("https://evil.fr/").size(), 0u);
  // Clicks are matched by origin alone, so the recorded path /choix does not matter. The step for
  // other.fr is left out.
  auto clicks = plan.takeClicks("https://wayf.a.fr/");
  ASSERT_EQ(clicks.size(), 1u);
  EXPECT_EQ(clicks[0]["clickText"], "Enseignant");
  // Clicks already taken give an empty list, where a form reports AlreadyReplayed.
  EXPECT_EQ(plan.takeClicks("https://wayf.a.fr/").size(), 0u);
}

TEST(EntSteps, StepsFromThePageAreCheckedForShape) {
  EXPECT_TRUE(validStep(form("https://ent.a.fr/", "password", "x")));
  EXPECT_TRUE(validStep(click("https://ent.a.fr/", "Valider")));
  json noFields = form("https://ent.a.fr/", "password", "x");
  noFields["fields"] = json::array();
  json badField = form("https://ent.a.fr/", "password", "x");
  badField["fields"][0].erase("name");
  // Each entry breaks one rule: not an object, no address, no fields, a field without a name, an
  // address that is not a web page, a click without text, or an unknown type.
  for (const json& bad :
       {json("text"), json{{"type", "form"}}, noFields, badField,
        form("javascript:void(0)", "password", "x"), click("https://ent.a.fr/", ""),
        json{{"type", "other"}, {"url", "https://ent.a.fr/"}}}) {
    EXPECT_FALSE(validStep(bad)) << bad.dump();
  }
}

}  // namespace
}  // namespace brivel::signin
