// What the instance answers for the calendar and the teacher when no school is attached: enough
// for a client to sign in and read its parameters. The sample school replaces both.
#include <chrono>
#include <string>

#include "demo/core.hpp"
#include "pronote/values.hpp"

namespace brivel::demo {

namespace {

using namespace std::chrono;

// Two-digit day and month, four-digit year: 1 September 2024 becomes "01/09/2024". That takes 11
// bytes with the terminator, so the 16-byte buffer leaves room, and snprintf would cut rather than
// overrun.
std::string date_text(year_month_day day) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%02u/%02u/%04d", static_cast<unsigned>(day.day()),
                static_cast<unsigned>(day.month()), static_cast<int>(day.year()));
  return buffer;
}

// Wraps the text in the tagged form used for the dates below, for example {"_T": 7, "V":
// "01/09/2024"}.
nlohmann::json date_value(year_month_day day) {
  return {{"_T", 7}, {"V", date_text(day)}};
}

}  // namespace

// Derives the whole calendar from the current day, so the answer moves to a new school year by
// itself and no date needs yearly upkeep.
nlohmann::json default_general(const Version& version) {
  const year_month_day today{sys_days(floor<days>(pronote::systemNow()).time_since_epoch())};
  // The school year switches in August: 20 August 2025 gives 2025, while 15 March 2025 still
  // belongs to the year begun in 2024.
  const int start_year = static_cast<unsigned>(today.month()) >= 8
                             ? static_cast<int>(today.year())
                             : static_cast<int>(today.year()) - 1;
  const sys_days september_first = year_month_day{year{start_year}, September, day{1}};
  // Weekday subtraction wraps modulo 7 and gives 0 to 6 days, so this is the first Monday on or
  // after 1 September. In 2024 the 1st is a Sunday, one day is added and the result is 2
  // September; in 2025 it is already a Monday and stays.
  const sys_days first_monday = september_first + (Monday - weekday{september_first});
  // Serves both as the last date of the year and as the end of the third period, so the two cannot
  // drift apart.
  const year_month_day last{year{start_year + 1}, July, day{4}};
  // Both bounds belong to the period: each one below starts the day after the previous one ends,
  // leaving neither gap nor overlap.
  const auto period = [](const char* id, const char* name, year_month_day from, year_month_day to) {
    return nlohmann::json{{"N", id},
                          {"G", 2},
                          {"L", name},
                          {"dateDebut", date_value(from)},
                          {"dateFin", date_value(to)}};
  };
  // Ten endings, the same number as PlacesParJour below; change the two together.
  nlohmann::json endings = nlohmann::json::array();
  for (const char* ending :
       {"08h55", "09h50", "10h55", "11h50", "12h45", "13h55", "14h50", "15h55", "16h50", "17h45"}) {
    endings.push_back({{"L", ending}});
  }
  // DomainesFrequences and LibellesFrequences run in parallel: index 0 is a blank placeholder, and
  // indexes 1 and 2 belong to "Semaine A" and "Semaine B".
  return {
      {"versionPN", version_text(version)},
      {"JourOuvre", date_value(today)},
      {"PremierLundi", date_value(year_month_day{first_monday})},
      {"PremiereDate", date_value(year_month_day{september_first})},
      {"DerniereDate", date_value(last)},
      {"ListeHeuresFin", {{"_T", 24}, {"V", endings}}},
      {"ListePeriodes",
       nlohmann::json::array(
           {period("T1", "Trimestre 1", year_month_day{september_first},
                   year_month_day{year{start_year}, November, day{30}}),
            period("T2", "Trimestre 2", year_month_day{year{start_year}, December, day{1}},
                   year_month_day{year{start_year + 1}, March, day{15}}),
            period("T3", "Trimestre 3", year_month_day{year{start_year + 1}, March, day{16}},
                   last)})},
      {"listeJoursFeries", {{"_T", 24}, {"V", nlohmann::json::array()}}},
      {"DomainesFrequences",
       nlohmann::json::array({nullptr, {{"_T", 8}, {"V", "[]"}}, {{"_T", 8}, {"V", "[]"}}})},
      {"LibellesFrequences", nlohmann::json::array({"", "Semaine A", "Semaine B"})},
      {"PlacesParJour", 10},
  };
}

// Fixed data that depends on neither date nor version: one teacher in one establishment, the
// discussion permissions granted and the tab lists left empty.
nlohmann::json default_user_parameters() {
  return {
      {"ressource",
       {{"N", "PROF-DEMO"},
        {"G", 3},
        {"L", "Professeur de demonstration"},
        {"Etablissement", {{"V", {{"N", "ETAB-DEMO"}, {"L", "College de demonstration"}}}}},
        {"listeOngletsPourPeriodes", {{"_T", 24}, {"V", nlohmann::json::array()}}}}},
      {"autorisations",
       {{"AvecDiscussion", true},
        {"AvecDiscussionProfesseurs", true},
        {"AvecDiscussionEleves", true},
        {"AvecDiscussionParents", true},
        {"AvecDiscussionPersonnels", true}}},
      {"listeOnglets", nlohmann::json::array()},
  };
}

}  // namespace brivel::demo
