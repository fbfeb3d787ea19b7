// The text that opens every question sent to the model: who is signed in, the school's date and
// time, and how to use the tools and shape the answer.
#pragma once

#include <string>

#include "assistant/school_clock.hpp"

namespace brivel::assistant {

// `teacherName` empty gives "Enseignant". `vocal`: the answer will be spoken, so it asks for
// short sentences without Markdown or tables.
std::string buildSystemPrompt(const std::string& teacherName, const WallClock& now,
                              const std::string& zoneName, bool vocal = false);

}  // namespace brivel::assistant
