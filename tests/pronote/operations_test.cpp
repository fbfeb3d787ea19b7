// The requests every teacher operation sends: function name, tab and arguments, compared with the
// exact forms the instance expects.
#include <gtest/gtest.h>

#include "ops_fake_session.hpp"
#include "pronote/attendance.hpp"
#include "pronote/cahier.hpp"
#include "pronote/classes.hpp"
#include "pronote/discussions.hpp"
#include "pronote/gradebook.hpp"
#include "pronote/grades.hpp"
#include "pronote/resources.hpp"
#include "pronote/timetable.hpp"

namespace brivel::pronote {
namespace {

using nlohmann::json;

// One row of the table: how to build a request and what it must contain. The request is built
// inside the test body rather than with the table, so a builder that throws fails its own case
// instead of disturbing the whole suite.
struct PayloadCase {
  std::string name;
  std::function<OperationRequest()> build;
  std::string function;
  int tab;
  json data;
};

// GoogleTest finds this function by argument-dependent lookup and prints the case name in messages
// instead of a dump of the object's bytes.
void PrintTo(const PayloadCase& c, std::ostream* os) {
  *os << c.name;
}

// References shared by inputs and expected payloads. They have static storage, so the lambdas
// below can use them without capturing anything.
const json kClass = {{"N", "C1"}, {"G", 1}, {"L", "3A"}};
const json kPeriod = {{"N", "P1"}, {"G", 2}, {"L", "Trimestre 1"}};
const json kTeacher = {{"G", 3}, {"L", "M. Martin"}, {"N", "T1"}};
const json kService = {{"N", "S1"}, {"G", 0}, {"L", "Mathematiques"}};

std::vector<PayloadCase> payloadCases() {
  // The time of 10:30 is deliberate: the timetable request must keep it, while the attendance
  // requests must cut it to 0:0:0.
  const Date sept5 = localDate(2025, 9, 5, 10, 30);
  // Parsing the input from JSON exercises the reading of the save request as well as its
  // translation. Negative ids pass through unchanged, each operation becomes E, and the homework
  // date "2025-09-08" becomes "8/9/2025 0:0:0". The uploaded file is described from several
  // fields: uploadId goes to IDFichier, entityId to N, the name to both L and url, and its kind 0
  // is sent as G 1.
  CahierSaveRequest cahier = json::parse(R"({
    "courseId": "K1", "weekNumber": 3,
    "entries": [{"id": -1, "operation": 1, "published": false, "noteNextSession": "",
      "privateComment": "p",
      "contents": [{"id": -2, "operation": 1, "category": {"id": "7", "kind": 1},
        "educationalPath": -1, "themes": [], "description": "<div>x</div>",
        "attachments": [{"id": "A1", "name": "f.pdf", "kind": 1, "operation": 3}]}],
      "homework": [{"id": -3, "operation": 1, "description": "<div>h</div>", "date": "2025-09-08",
        "difficulty": 0, "duration": 0, "returnKind": 0, "themes": [], "attachments": [],
        "forAllStudents": true}]}],
    "uploadedFiles": [{"uploadId": "U9", "entityId": -5, "name": "scan.png", "kind": 0}]
  })")
                                 .get<CahierSaveRequest>();
  AttendanceSaveRequest attendance;
  attendance.courseId = "K7";
  attendance.appelFait = true;
  attendance.date = sept5;
  // The first and last slots are both included, so 20 to 21 gives a duration of 2. With the 10
  // slots per day passed by the case below, slot 20 falls at the start of a day and its place is
  // 20 modulo 10, which is 0.
  attendance.placeSaisieDebut = 20;
  attendance.placeSaisieFin = 21;
  attendance.students = json::array({{{"N", "E1"}, {"L", "Alice"}, {"E", 2}}});
  attendance.weekNumber = 1;
  // Only the id and kind are set, and only these reach the payload, as N and G, beside a fixed E
  // of 2.
  DiscussionRecipient recipient;
  recipient.id = "R1";
  recipient.kind = 3;

