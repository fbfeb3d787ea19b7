// The school's part of the sign-in answers: the calendar of the instance parameters and the
// teacher's user parameters, plus the tab navigation the client announces before some pages.
#include <set>

#include "demo/handlers_common.hpp"

namespace brivel::demo {

using namespace std::chrono;

namespace {

json period_ref(const Period& period) {
  return entity(period.id, period.kind, period.name);
}

// Only periods of kind 2 count, with both their first and last day included. On a day outside all
// of them, the first period of the list is returned whatever its kind, so the list must not be
// empty. The reference points into the school.
const Period& current_period(const School& school) {
  for (const auto& period : school.periods) {
    if (period.kind == 2 && period.start <= school.now.day && school.now.day <= period.end) {
      return period;
    }
  }
  return school.periods.front();
}

// Today itself if it is open. Both conditions are tested again after each step, so a holiday that
// directly follows a weekend is skipped as well.
Day next_business_day(const School& school) {
  Day day = school.now.day;
  while (weekday_index(day) > 4 || school.is_holiday(day)) day += days{1};
  return day;
}

// Builds the calendar that the rest of the client's dates and places rest on. The version comes
// from the session's variant and not from the school, so {2024, 2, 6} is announced as "2024.2.6"
// on a mount of that variant while the school stays the same.
json general(const School& school, const Version& version) {
  json endings = json::array();
  // Block endings are numbered from 0 in the order the school lists them.
  int index = 0;
  for (const auto& label : school.block_endings())
    endings.push_back({{"G", index++}, {"L", label}});
  json periods = json::array();
  for (const auto& period : school.periods) {
    json item = period_ref(period);
    item["dateDebut"] = typed_day(period.start);
    item["dateFin"] = typed_day(period.end);
    periods.push_back(std::move(item));
  }
  json holidays = json::array();
  for (const auto& holiday : school.holidays) {
    holidays.push_back({{"N", holiday.id},
                        {"L", holiday.name},
                        {"dateDebut", typed_day(holiday.start)},
                        {"dateFin", typed_day(holiday.end)}});
  }
  // Weeks alternate A and B; holidays do not interrupt the alternation.
  std::vector<int> odd, even;
  // With last_week at 5, odd gets 1, 3, 5 and even gets 2, 4. The parity of the school week number
  // alone decides, which is why no holiday is looked at here.
  for (int week = 1; week <= school.last_week; ++week) (week % 2 ? odd : even).push_back(week);
  // Writes every week singly, as in "[1,3,5]", with no comma before the first; an empty list gives
  // "[]".
  auto range = [](const std::vector<int>& weeks) {
    std::string text = "[";
    for (std::size_t i = 0; i < weeks.size(); ++i) {
      text += (i ? "," : "") + std::to_string(weeks[i]);
    }
    return text + "]";
  };
  // DomainesFrequences and LibellesFrequences are read by the same index: 0 is no alternation
  // (null and an empty label), 1 the odd weeks under "Semaine A", 2 the even weeks under "Semaine
  // B". Reordering one without the other would swap the labels.
  return {
      {"versionPN", std::to_string(version[0]) + "." + std::to_string(version[1]) + "." +
                        std::to_string(version[2])},
      {"NomEtablissement", school.establishment},
      {"JourOuvre", typed_day(next_business_day(school))},
      {"PremierLundi", typed_day(school.first_monday)},
      {"PremiereDate", typed_day(school.first_date)},
      {"DerniereDate", typed_day(school.last_date)},
      {"PlacesParJour", School::kBlocksPerDay},
      {"ListeHeuresFin", wrapped(std::move(endings))},
      {"ListePeriodes", std::move(periods)},
      {"listeJoursFeries", wrapped(std::move(holidays))},
      {"DomainesFrequences",
       json::array({nullptr, typed(kTypeWeeks, range(odd)), typed(kTypeWeeks, range(even))})},
      {"LibellesFrequences", json::array({"", "Semaine A", "Semaine B"})},
  };
}

// The periods are gathered twice, since the tabs below do not offer the same choice. The teacher's
// identity comes from the school; the rights are fixed values, among them a size limit of 4 * 1024
// * 1024 = 4194304.
json user_parameters(const School& school) {
  const Period& current = current_period(school);
  json trimesters = json::array();
  json all_periods = json::array();
  for (const auto& period : school.periods) {
    if (period.kind == 2) trimesters.push_back(period_ref(period));
    all_periods.push_back(period_ref(period));
  }
  json tabs = json::array();
  // Tab 13 offers only the periods of kind 2, tab 23 offers all of them. Both open on the current
  // period.
  for (int tab : {13, 23}) {
    tabs.push_back({{"G", tab},
                    {"periodeParDefaut", wrapped(period_ref(current))},
                    {"listePeriodes", wrapped(tab == 13 ? trimesters : all_periods)}});
  }
  json onglets = json::array();
  // The same eight tabs as kTabs, in the order they are announced. The two lists must agree: a tab
  // named here but absent there would be announced and then refused by "Navigation".
  for (int tab : {16, 7, 23, 13, 28, 89, 113, 131}) onglets.push_back({{"G", tab}});
  return {
      {"ressource",
       {{"N", school.teacher.id},
        {"G", school.teacher.kind},
        {"L", school.teacher.name},
        {"Etablissement", wrapped(entity("ETAB-1", school.establishment))},
        {"avecPhoto", false},
        {"listeOngletsPourPeriodes", wrapped(std::move(tabs))},
        {"estDirecteur", false},
        {"estDelegue", false},
        {"estMembreCA", false}}},
      {"autorisations",
       {{"AvecDiscussion", true},
        {"discussionInterdit", false},
        {"AvecDiscussionPersonnels", true},
        {"AvecDiscussionParents", true},
        {"AvecDiscussionEleves", true},
        {"AvecDiscussionProfesseurs", true},
        {"AvecDiscussionAvancee", true},
        {"tailleMaxRenduTafEleve", 4 * 1024 * 1024}}},
      {"listeOnglets", json::array({{{"G", 16}, {"Onglet", std::move(onglets)}}})},
  };
}

// Tabs the teacher's account may open; a navigation elsewhere is refused.
const std::set<int> kTabs{7, 13, 16, 23, 28, 89, 113, 131};

}  // namespace

void register_parameter_handlers(HandlerRegistry& registry, School& school) {
  // The lambda keeps a reference to the school, so the school must outlive the registry. Only
  // General is returned; the instance adds the protocol members itself.
  registry.add("FonctionParametres", [&school](ServerSession& session, const json&) {
    std::lock_guard lock(school.mutex);
    return json{{"General", general(school, session.variant.version)}};
  });
  registry.add("ParametresUtilisateur", [&school](ServerSession&, const json&) {
    std::lock_guard lock(school.mutex);
    return user_parameters(school);
  });
  // Works on the session alone, so it neither captures the school nor takes its lock.
  registry.add("Navigation", [](ServerSession& session, const json& data) {
    int tab = require_int(data, "onglet");
    // The value is dropped; the call is there so that the previous tab is checked as part of the
    // request.
    require_int(data, "ongletPrec");
    require_tab(session, tab);
    if (!kTabs.count(tab)) throw ServerError("Onglet inaccessible : " + std::to_string(tab));
    // Written only after the checks, so a refused navigation leaves the tab recorded earlier in
    // place.
    session.state["onglet"] = tab;
    return json::object();
  });
}

}  // namespace brivel::demo
