/*
 * Checks the decoding of a report card, the building of its PDF address, and the gradebook
 * operation that joins the two. The decoding tests call the functions directly on fixture or
 * inline JSON and need no session. The operation tests run against a fake instance that picks its
 * answer by function name and records the calls, so the payloads can be inspected afterwards. The
 * page is requested first and the PDF second, and an empty page answer ends in
 * PageUnavailableError.
 */
#include "pronote/gradebook.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "ops_fake_session.hpp"

namespace brivel::pronote {
namespace {

using nlohmann::json;
using testing::loadOpsFixture;

TEST(ReportCardDecoding, ReadsAssessmentsSubjectsAndAverages) {
  const ReportCard card = decodeReportCard(loadOpsFixture("report_card.json"));
  ASSERT_EQ(card.overallAssessments.size(), 1u);
  EXPECT_EQ(card.overallAssessments[0].name, "Appreciation generale");
  // The expected text holds a backslash followed by the letter n, not a line break, so a later
  // escape is left exactly as it was sent.
  EXPECT_EQ(card.graph, "image\\nsuite");  // only the first \n goes
  ASSERT_EQ(card.subjects.size(), 2u);
  const ReportCardSubject& maths = card.subjects[0];
  EXPECT_EQ(maths.subject.name, "MATHS");
  EXPECT_EQ(maths.subjectGroup, "Sciences");
  EXPECT_EQ(maths.coef, 2);
  EXPECT_DOUBLE_EQ(maths.averages.student, 14.5);
  EXPECT_DOUBLE_EQ(maths.averages.classOverall, 11.25);
  // NaN compares unequal even to itself, so only std::isnan can confirm a missing average.
  EXPECT_TRUE(std::isnan(maths.averages.min));  // "Abs" is not a number
  EXPECT_EQ(maths.assessments, std::vector<std::string>{"Serieux"});
  ASSERT_EQ(maths.teachers.size(), 2u);  // from the elements, not the subject's own list
  EXPECT_EQ(maths.teachers[1].name, "Mme Petit");
  const ReportCardSubject& history = card.subjects[1];
  EXPECT_EQ(history.coef, 0);
  EXPECT_TRUE(std::isnan(history.averages.student));
  ASSERT_EQ(history.teachers.size(), 1u);
  EXPECT_EQ(history.teachers[0].id, "T3");
  EXPECT_FALSE(json(history).contains("subjectGroup"));
}

TEST(ReportCardDecoding, AverageReading) {
  const std::vector<std::pair<json, double>> cases = {
      {"14,5", 14.5}, {"8", 8.0}, {12.75, 12.75}, {"  9,5", 9.5}};
  for (const auto& [value, expected] : cases)
    EXPECT_DOUBLE_EQ(readAverage(value), expected) << value;
  // Null, text, empty and wrongly typed values give NaN rather than 0, so an absent mark cannot
  // pass for a real zero.
  for (const json& value : {json(), json("Abs"), json(""), json::object()})
    EXPECT_TRUE(std::isnan(readAverage(value))) << value;
}

// A conversion that stopped at the comma would turn "0,5" into 0 and "1,5" into 1.
TEST(ReportCardDecoding, DecimalCommaCoefficientsKeepTheirFraction) {
  const std::vector<std::pair<json, double>> cases = {{"0,5", 0.5}, {"1,5", 1.5}, {"2", 2.0}};
  for (const auto& [coefficient, expected] : cases) {
    const json data = {
        {"ListeServices", {{"V", {{{"Coefficient", {{"V", coefficient}}}}}}}}};
    EXPECT_DOUBLE_EQ(decodeReportCard(data).subjects.at(0).coef, expected) << coefficient;
  }
}

TEST(ReportCardDecoding, EmptyOrMessageAnswerIsUnavailable) {
  for (const json& data : {json::object(), json(), json{{"message", "Bulletin non disponible"}}})
    EXPECT_THROW(decodeReportCard(data), PageUnavailableError) << data;
}

TEST(GradebookPDF, AddressUnderTheInstance) {
  // The space becomes %20 and the é its two UTF-8 bytes, %C3%A9, while the slashes and the query
  // ?x=1 stay as they are.
  EXPECT_EQ(decodeGradebookPDF(
                json::parse(R"({"url": {"V": "FichiersExternes/abc/Bulletin 3A é.pdf?x=1"}})"),
                "https://school.example/pronote"),
            "https://school.example/pronote/FichiersExternes/abc/Bulletin%203A%20%C3%A9.pdf?x=1");
}

TEST(Gradebook, PageThenPdfWithThePeriodAsKindTwo) {
  testing::FakeInstance fake;
  fake.onCall([](const testing::SentCall& call) -> json {
    if (call.function == "PageBulletins") return loadOpsFixture("report_card.json");
    if (call.function == "GenerationPDF") return {{"url", {{"V", "bulletin.pdf"}}}};
    return json::object();
  });
  const ReportCard card = fake.run(gradebook(fake.session(), Period{"P1", 1, "Semestre 1", {}, {}},
                                             EntityRef{"E1", 4, "Lea"}, std::nullopt));
  EXPECT_EQ(card.url, "https://school.example/pronote/bulletin.pdf");
  const auto calls = fake.pageCalls();
  ASSERT_EQ(calls.size(), 2u);
  // The period goes in with kind 1 and leaves with 2, so its own kind is replaced, not forwarded.
  EXPECT_EQ(calls[0].payload["data"]["periode"]["G"], 2);
  // A class that was not given is sent as an empty object, not as null.
  EXPECT_EQ(calls[0].payload["data"]["classe"], json::object());
  EXPECT_EQ(calls[0].payload["data"]["eleve"], json({{"N", "E1"}, {"G", 4}, {"L", "Lea"}}));
}

TEST(Gradebook, EmptyAnswerRaisesPageUnavailable) {
  testing::FakeInstance fake;
  fake.answerAll(json::object());
  EXPECT_THROW(fake.run(gradebook(fake.session(), Period{"P1", 2, "T1", {}, {}}, std::nullopt,
                                  std::nullopt)),
               PageUnavailableError);
}

}  // namespace
}  // namespace brivel::pronote
