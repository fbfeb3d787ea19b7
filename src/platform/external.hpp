// Addresses the program hands to the system instead of showing them itself.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace brivel::platform {

// Web and mail addresses only (http, https, mailto; scheme in any case), without control
// characters or spaces that a launcher could read as another argument.
bool is_external_address(std::string_view address);

// Opens the address with the user's default application (the browser, the mail program).
// Throws std::runtime_error with the system's reason when nothing could open it.
void open_external(const std::string& address);

// Opens a file the program itself wrote with the desktop's default application for its type.
void open_file(const std::filesystem::path& path);

}  // namespace brivel::platform
