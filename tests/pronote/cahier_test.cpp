/*
 * Decodes the cahier page and the answer to a save, reads save requests from JSON, and loads the
 * page once through a fake session. Decoding is lenient where the server's data is concerned:
 * members of an unexpected type give empty values. Requests are strict instead, and a wrong list
 * or an impossible date throws with a message naming the problem. The load test joins the parts,
 * checking the order of the two calls and the file links added to the decoded page.
 */
#include "pronote/cahier.hpp"

#include <gtest/gtest.h>

#include "ops_fake_session.hpp"

namespace brivel::pronote {
namespace {

using nlohmann::json;
using testing::loadOpsFixture;

TEST(CahierPageDecoding, ReadsTheEntryForm) {
  const CahierPage page = decodeCahierPage(loadOpsFixture("cahier_page.json"));
  // Course times keep the server's text with the hour, while homework dates become day keys in
  // year-month-day order.
  EXPECT_EQ(page.courseStart, "03/09/2024 10:00");
  EXPECT_EQ(page.courseEnd, "03/09/2024 11:00");  // a plain text is kept
  EXPECT_EQ(page.defaultHomeworkDate, "2024-09-10");
  EXPECT_EQ(page.nextCourseHomeworkDate, "");  // neither typed date nor text
  ASSERT_TRUE(page.nextCourse.has_value());
  EXPECT_EQ(page.nextCourse->id, "K2");
  EXPECT_EQ(page.nextCourse->weekNumber, 2);
  EXPECT_EQ(page.nextCourse->date, "10/09/2024 10:00");
  // A missing course leaves the optional unset, and the JSON written at the end of this test then
  // omits the key.
  EXPECT_FALSE(page.previousCourse.has_value());

  ASSERT_EQ(page.entries.size(), 1u);
  const CahierEntry& entry = page.entries[0];
  EXPECT_EQ(entry.courseId, "K1");
  EXPECT_TRUE(entry.locked);
  EXPECT_EQ(entry.subject.name, "MATHS");
  EXPECT_EQ(entry.teachers, std::vector<std::string>{"M. Martin"});
  // An end date that cannot be read gives empty text, not an error.
  EXPECT_EQ(entry.dateEnd, "");

  // The descriptions cover three outcomes: HTML kept as it is, plain text kept as it is, and an
  // empty text when there is none.
  ASSERT_EQ(entry.contents.size(), 3u);
  EXPECT_EQ(entry.contents[0].description, "<div>Cours</div>");
  EXPECT_EQ(entry.contents[1].description, "texte simple");
  EXPECT_EQ(entry.contents[2].description, "");
  EXPECT_EQ(entry.contents[0].category.id, "5");
  EXPECT_EQ(entry.contents[0].category.iconLabel, "Cours");
  EXPECT_EQ(entry.contents[1].category.id, "0");
  EXPECT_EQ(entry.contents[0].educationalPath, 2);
  // -1 means that no path is set, the same value a save request gets when the member is absent.
  EXPECT_EQ(entry.contents[1].educationalPath, -1);
  EXPECT_EQ(entry.contents[0].themes, std::vector<std::string>{"Geometrie"});
  ASSERT_EQ(entry.contents[0].attachments.size(), 1u);
  EXPECT_EQ(entry.contents[0].attachments[0].kind, 1);

  ASSERT_EQ(entry.homework.size(), 3u);
  EXPECT_EQ(entry.homework[0].deadline, "2024-09-10");
  EXPECT_EQ(entry.homework[0].totalStudents, 28);
  // pourTousLesEleves wins over estPourTous; with neither, for everyone.
  EXPECT_FALSE(entry.homework[0].forAllStudents);
  EXPECT_FALSE(entry.homework[1].forAllStudents);
  EXPECT_TRUE(entry.homework[2].forAllStudents);

  ASSERT_EQ(page.services.size(), 1u);
  EXPECT_TRUE(page.services[0].preferred);
  EXPECT_EQ(page.services[0].periods[0].start, "2024-09-02");
  EXPECT_EQ(page.classes[0].kind, 0);

  // Writing the page back must keep the difference between a course that exists and one that does
  // not.
  const json out = page;
  EXPECT_TRUE(out.contains("nextCourse"));
  EXPECT_FALSE(out.contains("previousCourse"));
}

// A number in place of the list and a text in place of the course are both treated as absent,
// without an exception.
TEST(CahierPageDecoding, UnexpectedShapeIsAnEmptyPage) {
  const CahierPage page =
      decodeCahierPage(json::parse(R"({"listeCahiersDeTexte": 4, "CoursSuivant": "x"})"));
  EXPECT_TRUE(page.entries.empty());
  EXPECT_FALSE(page.nextCourse.has_value());
}

// One answer to a save with the two ids to be found in it; nullopt means that the id must be
// reported as missing.
struct SaveResultCase {
  std::string name;
  json answer;  // the whole decoded answer; its data member is under "data"
  std::optional<std::string> contentId;
  std::optional<std::string> homeworkId;
};

class CahierSaveResultTest : public ::testing::TestWithParam<SaveResultCase> {};

TEST_P(CahierSaveResultTest, ReadsTheReport) {
  const auto& c = GetParam();
  // The decoder gets the data member and the whole answer, because the report may stand in either.
  // An answer without data would pass null as the first argument.
  const CahierSaveResult r = decodeCahierSaveResult(c.answer.value("data", json()), c.answer);
  EXPECT_EQ(r.contentId, c.contentId);
  EXPECT_EQ(r.homeworkId, c.homeworkId);
}

// The first two cases differ in three ways at once: where RapportSaisie stands, whether an id sits
// directly in its member or under V, and whether homework is spelled taf or TAF. The last case has
// no report, so both ids stay unset.
INSTANTIATE_TEST_SUITE_P(
    Cahier, CahierSaveResultTest,
    ::testing::Values(
        SaveResultCase{
            "underData",
            json::parse(
                R"({"data": {"RapportSaisie": {"contenu": {"V": {"N": "C5"}}, "taf": {"N": "H5"}}}})"),
            "C5", "H5"},
        SaveResultCase{
            "topLevel",
            json::parse(
                R"({"data": {}, "RapportSaisie": {"contenu": {"N": "C6"}, "TAF": {"V": {"N": "H6"}}}})"),
            "C6", "H6"},
        SaveResultCase{"nothingReported", json::parse(R"({"data": {}})"), std::nullopt,
                       std::nullopt}),
    [](const auto& info) { return info.param.name; });

TEST(CahierSaveRequestReading, DefaultsForAbsentMembers) {
  const auto request =
      json::parse(R"({"courseId": "K1", "entries": [{"contents": [{}], "homework": [{}]}],
                                      "uploadedFiles": [{"name": "a.png"}]})")
          .get<CahierSaveRequest>();
  // The request gives little more than ids and empty objects, so the values checked from here on
  // are the defaults that an omitted member receives.
  EXPECT_EQ(request.weekNumber, 0);
  EXPECT_EQ(request.entries[0].operation, 2);
  EXPECT_EQ(request.entries[0].contents[0].educationalPath, -1);
  EXPECT_TRUE(request.entries[0].homework[0].forAllStudents);
  EXPECT_EQ(request.uploadedFiles[0].kind, 1);
  // Unset ids are left out, not written as null, so an empty result is an empty object.
  EXPECT_EQ(json(CahierSaveResult{}), json::object());
}

// A list of the wrong type, or a due date the calendar does not have, must fail with a message
// naming it rather than save an empty entry list or another day.
TEST(CahierSaveRequestReading, RefusesWrongListsAndImpossibleDates) {
  // The request text and the exact error message; the list named in it may be nested, as homework
  // and themes are.
  struct Case {
    const char* request;
    const char* message;
  } cases[] = {
      {R"({"courseId": "K1", "entries": "contenu"})",
       "Paramètre \"entries\" invalide : une liste est attendue"},
      {R"({"courseId": "K1", "entries": {"id": 1}})",
       "Paramètre \"entries\" invalide : une liste est attendue"},
      {R"({"courseId": "K1", "entries": ["contenu"]})",
       "Paramètre \"entries\" invalide : chaque élément doit être un objet"},
      {R"({"courseId": "K1", "entries": [{"homework": {"id": -1}}]})",
       "Paramètre \"homework\" invalide : une liste est attendue"},
      {R"({"courseId": "K1", "entries": [{"contents": [{"themes": "Algèbre"}]}]})",
       "Paramètre \"themes\" invalide : une liste est attendue"},
      {R"({"courseId": "K1", "uploadedFiles": 3})",
       "Paramètre \"uploadedFiles\" invalide : une liste est attendue"},
      {R"({"courseId": "K1", "entries": [{"homework": [{"date": "2026-11-31"}]}]})",
       "Date invalide: 2026-11-31"},
  };
  for (const auto& c : cases) {
    try {
      json::parse(c.request).get<CahierSaveRequest>();
      // Reached when the request was accepted, which would mean that a malformed list was silently
      // dropped or a date moved.
      ADD_FAILURE() << c.request;
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), c.message) << c.request;
    }
  }
  // null counts as an absent list and is accepted, unlike a text or an object in the same place.
  const auto fine =
      json::parse(R"({"courseId": "K1", "entries": null, "uploadedFiles": []})")
          .get<CahierSaveRequest>();
  EXPECT_TRUE(fine.entries.empty());
  // A valid day is rewritten for the server as day/month/year with a zero time and no padding, so
  // "2028-02-29" becomes "29/2/2028 0:0:0". The same day would be refused in a year that is not a
  // leap year.
  EXPECT_EQ(json::parse(R"({"homework": [{"date": "2028-02-29"}]})")
                .get<CahierSaveEntry>()
                .homework[0]
                .date,
            "29/2/2028 0:0:0");
}

