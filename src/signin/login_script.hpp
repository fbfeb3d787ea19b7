// The scripts of the ENT sign-in window (login_page.js, start_hook.js), embedded in the program.
#pragma once

#include <string>

namespace brivel::signin {

extern const char* const kLoginPageScript;
extern const char* const kStartHookScript;

// The name of the script world the login-page script runs in, and of its message channel there.
inline constexpr const char* kSignInWorld = "brivel-signin";
inline constexpr const char* kSignInChannel = "brivelSignin";

// The login-page script for one attempt, ready to run in its world: it receives the Pronote
// address, the Pronote hosting domain and whether recorded steps exist (never the steps), and
// reaches the program through the world's message channel.
std::string buildLoginScript(const std::string& pronoteUrl, const std::string& pronoteDomain,
                             bool replay);

}  // namespace brivel::signin
