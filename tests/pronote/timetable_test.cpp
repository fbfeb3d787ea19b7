/*
 * Checks the path from a week's JSON answer to the timetable that is shown. Decoding places each
 * entry in time with the calendar's first Monday and block labels and sorts by start;
 * parseTimetable then removes entries in place according to the options. The decoding tests read a
 * recorded week, while the filter tests build bare entries by hand from a table of cases. The last
 * tests cover the classes collected from a week's lessons and the week number sent to ask for
 * them.
 */
#include "pronote/timetable.hpp"

#include <gtest/gtest.h>

#include "ops_fake_session.hpp"

namespace brivel::pronote {
namespace {

using nlohmann::json;
using testing::loadOpsFixture;

class TimetableTest : public ::testing::Test {
 protected:
  // Ten end labels, from index 0 (08h55) to index 9 (17h55), which the end dates below are looked
  // up in.
  TimetableCalendar calendar() const {
    return {
        localDate(2024, 9, 2),
        10,
        {"08h55", "09h50", "10h55", "11h50", "12h45", "13h55", "14h50", "15h55", "16h50", "17h55"}};
  }
  // The result points into `t`, so the timetable must outlive it. An unknown id throws, which
  // fails the test with the id in the message.
  const TimetableEntry& byId(const Timetable& t, const std::string& id) {
    for (const auto& e : t.classes)
      if (e.id == id) return e;
    throw std::runtime_error("no entry " + id);
  }
};

TEST_F(TimetableTest, DecodesLessonsActivitiesAndDetentionsSortedByStart) {
  const Timetable t = decodeTimetable(loadOpsFixture("timetable_week.json"), calendar());
  std::vector<std::string> order;
  for (const auto& e : t.classes) order.push_back(e.id);
  EXPECT_EQ(order, (std::vector<std::string>{"L3", "L1", "L2", "A1", "R1"}));
  EXPECT_FALSE(t.withCanceledClasses);

  const auto& l2 = byId(t, "L2");
  EXPECT_EQ(l2.is, "lesson");
  EXPECT_EQ(l2.status, "Remplacement");
  EXPECT_TRUE(l2.test);
  ASSERT_TRUE(l2.subject.has_value());
  EXPECT_EQ(l2.subject->name, "MATHEMATIQUES");
  EXPECT_TRUE(l2.subject->inGroups);
  EXPECT_EQ(l2.teacherNames, std::vector<std::string>{"M. Martin"});
  EXPECT_EQ(l2.personalNames, std::vector<std::string>{"Mme Surveillante"});
  EXPECT_EQ(l2.classrooms, std::vector<std::string>{"B12"});
  EXPECT_EQ(l2.groupNames, (std::vector<std::string>{"3A", "3A-grp1"}));
  EXPECT_EQ(l2.virtualClassrooms, std::vector<std::string>{"https://visio.example/1"});
  EXPECT_EQ(l2.lessonResourceID, "CDT1");
  EXPECT_EQ(l2.endDate, localDate(2024, 9, 3, 11, 50));
  // 3 September is one day after the first Monday: 1 / 7 + 1 = 1.
  EXPECT_EQ(l2.weekNumber, 1);

  // Without AvecCdT the lesson has no cahier de textes even when one is described.
  EXPECT_FALSE(byId(t, "L3").lessonResourceID.has_value());
  EXPECT_TRUE(byId(t, "L3").canceled);

  const auto& a1 = byId(t, "A1");
  EXPECT_EQ(a1.is, "activity");
  EXPECT_EQ(a1.title, "Musee");
  EXPECT_EQ(a1.resourceValue, "3A");

  const auto& r1 = byId(t, "R1");
  EXPECT_EQ(r1.is, "detention");  // estRetenue present, whatever its value
  EXPECT_EQ(r1.title, "Retenue 1h");
  EXPECT_EQ(r1.personalNames, std::vector<std::string>{"CPE"});
  EXPECT_EQ(r1.classrooms, std::vector<std::string>{"Etude"});

  const json out = t;
  // Indexes follow the sorted order above: 0 is L3, 2 is L2 and 3 is A1. Fields that do not apply
  // are left out of the JSON, such as the subject of L3 or the canceled flag of an activity.
  EXPECT_EQ(out["classes"][2]["startDate"], "03/09/2024 10:00");
  EXPECT_FALSE(out["classes"][0].contains("subject"));
  EXPECT_FALSE(out["classes"][3].contains("canceled"));
}

TEST_F(TimetableTest, EndFromBlockLabels) {
  // The end label is the one at position + length - 1. For L3 that is 8 + 4 - 1 = 11, which wraps
  // to index 2, the label 10h55.
  const Timetable t = decodeTimetable(loadOpsFixture("timetable_week.json"), calendar());
  // Last block of the day: the last label.
  EXPECT_EQ(byId(t, "L1").endDate, localDate(2024, 9, 2, 17, 55));
  // Block 8 for 4 blocks: index 11 is past the ten labels, 11 mod 9 = 2.
  EXPECT_EQ(byId(t, "L3").endDate, localDate(2024, 9, 2, 10, 55));
}

TEST_F(TimetableTest, EndWithoutLabelsIsTheStart) {
  TimetableCalendar noLabels = calendar();
  // With no label to look up, decoding must still succeed, and the entry gets no duration.
  noLabels.endings.clear();
  const Timetable t = decodeTimetable(loadOpsFixture("timetable_week.json"), noLabels);
  EXPECT_EQ(byId(t, "L1").endDate, byId(t, "L1").startDate);
}

// A lesson whose start cannot be placed is left out; the rest of the week is still shown.
TEST_F(TimetableTest, ALessonWithAnUnknownStartDateFormIsLeftOut) {
  // X has a year-first date without a time, Y a day-first one with a time. Y also shows that an id
  // and a date are enough for a lesson to be decoded.
  const json data = json::parse(R"({"ListeCours": [
      {"N": "X", "DateDuCours": {"V": "2024-09-02"}},
      {"N": "Y", "DateDuCours": {"V": "02/09/2024 08:00:00"}}]})");
  const Timetable t = decodeTimetable(data, calendar());
  ASSERT_EQ(t.classes.size(), 1u);
  EXPECT_EQ(t.classes[0].id, "Y");
}

