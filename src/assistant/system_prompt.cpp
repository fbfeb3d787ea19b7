/*
 * Builds the French system prompt from the teacher's name, the wall-clock time and the answer
 * mode. The date values are worked out first and then woven into a fixed sequence of sections:
 * identity, dates, tool rules and formatting. Relative dates are resolved here, so the model gets
 * today, tomorrow and the school year as plain text.
 */
#include "assistant/system_prompt.hpp"

#include <date/date.h>

#include <cstdio>

namespace brivel::assistant {
namespace {

std::string isoDay(date::year_month_day day) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", int(day.year()), unsigned(day.month()),
                unsigned(day.day()));
  return text;
}

}  // namespace

std::string buildSystemPrompt(const std::string& teacherName, const WallClock& now,
                              const std::string& zoneName, bool vocal) {
  const date::year_month_day today{date::year(now.year) / date::month(unsigned(now.month)) /
                                   date::day(unsigned(now.day))};
  // Going through sys_days carries over month and year ends: 2025-12-31 gives 2026-01-01.
  const date::year_month_day tomorrow{date::sys_days(today) + date::days(1)};
  char time[8];
  std::snprintf(time, sizeof time, "%02d:%02d", now.hour, now.minute);
  // Same September rule as SchoolClock::schoolYearStart(), and the two must agree: March 2026
  // gives 2025, printed as 2025-2026.
  const int yearStart = now.month >= 9 ? now.year : now.year - 1;
  const std::string t = time;

  std::string p;
  p += "Tu es un assistant Pronote pour enseignants. Tu as accès à des outils pour interroger "
       "Pronote.\n\n";
  p += "Enseignant connecté : " + (teacherName.empty() ? std::string("Enseignant") : teacherName) +
       "\n\n";
  p += "Date du jour : " + isoDay(today) + "\n";
  p += "Heure actuelle : " + t + " (" + zoneName + ")\n";
  p += "Année scolaire en cours : " + std::to_string(yearStart) + "-" +
       std::to_string(yearStart + 1) + "\n\n";
  p += "Règles pour les dates :\n";
  p += "- Si aucune année n'est précisée, la date fait référence à l'année scolaire en cours.\n";
  p += "- Par défaut, utiliser la date la plus proche dans l'année scolaire en cours.\n\n";
  p += "Règles d'utilisation des outils :\n";
  p += "- Utilise les outils UNIQUEMENT pour répondre à des questions liées à Pronote.\n";
  p += "- CRITIQUE : appelle TOUJOURS un outil pour répondre à une question factuelle sur "
       "Pronote.\n";
  p += "- Tu peux enchaîner plusieurs appels d'outils si nécessaire.\n";
  // Tool names are plain text here, so renaming a tool needs the same change in these sentences.
  p += "- IMPORTANT : quand l'utilisateur parle de \"devoirs\", \"contrôles\", \"notes\" → utilise "
       "TOUJOURS get_grades. JAMAIS get_resources.\n";
  p += "- get_resources sert UNIQUEMENT au cahier de textes.\n";
  // The time is repeated from the same string as above, and tomorrow is spelled out so the model
  // has no date arithmetic to do.
  p += "- Pour \"prochain cours\" : compare l'heure actuelle (" + t +
       ") aux horaires. Si tous les cours sont terminés, appelle get_timetable pour " +
       isoDay(tomorrow) + ".\n";
  p += "- Quand l'utilisateur demande les \"derniers\" éléments sans préciser de nombre, affiche "
       "au maximum 3.\n";
  p += "- Même si l'utilisateur ne donne qu'un PRÉNOM, appelle quand même get_bulletin ou "
       "get_grades.\n\n";
  p += "Formatage de la réponse :\n";
  p += "- Utilise un français clair et naturel.\n";
  p += "- Utilise des listes à puces si nécessaire.\n";
  p += "- IMPORTANT : réponds UNIQUEMENT à ce qui est demandé.\n";
  // No newline ends this line, so the vocal rule brings its own.
  p += "- Ne mentionne jamais les détails techniques (IDs, JSON, etc).";
  if (vocal) {
    p += "\n- La réponse sera lue à voix haute : réponds en phrases courtes, sans Markdown ni "
         "tableau.";
  }
  return p;
}

}  // namespace brivel::assistant
