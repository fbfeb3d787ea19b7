// The calendar, roster, services, timetable and grade books of the sample school.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <set>

#include "demo/school.hpp"
#include "demo/school_generate.hpp"
#include "demo/school_names.hpp"

namespace brivel::demo {

using namespace std::chrono;

namespace {

// Both ends are included, and low must not exceed high. The standard fixes the output of mt19937
// but not how a distribution uses it, so one seed may give different schools with different
// standard libraries.
int uniform(std::mt19937& rng, int low, int high) {
  return std::uniform_int_distribution<int>(low, high)(rng);
}

// Weekday index 0 is Monday, so the loop takes at most six steps and the result lies between
// September 1 and 7.
Day first_monday_of_september(int year) {
  Day day = make_day(year, 9, 1);
  while (weekday_index(day) != 0) day += days{1};
  return day;
}

// The Saturday before week `first` to the Sunday ending week `last`.
Holiday holiday_weeks(const std::string& id, const std::string& name, Day first_monday, int first,
                      int last) {
  // Week 1 starts at offset 0. For weeks 8 to 9 the start is 7 * 7 - 2 = 47 days on, the Saturday
  // of week 7, and the end 9 * 7 - 1 = 62 days on, the Sunday of week 9.
  return {id, name, first_monday + days{(first - 1) * 7 - 2}, first_monday + days{last * 7 - 1}};
}

// Sets the dates the later steps rely on, so it has to run first: the roster uses first_monday,
// the timetable last_week and the holidays, the grade books the periods.
void build_calendar(School& school, Day today) {
  year_month_day ymd{today};
  int year = static_cast<int>(ymd.year());
  // The current school year is the one whose first Monday has come; until then (the summer, the
  // first days of September) the previous one goes on.
  if (today - days{weekday_index(today)} < first_monday_of_september(year)) --year;
  school.first_monday = first_monday_of_september(year);
  // The school year opens on September 1 even when the first Monday, where week 1 starts, comes up
  // to six days later.
  school.first_date = make_day(year, 9, 1);
  // Forty-four weeks of school: the last day is the Friday of week 44, early July.
  school.last_date = school.first_monday + days{43 * 7 + 4};
  school.last_week = school.week_of(school.last_date);
  // The chrono literal picks the 28th or the 29th, so the third term starts on March 1 in leap
  // years too.
  Day end_of_february = sys_days{std::chrono::year{year + 1} / February / last};
  // Positions matter: build_grades walks entries 0 to 2 as the terms, and the stretch at the end
  // of this function changes entries 2 and 3. Each term starts the day after the previous one
  // ends.
  school.periods = {
      {"PER-T1", 2, "Trimestre 1", school.first_date, make_day(year, 11, 30)},
      {"PER-T2", 2, "Trimestre 2", make_day(year, 12, 1), end_of_february},
      {"PER-T3", 2, "Trimestre 3", end_of_february + days{1}, school.last_date},
      {"PER-Y", 1, "Année", school.first_date, school.last_date},
  };
  Day fm = school.first_monday;
  school.holidays = {
      holiday_weeks("FER-1", "Vacances de la Toussaint", fm, 8, 9),
      holiday_weeks("FER-2", "Vacances de Noël", fm, 17, 18),
      holiday_weeks("FER-3", "Vacances d'hiver", fm, 25, 26),
      holiday_weeks("FER-4", "Vacances de printemps", fm, 33, 34),
  };
  // The demonstration always has a week of lessons to show: a holiday over the current week is
  // left out, and a day in the summer holidays stretches the school year to the end of its week.
  const Day monday = today - days{weekday_index(today)};
  // Two ranges overlap when each starts no later than the other ends. A holiday beginning on this
  // week's Saturday starts at monday + 5 and is kept; one covering this week is dropped whole, its
  // other week included.
  std::erase_if(school.holidays, [&](const Holiday& h) {
    return h.start <= monday + days{4} && monday <= h.end;
  });
  // For a day in week 46, last_date moves from offset 43 * 7 + 4 = 305 to 45 * 7 + 4 = 319. The
  // third term and the year must move with it, or the added days would belong to no period.
  if (monday + days{4} > school.last_date) {
    school.last_date = monday + days{4};
    school.last_week = school.week_of(school.last_date);
    school.periods[2].end = school.periods[3].end = school.last_date;
  }
}

// Draws again until the full name is new. With 48 family names and 48 first names there are 2304
// pairs for at most 125 students, so repeats are rare and the loop soon ends.
std::string student_name(std::mt19937& rng, std::set<std::string>& taken) {
  auto first = names::first_names();
  auto family = names::family_names();
  for (;;) {
    std::string name = std::string(family[uniform(rng, 0, static_cast<int>(family.size()) - 1)]) +
                       " " +
                       std::string(first[uniform(rng, 0, static_cast<int>(first.size()) - 1)]);
    if (taken.insert(name).second) return name;
  }
}

// Sorts the ids by the names behind them, so each id must already be in school.students. Names are
// unique and start with the family name, which gives one possible order.
void sort_roll(School& school, Group& group) {
  std::sort(group.student_ids.begin(), group.student_ids.end(),
            [&](const std::string& a, const std::string& b) {
              return school.find_student(a)->name < school.find_student(b)->name;
            });
}

void build_roster(School& school, std::mt19937& rng) {
  // Shared by all the classes, so a full name is unique in the whole school.
  std::set<std::string> taken;
  int counter = 0;
  // Appends the student to the school and the id to the given roll. The counter runs on across
  // classes, so ids never restart.
  auto add_student = [&](Group& group) -> Student& {
    char id[16];
    std::snprintf(id, sizeof id, "ELV-%03d", ++counter);
    school.students.push_back({id, student_name(rng, taken), group.id, std::nullopt, ""});
    group.student_ids.push_back(id);
    return school.students.back();
  };
  // At most 4 * 31 + 1 = 125 students are added, so the vector does not reallocate and the
  // references returned by add_student stay valid.
  school.students.reserve(200);
  for (const char* name : {"4A", "4B", "3C", "5D"}) {
    Group group{std::string("CLS-") + name, name, 1, {}};
    int size = uniform(rng, 20, 31);
    for (int i = 0; i < size; ++i) add_student(group);
    school.groups.push_back(std::move(group));
  }
  // A student who arrived in 4A after the autumn's first tests.
  Student& late = add_student(school.groups[0]);
  // Offset 37 is the Wednesday of week 6. build_grades leaves this student's grades blank for
  // works dated earlier.
  late.joined = school.first_monday + days{5 * 7 + 2};
  // Indexes follow creation order, not the sorted rolls. Number 3 is in 4A, which has at least 20
  // students; number 40 is in 4B, or in 3C when the first two classes drew 20 each.
  school.students[3].special_needs = "PAP";
  school.students[40].special_needs = "PPRE";

  // Groups take the first half (rounded up) of two classes' rolls: 20 to 32 students.
  auto half_of = [&](const Group& group) {
    std::vector<std::string> ids = group.student_ids;
    // Integer division after adding one rounds up: 21 students give 11.
    ids.resize((ids.size() + 1) / 2);
    return ids;
  };
  // Must come before the halves are taken, so that each group gets the alphabetical first half of
  // a class.
  for (auto& group : school.groups) sort_roll(school, group);
  Group latin{"GRP-4AB", "4AB LATIN", 2, half_of(school.groups[0])};
  for (auto& id : half_of(school.groups[1])) latin.student_ids.push_back(id);
  Group workshop{"GRP-3C5D", "3C5D ATELIER", 2, half_of(school.groups[2])};
  for (auto& id : half_of(school.groups[3])) workshop.student_ids.push_back(id);
  // These become groups 4 and 5. Each roll is two sorted halves end to end, hence the second sort
  // below.
  school.groups.push_back(std::move(latin));
  school.groups.push_back(std::move(workshop));
  sort_roll(school, school.groups[4]);
  sort_roll(school, school.groups[5]);
}

void build_services(School& school) {
  school.subjects = {
      {"MAT-MATHS", "MATHEMATIQUES", "#2E6BD8"},
      {"MAT-SN", "SCIENCES NUMERIQUES", "#3FA34D"},
      {"MAT-LAT", "LANGUES ET CULTURES DE L'ANTIQUITE", "#B0487A"},
      {"MAT-ATS", "ATELIER SCIENTIFIQUE", "#E89B1C"},
  };
  // Fields are id, name, subject id, group id and coefficient. The group ids must match
  // build_roster and the service ids kWeek; report_card reads the coefficient with stoi, so it
  // must be a whole number. SRV-4A comes first, which makes its first work the front of
  // graded_works.
  school.services = {
      {"SRV-4A", "MATHEMATIQUES", "MAT-MATHS", "CLS-4A", "4"},
      {"SRV-4B", "MATHEMATIQUES", "MAT-MATHS", "CLS-4B", "4"},
      {"SRV-3C", "MATHEMATIQUES", "MAT-MATHS", "CLS-3C", "4"},
      {"SRV-5D", "MATHEMATIQUES", "MAT-MATHS", "CLS-5D", "4"},
      {"SRV-3C-SN", "SCIENCES NUMERIQUES", "MAT-SN", "CLS-3C", "1"},
      {"SRV-4AB", "LANGUES ET CULTURES DE L'ANTIQUITE", "MAT-LAT", "GRP-4AB", "1"},
      {"SRV-3C5D", "ATELIER SCIENTIFIQUE", "MAT-ATS", "GRP-3C5D", "1"},
  };
}

// One weekly lesson: day counts from Monday as 0, and length is in blocks, so block 0 with length
// 2 runs over blocks 0 and 1.
struct Slot {
  int day;
  int block;
  int length;
  const char* service;
  const char* room;
};

// The teacher's ordinary week; Wednesday afternoon is free as in every French collège.
constexpr Slot kWeek[] = {
    {0, 0, 2, "SRV-4A", "B12"},      {0, 3, 1, "SRV-3C", "B12"}, {0, 6, 1, "SRV-4B", "B14"},
    {1, 1, 1, "SRV-5D", "B12"},      {1, 2, 1, "SRV-3C", "B12"}, {1, 5, 1, "SRV-4AB", "C03"},
    {1, 7, 1, "SRV-4A", "B12"},      {2, 0, 1, "SRV-4B", "B14"}, {2, 2, 2, "SRV-3C-SN", "Info 2"},
    {3, 0, 1, "SRV-5D", "B12"},      {3, 2, 1, "SRV-4A", "B12"}, {3, 5, 1, "SRV-3C", "B12"},
    {3, 6, 2, "SRV-3C5D", "Labo 1"}, {4, 1, 1, "SRV-4B", "B14"}, {4, 3, 1, "SRV-5D", "B12"},
    {4, 5, 1, "SRV-3C", "B12"},      {4, 6, 1, "SRV-4A", "B12"}, {4, 7, 1, "SRV-4B", "B14"},
};
constexpr int kSlots = static_cast<int>(std::size(kWeek));

void build_timetable(School& school) {
  for (int week = 1; week <= school.last_week; ++week) {
    Day monday = school.first_monday + days{(week - 1) * 7};
    // Each week has one canceled lesson with a replacement, a test and a room change, moving
    // through the week so that every slot gets its turn.
    int canceled = week % kSlots, test = (week + 6) % kSlots, moved = (week + 12) % kSlots;
    for (int i = 0; i < kSlots; ++i) {
      const Slot& slot = kWeek[i];
      Day day = monday + days{slot.day};
      // Skipping after the index is fixed keeps ids steady: slot 5 of week 3 is CRS-3-5 whether or
      // not earlier days were holidays.
      if (school.is_holiday(day)) continue;
      Lesson lesson{"CRS-" + std::to_string(week) + "-" + std::to_string(i),
                    week,
                    day,
                    slot.block,
                    slot.length,
                    slot.service,
                    slot.room,
                    false,
                    false,
                    "",
                    ""};
      // The offsets 0, 6 and 12 differ modulo 18, so the three events never meet in one slot. In
      // week 1 slot 1 is canceled, slot 7 has the test and slot 13 changes room.
      if (i == canceled) {
        lesson.canceled = true;
        lesson.status = "Cours annulé";
        // Copied after the cancellation is set, so the flag and status must be reset below. Day,
        // block, length and room stay those of the canceled lesson.
        Lesson replacement = lesson;
        replacement.id = "CRS-" + std::to_string(week) + "-R";
        replacement.canceled = false;
        replacement.status = "Remplacement";
        // Takes the service of the next slot, or of the one after if the next is the same service.
        // Week 1 replaces SRV-3C with SRV-4B; in week 35 slot 17 wraps round to slot 0, SRV-4A.
        // Building a string makes the comparison one of text, not of pointers.
        replacement.service_id = kWeek[(i + 1) % kSlots].service == std::string(slot.service)
                                     ? kWeek[(i + 2) % kSlots].service
                                     : kWeek[(i + 1) % kSlots].service;
        school.lessons.push_back(std::move(lesson));
        school.lessons.push_back(std::move(replacement));
        continue;
      }
      if (i == test) {
        lesson.test = true;
        lesson.memo = "Calculatrice autorisée";
      }
      if (i == moved) {
        lesson.status = "Changement de salle";
        lesson.room = "CDI";
      }
      school.lessons.push_back(std::move(lesson));
    }
  }
  // A canceled lesson and its replacement share day and block; a stable sort keeps the canceled
  // one first.
  std::stable_sort(school.lessons.begin(), school.lessons.end(),
                   [&](const Lesson& a, const Lesson& b) {
                     return school.lesson_start(a) < school.lesson_start(b);
                   });
}

// Rounds to the nearest half and writes a decimal comma: 13.7 gives "13,5" and 13.8 gives "14".
// The value must not be negative; build_grades clamps it first.
std::string grade_text(double value) {
  double rounded = std::round(value * 2.0) / 2.0;
  char buffer[16];
  if (rounded == std::floor(rounded)) {
    std::snprintf(buffer, sizeof buffer, "%d", static_cast<int>(rounded));
  } else {
    std::snprintf(buffer, sizeof buffer, "%d,5", static_cast<int>(std::floor(rounded)));
  }
  return buffer;
}

// Saturday and Sunday both move on to Monday; other days are returned unchanged.
Day next_weekday(Day day) {
  while (weekday_index(day) > 4) day += days{1};
  return day;
}

// The weekday on or before `day`, but not before `floor`.
Day previous_weekday(Day day, Day floor) {
  while (weekday_index(day) > 4 && day > floor) day -= days{1};
  // Still a weekend day when the floor was reached first.
  return day;
}

void build_grades(School& school, std::mt19937& rng) {
  std::normal_distribution<double> ability_draw(12.5, 3.0), noise(0.0, 2.5);
  std::map<std::string, double> ability;
  // One lasting level per student, drawn before any mark, keeps the results of a strong or weak
  // student consistent across services and terms.
  for (const auto& student : school.students) ability[student.id] = ability_draw(rng);
  static constexpr const char* kComments[] = {"Interrogation écrite", "Devoir maison",
                                              "Contrôle commun", "Évaluation de compétences"};
  // None starts with a digit, which is how the report card averages recognise and leave out such
  // values.
  static constexpr const char* kSpecials[] = {"Abs", "|1", "N.Not", "|5", "N.Rdu", "|3"};
  int counter = 0;
  for (const auto& service : school.services) {
    const Group* group = school.find_group(service.group_id);
    for (int p = 0; p < 3; ++p) {
      const Period& period = school.periods[p];
      const Day today = school.now.day;
      const bool current = period.start <= today && today <= period.end;
      // The term in progress has its works between its first day and today, so its grade books
      // are never empty; the others spread theirs over the whole term.
      auto span = ((current ? today : period.end) - period.start).count();
      // With 30 days elapsed in the current term the works fall on days 10, 20 and 30, before
      // weekends are moved back. A finished term of 88 days uses 22, 44 and 66.
      for (int k = 1; k <= 3; ++k) {
        Day date = current ? previous_weekday(period.start + days{span * k / 3}, period.start)
                           : next_weekday(period.start + days{span * k / 4});
        // Terms still to come get no works, and no DEV number is used up.
        if (date > today) continue;
        GradedWork work;
        work.id = "DEV-" + std::to_string(++counter);
        work.service_id = service.id;
        work.period_id = period.id;
        work.date = date;
        work.comment = std::string(kComments[(k + p) % 4]) + " n°" + std::to_string(k);
        // The second work is out of 10 with half weight and the third counts double, so averages
        // must apply both scale and coefficient.
        work.scale = k == 2 ? "10" : "20";
        work.coefficient = k == 3 ? "2" : (k == 2 ? "0,5" : "1");
        work.locked = period.end < school.now.day;
        work.published = date + days{3};
        double scale = std::stod(work.scale);
        for (std::size_t s = 0; s < group->student_ids.size(); ++s) {
          const std::string& id = group->student_ids[s];
          const Student* student = school.find_student(id);
          Grade grade{id, ""};
          int roll = uniform(rng, 0, 99);
          if (student->joined && date < *student->joined) {
            // Not yet in the class: nothing was entered.
          } else if (roll < 6) {
            grade.value = kSpecials[uniform(rng, 0, 5)];
          } else {
            // The mark is drawn out of 20, then scaled: 15.3 on a scale of 10 becomes 7.65 and is
            // written "7,5".
            double mark = std::clamp(ability[id] + noise(rng), 0.0, 20.0) * scale / 20.0;
            grade.value = grade_text(mark);
          }
          // Added even when blank, so the rows follow the group's roll one for one.
          work.grades.push_back(std::move(grade));
        }
        school.graded_works.push_back(std::move(work));
      }
    }
  }
  // Make sure the first grade book shows each kind of special value at least once.
  if (!school.graded_works.empty()) {
    auto& grades = school.graded_works.front().grades;
    const char* forced[] = {"Abs", "N.Not", "|1", "N.Rdu"};
    // Starts at the second row and passes over blank ones, so a student who had not yet arrived
    // gets no value.
    for (std::size_t i = 0; i < 4 && i + 1 < grades.size(); ++i) {
      if (!grades[i + 1].value.empty()) grades[i + 1].value = forced[i];
    }
  }
}

}  // namespace

// The order of the steps is binding: groups before the services' grades, periods before works,
// cahier and attendance before the current lesson is reopened. One generator runs through them
// all, so an extra draw in one step changes every later random step; the discussions come last and
// disturb nothing.
School::School(const SchoolOptions& options) {
  now = {options.today, options.now_minutes};
  establishment = "Collège Les Tilleuls";
  teacher = {"PROF-1", "MARCHAL Hélène", 3, "", "", {"MATHEMATIQUES"}, false};
  std::mt19937 rng(options.seed);
  build_calendar(*this, options.today);
  build_roster(*this, rng);
  build_services(*this);
  build_timetable(*this);
  build_grades(*this, rng);
  build_cahier(*this, rng);
  build_attendance(*this, rng);
  leave_current_lesson_open(*this);
  build_discussions(*this, rng);
}

}  // namespace brivel::demo