// One lesson in short form. Positions count blocks through the week, ten to a day, so position 18
// is the ninth block of the second day.
struct Slot {
  std::string id;
  int position;
  int length;
  bool canceled;
  int kind = 1;
  int week = 1;
};

// `kept` lists the ids expected to remain, in their original order.
struct ParseCase {
  std::string name;
  std::vector<Slot> slots;
  TimetableOptions options;
  std::vector<std::string> kept;
};

// GoogleTest finds this by argument lookup, so it must stay in the namespace of ParseCase;
// failures then show the case name instead of raw bytes.
void PrintTo(const ParseCase& c, std::ostream* os) {
  *os << c.name;
}

class ParseTimetableTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseTimetableTest, HidesWhatTheOptionsSay) {
  // Cases that leave the canceled option unset fall back on this timetable's own flag, so those
  // that keep a canceled lesson rely on its default being true.
  Timetable t;
  for (const auto& s : GetParam().slots) {
    // No dates are set, so overlaps can be judged only from week, position and length.
    TimetableEntry e;
    e.is = "lesson";
    e.id = s.id;
    e.blockPosition = s.position;
    e.blockLength = s.length;
    e.canceled = s.canceled;
    e.kind = s.kind;
    e.weekNumber = s.week;
    t.classes.push_back(e);
  }
  parseTimetable(t, 10, GetParam().options);
  std::vector<std::string> kept;
  for (const auto& e : t.classes) kept.push_back(e.id);
  EXPECT_EQ(kept, GetParam().kept);
}