TEST(TeacherCahierLoad, AnnouncesTheCahierTabThenReadsThePage) {
  testing::FakeInstance fake;
  // Both requests of the load get this same answer; the test tells them apart by the recorded
  // calls.
  fake.answerAll(loadOpsFixture("cahier_page.json"));
  const CahierPage page = fake.run(teacherCahierLoad(fake.session(), "K1", 1));
  ASSERT_EQ(page.entries.size(), 1u);
  // Attachments carry the session's file link, which the download command accepts.
  const std::string& url = page.entries[0].contents[0].attachments[0].url;
  // rfind with position 0 tests for a prefix: the link has to begin with the session's address,
  // not merely contain it.
  EXPECT_EQ(url.rfind(fake.session().information.url + "/FichiersExternes/", 0), 0u) << url;
  EXPECT_NE(url.find("/fiche.pdf?Session="), std::string::npos) << url;
  // Exactly two calls, and their order matters: tab 28 is announced first, then the page is
  // requested.
  ASSERT_EQ(fake.calls().size(), 2u);
  EXPECT_EQ(fake.calls()[0].payload["data"]["onglet"], 28);
  EXPECT_EQ(fake.calls()[1].function, "PageSaisieCahierDeTextes");
}

}  // namespace
}  // namespace brivel::pronote
