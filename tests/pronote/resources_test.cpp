/*
 * Checks how a week's lesson resources and assignments are decoded, and which week and flags the
 * requests carry. The fixture answers every call with the same recorded week, whatever was asked,
 * so any narrowing to a lesson or a day seen here is done on the client after the answer arrives.
 * Expected dates and week numbers all follow from the first Monday set on the session.
 */
#include "pronote/resources.hpp"

#include <gtest/gtest.h>

#include "ops_fake_session.hpp"

namespace brivel::pronote {
namespace {

using nlohmann::json;
using testing::FakeInstance;
using testing::loadOpsFixture;

class ResourcesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Week 1 starts on this Monday; the operations turn dates into week numbers from it.
    fake.session().instance.firstMonday = localDate(2024, 9, 2);
    fake.answerAll(loadOpsFixture("resources_week.json"));
  }
  FakeInstance fake;
};

TEST_F(ResourcesTest, ResourceDecodesTheFirstLesson) {
  const LessonResource r = fake.run(resource(fake.session(), "R1"));
  EXPECT_EQ(r.id, "R1");
  EXPECT_EQ(r.startDate, localDate(2024, 9, 2, 8));
  EXPECT_EQ(r.endDate, localDate(2024, 9, 2, 9));
  ASSERT_TRUE(r.subject.has_value());
  EXPECT_EQ(r.subject->name, "MATHS");
  EXPECT_TRUE(r.haveAssignment);
  EXPECT_EQ(r.assignmentDeadline, localDate(2024, 9, 9));
  EXPECT_EQ(r.groups, std::vector<std::string>{"3A"});
  ASSERT_EQ(r.contents.size(), 1u);
  const ResourceContent& c = r.contents[0];
  EXPECT_EQ(c.description, "<p>x</p>");
  EXPECT_EQ(c.category, 1);
  EXPECT_EQ(c.categoryText, "Cours");
  ASSERT_EQ(c.files.size(), 1u);
  EXPECT_EQ(c.files[0].url, "https://example.org");
  ASSERT_EQ(c.themes.size(), 1u);
  EXPECT_EQ(c.themes[0].subject.name, "MATHS");
}

TEST_F(ResourcesTest, AssignmentsOfTheFirstLesson) {
  const auto list = fake.run(resourceAssignments(fake.session(), "R1"));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_TRUE(list[0].done);
  EXPECT_EQ(list[0].deadline, localDate(2024, 9, 9));
  EXPECT_EQ(list[0].returnInfo.kind, 1);
  EXPECT_TRUE(list[0].returnInfo.canUpload);
  ASSERT_TRUE(list[0].returnInfo.uploaded.has_value());
  EXPECT_EQ(list[0].returnInfo.uploaded->url, "https://example.org/copie");
  EXPECT_EQ(list[0].resourceID, "R1");
  EXPECT_EQ(list[1].returnInfo.kind, 0);
  EXPECT_FALSE(list[1].returnInfo.uploaded.has_value());
  const json out = list[1];
  // An absent upload leaves the key out of the JSON altogether instead of writing null.
  EXPECT_FALSE(out["return"].contains("uploaded"));
  EXPECT_EQ(out["deadline"], "10/09/2024 00:00");
  EXPECT_EQ(fake.calls()[0].payload["data"]["pourTAF"], true);
}

TEST_F(ResourcesTest, ResourceWithoutLessonFails) {
  // Replaces the fixture's answer with an empty list; the exception crosses the coroutine and is
  // rethrown by run().
  fake.answerAll(json{{"ListeCahierDeTextes", {{"V", json::array()}}}});
  EXPECT_THROW(fake.run(resource(fake.session(), "R1")), std::out_of_range);
}

TEST_F(ResourcesTest, SingleDayKeepsOnlyThatDaysLessons) {
  // Both bounds are the same instant at noon, yet lessons of the whole day must be kept, so the
  // comparison goes by day and not by time.
  const Date tuesday = localDate(2024, 9, 3, 12);
  const auto list = fake.run(resourcesFromIntervals(fake.session(), tuesday, tuesday));
  std::vector<std::string> ids;
  for (const auto& r : list) ids.push_back(r.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"R2", "R3"}));
  EXPECT_EQ(fake.calls()[0].payload["data"]["domaine"], json({{"_T", 8}, {"V", "[1..1]"}}));
}

TEST(ResourceWeekRange, MondayStaysInItsWeek) {
  const Date firstMonday = localDate(2024, 9, 2);
  const Date monday = localDate(2024, 9, 9);
  // 9 September is 7 days after the first Monday: 7 / 7 + 1 = 2 for both ends.
  EXPECT_EQ(weekRange(monday, monday, firstMonday), std::make_pair(2, 2));
}

}  // namespace
}  // namespace brivel::pronote