// A canceled lesson goes when a lesson that is not canceled covers one of its blocks in the same
// week, whichever is listed first: R at 2 for 2 blocks covers 2 and 3, so C at 3 is hidden.
// Canceled lessons do not hide each other. Turning canceled classes off also removes D, which
// nothing covers. Turning planned classes off removes kinds 0, 3 and 4 but leaves the canceled C0
// of kind 0. The case name becomes part of the test name, so it must be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Timetable, ParseTimetableTest,
    ::testing::Values(
        ParseCase{"canceledUnderReplacement", {{"C", 2, 2, true}, {"R", 2, 2, false}}, {}, {"R"}},
        ParseCase{"replacementFirst", {{"R", 2, 2, false}, {"C", 3, 1, true}}, {}, {"R"}},
        ParseCase{"superposedKept",
                  {{"C", 2, 2, true}, {"R", 2, 2, false}},
                  {.withSuperposedCanceledClasses = true},
                  {"C", "R"}},
        ParseCase{"twoCanceledStay", {{"C1", 2, 2, true}, {"C2", 2, 2, true}}, {}, {"C1", "C2"}},
        ParseCase{"twoCanceledUnderOne",
                  {{"C1", 2, 2, true}, {"C2", 2, 2, true}, {"R", 2, 2, false}},
                  {},
                  {"R"}},
        ParseCase{"otherWeekDoesNotOverlap",
                  {{"C", 2, 2, true, 1, 1}, {"R", 2, 2, false, 1, 2}},
                  {},
                  {"C", "R"}},
        // Block 18 for 4 blocks stops at 19, the day's last: the canceled lesson at 20 is free.
        ParseCase{
            "pastTheDayCountsToItsEnd", {{"L", 18, 4, false}, {"C", 20, 1, true}}, {}, {"L", "C"}},
        ParseCase{"withoutCanceled",
                  {{"C", 2, 2, true}, {"D", 5, 1, true}, {"R", 2, 2, false}},
                  {.withCanceledClasses = false},
                  {"R"}},
        ParseCase{"withoutPlanned",
                  {{"K0", 1, 1, false, 0},
                   {"K1", 2, 1, false, 1},
                   {"K3", 3, 1, false, 3},
                   {"K4", 4, 1, false, 4},
                   {"K5", 5, 1, false, 5},
                   {"C0", 6, 1, true, 0}},
                  {.withCanceledClasses = std::nullopt, .withPlannedClasses = false},
                  {"K1", "K5", "C0"}}),
    [](const auto& info) { return info.param.name; });

TEST(ParseTimetableDefaults, FollowsTheTimetablesOwnCanceledFlag) {
  Timetable t;
  // Nothing overlaps the lesson and no options are passed, so this flag alone removes it.
  t.withCanceledClasses = false;
  TimetableEntry canceled;
  canceled.is = "lesson";
  canceled.canceled = true;
  t.classes.push_back(canceled);
  parseTimetable(t, 10);
  EXPECT_TRUE(t.classes.empty());
}

TEST(TimetableClasses, EachClassOnceFromTheWeeksLessons) {
  json lessons = json::array();
  // Even rounds name G2 and odd ones G1, so G2 is met first and comes before G1 in the result. The
  // ten lessons repeat the same classes, yet each comes out once; the subject (G 16) and the "sans
  // id" entry are left out.
  for (int i = 0; i < 10; ++i)
    lessons.push_back({{"ListeContenus",
                        {{"V",
                          {{{"G", 1}, {"N", "C1"}, {"L", "3A"}},
                           {{"G", 16}, {"N", "M"}, {"L", "MATHS"}},
                           {{"G", 2}, {"N", i % 2 ? "G1" : "G2"}, {"L", i % 2 ? "grp1" : "grp2"}},
                           {{"G", 2}, {"N", ""}, {"L", "sans id"}}}}}}});
  const auto classes = classesOfTimetableAnswer({{"ListeCours", lessons}});
  ASSERT_EQ(classes.size(), 3u);
  EXPECT_EQ(classes[0].id, "C1");
  EXPECT_EQ(classes[1].id, "G2");
  EXPECT_EQ(classes[1].kind, 2);
  EXPECT_EQ(classes[2].id, "G1");
}

TEST(TeacherClassesFromTimetable, AsksForTheWeekOfNow) {
  testing::FakeInstance fake;
  fake.session().instance.firstMonday = localDate(2024, 9, 2);
  fake.answerAll(json{{"ListeCours", json::array()}});
  fake.run(teacherClassesFromTimetable(fake.session(), localDate(2024, 9, 18, 9)));
  // The fake also records tab announcements, so a single call means that none was sent.
  ASSERT_EQ(fake.calls().size(), 1u);
  // 18 September is 16 days after the first Monday: 16 / 7 gives 2 full weeks, plus 1 makes week
  // 3.
  EXPECT_EQ(fake.calls()[0].payload["data"]["numeroSemaine"], 3);
}

}  // namespace
}  // namespace brivel::pronote
