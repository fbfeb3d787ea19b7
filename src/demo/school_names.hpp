// Word lists the sample school is drawn from: common French first names and family names
// (combined at random, so nobody real is meant), lesson topics and appraisal phrases.
#pragma once

#include <span>
#include <string_view>

namespace brivel::demo::names {

std::span<const std::string_view> first_names();
std::span<const std::string_view> family_names();
// Topics of a mathematics year, in teaching order.
std::span<const std::string_view> maths_topics();
std::span<const std::string_view> homework_texts();
// Report card appraisals from weakest to strongest.
std::span<const std::string_view> appraisals();

}  // namespace brivel::demo::names
