/*
 * Decodes attendance sheets built on a column fixture, reads save requests from JSON and runs one
 * save through a fake session. sheetWith puts the students made by studentWith into the fixture,
 * so the column definitions come from the fixture while a test picks which column ids its students
 * carry. The decoder has to match those ids against the columns to set a student's flags and the
 * present count. The save test runs the task to its end, then reads the payload that the fake
 * recorded.
 */
#include "pronote/attendance.hpp"

#include <gtest/gtest.h>

#include "ops_fake_session.hpp"

namespace brivel::pronote {
namespace {

using nlohmann::json;
using testing::loadOpsFixture;

// The ids in marked become objects under listeColonnes, in the shape {"V": [{"N": "K13"}]}. An
// unmarked student still gets an empty list, because columns starts as a JSON array; a default
// json would be null instead.
json studentWith(const std::string& id, std::vector<std::string> marked) {
  json columns = json::array();
  for (const auto& m : marked) columns.push_back({{"N", m}});
  return {{"N", id}, {"L", "Eleve " + id}, {"listeColonnes", {{"V", columns}}}};
}

// Replaces the fixture's students and leaves its columns and save settings alone. The result is a
// separate value, so a test may change it further before decoding, as CarnetColumnWinsOverCarte
// does.
json sheetWith(json students) {
  json data = loadOpsFixture("attendance_columns.json");
  data["ListeEleves"] = {{"V", std::move(students)}};
  return data;
}

TEST(AttendanceSheetDecoding, CountsPresentStudents) {
  json students = json::array();
  // Students 0, 1 and 2 carry K13, the absence column, so 28 - 3 = 25 are present.
  for (int i = 0; i < 28; ++i)
    students.push_back(studentWith(
        std::to_string(i), i < 3 ? std::vector<std::string>{"K13"} : std::vector<std::string>{}));
  const AttendanceSheet sheet = decodeAttendanceSheet(sheetWith(students));
  EXPECT_EQ(sheet.totalCount, 28);
  EXPECT_EQ(sheet.presentCount, 25);
  EXPECT_FALSE(sheet.appelDone);
  EXPECT_EQ(sheet.saveMetadata.placeSaisieDebut, 20);
  EXPECT_EQ(sheet.saveMetadata.defaultRetardMinutes, 5);
  ASSERT_EQ(sheet.saveMetadata.columns.size(), 9u);
  EXPECT_FALSE(sheet.saveMetadata.columns[1].active);
  EXPECT_TRUE(sheet.saveMetadata.columns[2].active);
  // Column 3 writes its genreObservation although it is 0, while column 0 leaves the key out: zero
  // is a real value here and has to stay distinct from no value.
  const json out = sheet.saveMetadata;
  EXPECT_EQ(out["columns"][3]["genreObservation"], 0);
  EXPECT_FALSE(out["columns"][0].contains("genreObservation"));
}

// name becomes the test's suffix, so it has to be unique and fit a test name; flag is the JSON key
// expected to be true. A flag that matches no key, such as "none", expects them all to be false.
struct FlagCase {
  std::string name;
  std::vector<std::string> marked;
  std::string flag;
};

class AttendanceFlagTest : public ::testing::TestWithParam<FlagCase> {};

TEST_P(AttendanceFlagTest, MarkedColumnSetsOnlyItsFlag) {
  const AttendanceSheet sheet =
      decodeAttendanceSheet(sheetWith(json::array({studentWith("E1", GetParam().marked)})));
  // The flags are turned into JSON so that the loop covers them by name without a list to maintain
  // here. The named copy also matters: items() refers to the object it is called on, which has to
  // outlive the loop.
  const json flags = sheet.students.at(0).flags;
  for (const auto& [name, value] : flags.items())
    EXPECT_EQ(value.get<bool>(), name == GetParam().flag) << name;
}

INSTANTIATE_TEST_SUITE_P(
    Attendance, AttendanceFlagTest,
    ::testing::Values(FlagCase{"absence", {"K13"}, "absence"},
                      FlagCase{"retard", {"K14"}, "retard"},
                      FlagCase{"infirmerie", {"K21"}, "infirmerie"},
                      FlagCase{"observation", {"O1"}, "observations"},
                      FlagCase{"encouragement", {"O2"}, "encouragements"},
                      // No column mentions "carnet": the "carte" one stands for it, in any case.
                      FlagCase{"carteFallback", {"O3"}, "defautsCarnet"},
                      FlagCase{"lecon", {"O4"}, "leconNonApprise"},
                      FlagCase{"materielUpperCase", {"O5"}, "oubliMateriel"},
                      FlagCase{"travail", {"O6"}, "travailNonFait"},
                      FlagCase{"unknownColumn", {"ZZ"}, "none"}),
    [](const auto& info) { return info.param.name; });

// O3 sets defautsCarnet with the plain fixture, through the "carte" fallback. Once a column
// labelled "Carnet oublie" exists, that one decides, and a student marked with O3 alone no longer
// has the flag.
TEST(AttendanceSheetDecoding, CarnetColumnWinsOverCarte) {
  json data = sheetWith(json::array({studentWith("E1", {"O3"})}));
  data["ListeColonnes"]["V"].push_back({{"N", "O7"}, {"G", 45}, {"L", "Carnet oublie"}});
  EXPECT_FALSE(decodeAttendanceSheet(data).students[0].flags.defautsCarnet);
}

TEST(AttendanceSheetDecoding, StudentEventsAndDefaults) {
  json student = studentWith("E1", {});
  student["motifAbsentAuPrecedentCoursJournee"] = "Maladie";
  // The first event gives its start under two spellings, 20 and 99, and 20 under PlaceDebut has to
  // win. Its tabAbs id is a number, which is read as the text "5". The second event has an id and
  // nothing else, to show the defaults.
  student["ListeAbsences"] = {{"V",
                               {{{"N", "A1"},
                                 {"G", 14},
                                 {"PlaceDebut", 20},
                                 {"placeDebut", 99},
                                 {"placeFin", 21},
                                 {"EstOuverte", 1},
                                 {"dureeRetard", 10},
                                 {"tabAbs", {{"V", {{{"N", 5}, {"C", "x"}}}}}}},
                                {{"N", "A2"}}}}};
  json empty = studentWith("E2", {});
  // Empty text counts as no reason at all, so the optional stays unset rather than holding "".
  empty["motifAbsentAuPrecedentCoursJournee"] = "";
  empty["G"] = 5;
  const AttendanceSheet sheet = decodeAttendanceSheet(sheetWith(json::array({student, empty})));
  const AttendanceStudent& s = sheet.students[0];
  // This student has no G, so 4 is the default kind; the second student's 5 shows that a given
  // value is kept.
  EXPECT_EQ(s.kind, 4);
  EXPECT_EQ(s.previousAbsenceReason, "Maladie");
  ASSERT_EQ(s.events.size(), 2u);
  EXPECT_EQ(s.events[0].placeDebut, 20);
  EXPECT_EQ(s.events[0].placeFin, 21);
  EXPECT_TRUE(s.events[0].open);
  EXPECT_EQ(s.events[0].retardMinutes, 10);
  ASSERT_EQ(s.events[0].tabAbs.size(), 1u);
  EXPECT_EQ(s.events[0].tabAbs[0].N, "5");
  EXPECT_EQ(s.events[1].type, 0);
  EXPECT_FALSE(s.events[1].open);
  // Without dureeRetard the key is left out of the JSON, not written as 0, so a reader can tell no
  // delay from a delay of zero minutes.
  EXPECT_FALSE(json(s.events[1]).contains("retardMinutes"));
  EXPECT_FALSE(sheet.students[1].previousAbsenceReason.has_value());
  EXPECT_EQ(sheet.students[1].kind, 5);
}

// A list of the wrong type gives an empty sheet instead of an exception, unlike the save requests
// below, where a wrong students value throws.
TEST(AttendanceSheetDecoding, UnexpectedShapeIsAnEmptySheet) {
  const AttendanceSheet sheet = decodeAttendanceSheet(json::parse(R"({"ListeEleves": "x"})"));
  EXPECT_EQ(sheet.totalCount, 0);
  EXPECT_EQ(sheet.presentCount, 0);
}

TEST(AttendanceSaveRequestReading, DayKeysOnly) {
  auto read = [](const std::string& date) {
    return json{{"courseId", "K1"}, {"date", date}, {"students", json::array()}}
        .get<AttendanceSaveRequest>()
        .date;
  };
  EXPECT_EQ(read("2025-09-05"), localDate(2025, 9, 5));
  // Days the calendar does not have are refused, never carried into the next month.
  for (const char* other : {"2025-09-04T22:00:00.000Z", "05/09/2025", "2026-11-31", "2026-02-29",
                            "2026-13-01"})
    EXPECT_THROW(read(other), std::invalid_argument) << other;
  // 2028 is a leap year, so the day refused for 2026 is valid here.
  EXPECT_EQ(read("2028-02-29"), localDate(2028, 2, 29));
}

TEST(AttendanceSaveRequestReading, StudentsMustBeAListOfObjects) {
  // An object, a text, and a list whose element is a text: both the outer type and the elements
  // are checked.
  for (const json& students : {json{{"N", "E1"}}, json("E1"), json::array({"E1"})}) {
    // The extra parentheses keep the commas inside the braces from being split into separate macro
    // arguments.
    EXPECT_THROW((json{{"courseId", "K1"}, {"date", "2025-09-05"}, {"students", students}}
                      .get<AttendanceSaveRequest>()),
                 std::invalid_argument)
        << students;
  }
}

TEST(TeacherAttendanceSave, PlaceOfTheCourseWithinItsDay) {
  testing::FakeInstance fake;
  fake.session().instance.blocksPerDay = 10;
  AttendanceSaveRequest request;
  request.courseId = "K1";
  request.date = localDate(2025, 9, 5);
  // Places count on across the days. With 10 blocks per day, place 20 is the first block of its
  // day (20 % 10 = 0), and 20 to 21, both included, lasts 21 - 20 + 1 = 2 blocks.
  request.placeSaisieDebut = 20;
  request.placeSaisieFin = 21;
  fake.run(teacherAttendanceSave(fake.session(), request));
  ASSERT_EQ(fake.calls().size(), 1u);
  const json& data = fake.calls()[0].payload["data"];
  EXPECT_EQ(data["placeCours"], 0);
  EXPECT_EQ(data["dureeCours"], 2);
  // A request without students still sends the list, as an empty array.
  EXPECT_EQ(data["listeEleves"], json::array());
}

}  // namespace
}  // namespace brivel::pronote
