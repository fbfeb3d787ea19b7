// Steps of the sample school's generation that live in their own files.
#pragma once

#include <random>

#include "demo/school.hpp"

namespace brivel::demo {

// Cahier de textes entries for every lesson up to a week ahead of today.
void build_cahier(School& school, std::mt19937& rng);
// Roll-call columns and the roll calls of the lessons that already took place.
void build_attendance(School& school, std::mt19937& rng);
// The lesson that started last before "now" is still being taught: no cahier entry and no roll
// call yet, as the teacher finds it when opening the program during a lesson.
void leave_current_lesson_open(School& school);
// Colleagues, staff, folders and the teacher's discussions.
void build_discussions(School& school, std::mt19937& rng);

}  // namespace brivel::demo
