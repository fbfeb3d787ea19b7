// Colleagues, staff and the discussions of the sample school.
#include "demo/school_generate.hpp"

namespace brivel::demo {

using namespace std::chrono;

namespace {

// Counts back from the school's own current day, not the system clock, so the discussions keep
// their age whatever day is chosen. Minutes run from midnight: a count of 4 with 17 * 60 + 12
// gives 17:12 four days earlier.
Moment days_ago(const School& school, int count, int minutes) {
  return {school.now.day - days{count}, minutes};
}

// An empty author is allowed: the replies MSG-2 and MSG-7 pass one, and no correspondent has that
// id.
Message message(std::string id, std::string author, std::string text, Moment created,
                bool unread = false, std::string reply_to = "") {
  Message m;
  m.id = std::move(id);
  m.author_id = std::move(author);
  m.content = std::move(text);
  // Set for every message, so the texts passed in must be valid HTML; nothing here escapes them.
  m.html = true;
  m.created = created;
  m.unread = unread;
  m.reply_to = std::move(reply_to);
  return m;
}

}  // namespace

void build_discussions(School& school, std::mt19937& rng) {
  // The ids PROF-2 to PROF-7 are also written in kOthers of the report cards, where report_card
  // looks each up and reads its name. Renaming or removing one here means changing that table too.
  school.correspondents = {
      {"PROF-2",
       "DUCLOS Bertrand",
       3,
       "",
       "",
       {"FRANCAIS", "LATIN", "FRANCAIS > Atelier d'écriture"},
       true},
      {"PROF-3", "FERRAND Agathe", 3, "", "", {"HISTOIRE-GEOGRAPHIE"}, false},
      {"PROF-4", "NAVARRE Louis", 3, "", "", {"PHYSIQUE-CHIMIE"}, false},
      {"PROF-5", "TESSIER Amandine", 3, "", "", {"ANGLAIS LV1"}, true},
      {"PROF-6", "VIGNAUD Marc", 3, "", "", {"SCIENCES VIE & TERRE"}, false},
      {"PROF-7", "RAFFIN Sophie", 3, "", "", {"ED.PHYSIQUE & SPORT."}, false},
      {"PERS-1", "LOISEAU Nadine", 34, "Conseillère principale d'éducation", "", {}, false},
      {"PERS-2", "GARNIER Paul", 34, "Principal adjoint", "", {}, false},
      {"PERS-3", "HERVIEU Claire", 34, "Infirmière", "", {}, false},
      {"PERS-4", "BARDIN Joël", 34, "Secrétariat de direction", "", {}, false},
  };
  // Threads refer to these by id: the outing carries ETQ-2, the council ETQ-1.
  school.folders = {{"ETQ-1", "Important", 1}, {"ETQ-2", "Sorties scolaires", 1}};

  // Students writing to the teacher are drawn from the teacher's classes.
  const std::string& pupil =
      school.groups[0].student_ids[std::uniform_int_distribution<std::size_t>(
          0, school.groups[0].student_ids.size() - 1)(rng)];

  // The message list is left empty here and filled just below.
  Thread outing{"DSC-1", "Sortie au musée des sciences", "PROF-4", {"PROF-4"}, false, {"ETQ-2"}, {},
                {}};
  outing.messages = {
      message("MSG-1", "PROF-4",
              "<p>Bonjour, je propose une sortie commune avec les 4B au musée des sciences en "
              "mars. Seriez-vous disponible pour accompagner ?</p>",
              days_ago(school, 4, 17 * 60 + 12)),
      message("MSG-2", "", "<p>Avec plaisir, le jeudi me conviendrait.</p>",
              days_ago(school, 3, 12 * 60 + 40), false, "MSG-1"),
      message("MSG-3", "PROF-4",
              "<p>Parfait, je réserve pour le jeudi 12. Je vous envoie le programme.</p>",
              {school.now.day, std::max(0, school.now.minutes - 95)}, true, "MSG-2"),
  };
  // Must follow the assignment of the messages, since back() has to be MSG-3, whose text announces
  // the programme.
  outing.messages.back().files.push_back({"PJ-DSC-1", "programme-visite.pdf", 1});

  Thread council{"DSC-2", "Conseil de classe du 4A", "PERS-1", {"PERS-1"}, false, {"ETQ-1"}, {},
                 {}};
  council.messages = {
      message("MSG-4", "PERS-1",
              "<p>Bonjour, pourriez-vous saisir vos appréciations avant vendredi ? Merci.</p>",
              days_ago(school, 1, 9 * 60 + 5), true)};
  // The last field ties the draft to the message it answers, MSG-4.
  council.drafts = {{"BRL-1", "Bonjour, c'est noté, je m'en occupe", "MSG-4"}};

  // The drawn student is both the author and the sole participant, so both must use the same id.
  Thread homework{"DSC-3", "Question sur le devoir maison", pupil, {pupil}, false, {}, {}, {}};
  homework.messages = {message(
      "MSG-5", pupil, "<p>Bonjour Madame, pour l'exercice 3, faut-il justifier chaque étape ?</p>",
      days_ago(school, 2, 18 * 60 + 30), true)};

  Thread meeting{"DSC-4", "Réunion parents-professeurs", "PERS-2", {"PERS-2"}, true, {}, {}, {}};
  meeting.messages = {
      message("MSG-6", "PERS-2",
              "<p>La réunion parents-professeurs des 4e aura lieu le mardi à 17h30.</p>",
              days_ago(school, 20, 8 * 60 + 15)),
      message("MSG-7", "", "<p>Bien reçu, merci.</p>", days_ago(school, 19, 13 * 60), false,
              "MSG-6"),
  };

  // Two colleagues take part but only PROF-6 answers. Both messages fall on the same day, so the
  // minutes alone order them.
  Thread equipment{"DSC-5", "Matériel de géométrie", "", {"PROF-6", "PROF-3"}, false, {}, {}, {}};
  equipment.messages = {
      message("MSG-8", "", "<p>Bonjour, qui a emprunté la malle de compas de la salle B12 ?</p>",
              days_ago(school, 9, 10 * 60 + 20)),
      message("MSG-9", "PROF-6", "<p>C'est moi, je la rapporte demain !</p>",
              days_ago(school, 9, 16 * 60 + 2), false, "MSG-8"),
  };

  // Stored by id, not by latest message: DSC-4 last had a message 19 days ago yet comes before
  // DSC-5, whose last is 9 days old.
  school.threads = {std::move(outing), std::move(council), std::move(homework), std::move(meeting),
                    std::move(equipment)};
}

}  // namespace brivel::demo