  // The part common to both timetable requests; the copies below add just the members that choose
  // a week or a date.
  const json edtBase = {{"estEDTAnnuel", false},
                        {"estEDTPermanence", false},
                        {"avecAbsencesEleve", false},
                        {"avecRessourcesLibrePiedHoraire", false},
                        {"avecAbsencesRessource", true},
                        {"avecInfosPrefsGrille", true},
                        {"avecConseilDeClasse", true},
                        {"avecCoursSortiePeda", true},
                        {"avecDisponibilites", true},
                        {"avecRetenuesEleve", true},
                        {"edt", {{"G", 16}, {"L", "Emploi du temps"}}},
                        {"ressource", kTeacher}};
  // The week and the date are each sent twice, under a lower-case and a capitalised key, and the
  // comparison fails if either is missing.
  json edtWeek = edtBase;
  edtWeek["numeroSemaine"] = 12;
  edtWeek["NumeroSemaine"] = 12;
  json edtDate = edtBase;
  // Day, month and seconds carry no leading zeros: 5 September at 10:30 is written "5/9/2025
  // 10:30:0".
  edtDate["dateDebut"] = {{"_T", 7}, {"V", "5/9/2025 10:30:0"}};
  edtDate["DateDebut"] = {{"_T", 7}, {"V", "5/9/2025 10:30:0"}};

  // The ways of sending nothing are not interchangeable in the comparison: the class lists use
  // null, gradesDefault1 uses empty objects, and gradesDefault3 leaves ressource out. Message text
  // is a bare string when plain, but HTML is escaped and wrapped with _T 21. Recipient kind 3 is
  // requested through one function and kind 34 through another, with its number written as the
  // range "[34]". Builders that use local values capture them by copy, because they run after this
  // function has returned.
  return {
      {"classesBootstrap",
       [] { return teacherClassesBootstrapRequest(); },
       "listeClassesGroupes",
       23,
       {{"palier", nullptr}, {"ressource", nullptr}, {"periode", nullptr}, {"service", nullptr}}},
      {"classes",
       [] { return teacherClassesRequest(kClass, kPeriod); },
       "listeClassesGroupes",
       23,
       {{"ressource", kClass},
        {"listeRessources", {kClass}},
        {"periode", kPeriod},
        {"service", nullptr},
        {"palier", nullptr}}},
      {"services",
       [] { return teacherServicesRequest(kTeacher, kClass, kPeriod); },
       "ListeServices",
       23,
       {{"Professeur", kTeacher},
        {"Ressource", kClass},
        {"Periode", kPeriod},
        {"Eleve", nullptr},
        {"Pilier", nullptr}}},
      {"students",
       [] { return classStudentsRequest(kClass, kPeriod); },
       "ListeEleves",
       13,
       {{"ressource", kClass},
        {"listeRessources", {kClass}},
        {"periode", kPeriod},
        {"service", nullptr},
        {"palier", nullptr}}},
      {"grades",
       [] { return teacherGradesRequest(kClass, kPeriod, kService); },
       "PageNotes",
       23,
       {{"ressource", kClass}, {"periode", kPeriod}, {"service", kService}}},
      {"gradesDefault1",
       [] { return teacherGradesDefaultRequests(kTeacher, kPeriod)[0]; },
       "PageNotes",
       23,
       {{"ressource", json::object()}, {"periode", kPeriod}, {"service", json::object()}}},
      {"gradesDefault2",
       [] { return teacherGradesDefaultRequests(kTeacher, kPeriod)[1]; },
       "PageNotes",
       23,
       {{"ressource", kTeacher}, {"periode", kPeriod}, {"service", json::object()}}},
      {"gradesDefault3",
       [] { return teacherGradesDefaultRequests(kTeacher, kPeriod)[2]; },
       "PageNotes",
       23,
       {{"periode", kPeriod}, {"service", json::object()}}},
      {"timetableWeek", [] { return timetableFromWeekRequest(kTeacher, 12); }, "PageEmploiDuTemps",
       16, edtWeek},
      {"timetableDate", [=] { return timetableFromIntervalsRequest(kTeacher, sept5); },
       "PageEmploiDuTemps", 16, edtDate},
      {"cahierLoad",
       [] { return teacherCahierLoadRequest("K1", 3); },
       "PageSaisieCahierDeTextes",
       28,
       {{"cours", {{"N", "K1"}, {"G", 0}}},
        {"numeroSemaine", 3},
        {"avecJoursPresence", true},
        {"avecCDT", true}}},
      {"cahierSave", [=] { return teacherCahierSaveRequest(cahier); }, "SaisieCahierDeTextes", 28,
       json::parse(R"({
         "cours": {"N": "K1"}, "numeroSemaine": 3, "ListeModeles": [], "listeCategories": [],
         "ListeCahierDeTextes": [{"N": -1, "E": 1, "Publie": false, "noteProchaineSeance": "",
           "commentairePrive": "p",
           "Contenus": [{"N": -2, "E": 1, "Categorie": {"N": "7", "G": 1}, "parcoursEducatif": -1,
             "ListeThemes": [], "Descriptif": {"_T": 21, "V": "<div>x</div>"},
             "ListeDocumentsJoints": [{"N": "A1", "G": 1, "L": "f.pdf", "E": 3,
                                       "estUnLienInterne": false}]}],
           "ListeTravauxAFaire": [{"N": -3, "E": 1, "Descriptif": {"_T": 21, "V": "<div>h</div>"},
             "avecMiseEnForme": false, "Date": {"_T": 7, "V": "8/9/2025 0:0:0"},
             "niveauDifficulte": 0, "duree": 0, "genreRendu": 0, "ListeThemes": [],
             "ListeDocumentsJoints": [], "estPourTous": true}]}],
         "ListeFichiers": [{"N": -5, "G": 1, "L": "scan.png", "E": 1, "IDFichier": "U9",
                            "url": "scan.png", "estUnLienInterne": false}],
         "forcerSaisie": false})")},
      {"resource",
       [] { return resourceRequest("R5"); },
       "donneesContenusCDT",
       89,
       {{"cahierDeTextes", {{"N", "R5"}}}}},
      {"resourceAssignments",
       [] { return resourceAssignmentsRequest("R5"); },
       "donneesContenusCDT",
       89,
       {{"pourTAF", true}, {"cahierDeTextes", {{"N", "R5"}}}}},
      {"resourcesWeeks",
       [] { return resourcesFromWeeksRequest(3, 4); },
       "PageCahierDeTexte",
       89,
       {{"domaine", {{"_T", 8}, {"V", "[3..4]"}}}}},
      {"discussions",
       [] { return discussionsRequest(); },
       "ListeMessagerie",
       131,
       {{"avecLu", true}, {"avecMessage", true}, {"possessionMessageDiscussionUnique", nullptr}}},
      {"messages",
       [] {
         // The list is forwarded as given and the flag becomes marquerCommeLu, while nbMessagesVus
         // is 0 without the caller supplying it.
         return discussionMessagesRequest(json::array({{{"N", "PO1"}}}), true);
       },
       "ListeMessages",
       131,
       {{"listePossessionsMessages", {{{"N", "PO1"}}}},
        {"marquerCommeLu", true},
        {"nbMessagesVus", 0}}},
      {"sendPlain",
       [] { return discussionSendMessageRequest("Bonjour", false, 2, -1001, "M9"); },
       "SaisieMessage",
       131,
       {{"contenu", "Bonjour"},
        {"bouton", {{"N", 0}, {"G", 2}}},
        {"brouillon", {{"N", -1001}, {"E", 1}}},
        {"genreDiscussion", 0},
        {"messagePourReponse", {{"G", 0}, {"N", "M9"}}},
        {"listeFichiers", json::array()}}},
      {"sendHtml",
       [] { return discussionSendMessageRequest("<p>x</p>", true, 1, -7, ""); },
       "SaisieMessage",
       131,
       {{"contenu", {{"_T", 21}, {"V", "&lt;p&gt;x&lt;/p&gt;"}}},
        {"bouton", {{"N", 0}, {"G", 1}}},
        {"brouillon", {{"N", -7}, {"E", 1}}},
        {"genreDiscussion", 0},
        {"messagePourReponse", {{"G", 0}, {"N", ""}}},
        {"listeFichiers", json::array()}}},
      {"recipientsTeachers",
       [] { return newDiscussionRecipientsRequest(kTeacher, 3); },
       "ListeRessourcesPourCommunication",
       131,
       {{"filtreElement", kTeacher}, {"onglet", {{"N", 0}, {"G", 3}}}}},
      {"recipientsOthers",
       [] { return newDiscussionRecipientsRequest(kTeacher, 34); },
       "ListePublics",
       131,
       {{"genres", {{"_T", 26}, {"V", "[34]"}}}, {"pourMessagerie", true}}},
      {"newDiscussion",
       [=] { return newDiscussionRequest("Sortie", "Texte", false, {recipient}); },
       "SaisieMessage",
       131,
       {{"contenu", "Texte"},
        {"objet", "Sortie"},
        {"estCreationCarnetLiaison", false},
        {"listeFichiers", json::array()},
        {"listeDestinataires", {{{"E", 2}, {"G", 3}, {"N", "R1"}}}}}},
      {"attendanceSheet",
       [=] { return teacherAttendanceSheetRequest(kTeacher, "K7", sept5); },
       "PageSaisieAbsences",
       113,
       {{"Professeur", kTeacher},
        {"Ressource", {{"N", "K7"}}},
        {"Date", {{"_T", 7}, {"V", "5/9/2025 0:0:0"}}}}},
      {"attendanceSave",
       [=] { return teacherAttendanceSaveRequest(kTeacher, attendance, 10); },
       "SaisieAbsences",
       113,
       {{"cours", {{"N", "K7"}, {"G", 0}}},
        {"appelFait", true},
        {"numeroSemaine", 1},
        {"placeSaisieDebut", 20},
        {"placeSaisieFin", 21},
        {"placeCours", 0},
        {"dureeCours", 2},
        {"professeur", kTeacher},
        {"date", {{"_T", 7}, {"V", "5/9/2025 0:0:0"}}},
        {"listeColonnes", json::array()},
        {"listeEleves", attendance.students},
        {"listeFichiers", json::array()}}},
      {"gradebook",
       [] {
         Period p{"P1", 1, "Trimestre 1", {}, {}};
         // The period's kind 1 is replaced by 2 before sending. The student comes before the class
         // in the arguments, and its null is sent as an empty object.
         return gradebookRequest(reportCardPeriodRef(p), json(), kClass);
       },
       "PageBulletins",
       13,
       {{"classe", kClass},
        {"eleve", json::object()},
        {"periode", {{"N", "P1"}, {"G", 2}, {"L", "Trimestre 1"}}}}},
      {"gradebookPDF",
       [] { return gradebookPDFRequest(kPeriod); },
       "GenerationPDF",
       13,
       {{"avecCodeCompetences", false},
        {"genreGenerationPDF", 2},
        {"options",
         {{"adapterHauteurService", false},
          {"desEleves", false},
          {"gererRectoVerso", false},
          {"hauteurServiceMax", 15},
          {"hauteurServiceMin", 10},
          {"piedMonobloc", true},
          {"portrait", true},
          {"taillePolice", 6.5},
          {"taillePoliceMin", 5},
          {"taillePolicePied", 6.5},
          {"taillePolicePiedMin", 5}}},
        {"periode", kPeriod}}},
  };
}

class PayloadTest : public ::testing::TestWithParam<PayloadCase> {};

// The data is compared before any wrapping, so these cases do not depend on an instance version;
// the key names around it are checked separately below.
TEST_P(PayloadTest, MatchesTheFormTheInstanceExpects) {
  const PayloadCase& c = GetParam();
  const OperationRequest request = c.build();
  EXPECT_EQ(request.function, c.function);
  EXPECT_EQ(tabNumber(request.tab), c.tab);
  // Objects compare by content, so member order is irrelevant, but a missing or additional member
  // fails. Both sides are printed indented to make the difference easy to find.
  EXPECT_EQ(request.data, c.data) << request.data.dump(1) << "\nexpected\n" << c.data.dump(1);
}

// Turns each row into its own test named after the case. GoogleTest requires these names to be
// unique and made of letters, digits or underscores, which a new row must respect.
INSTANTIATE_TEST_SUITE_P(Operations, PayloadTest, ::testing::ValuesIn(payloadCases()),
                         [](const auto& info) { return info.param.name; });

// The same request is wrapped for two versions: 2024.2.0 uses donnees and _Signature_, while
// 2025.1.3 uses data and Signature. The tab travels as its number, 23, inside the signature, and
// the inner data is the same in both.
TEST(OperationPayload, UsesTheVersionsKeyNames) {
  const OperationRequest request{"PageNotes", {{"a", 1}}, TabLocation::GradeEntry};
  EXPECT_EQ(operationPayload(propertyNamesFor({2024, 2, 0}), request),
            json({{"donnees", {{"a", 1}}}, {"_Signature_", {{"onglet", 23}}}}));
  EXPECT_EQ(operationPayload(propertyNamesFor({2025, 1, 3}), request),
            json({{"data", {{"a", 1}}}, {"Signature", {{"onglet", 23}}}}));
}

}  // namespace
}  // namespace brivel::pronote
