// Files the school serves to a signed-in session (attachments, report-card bundles), saved into
// the user's download folder.
#pragma once

#include <asio/awaitable.hpp>

#include <filesystem>
#include <string>
#include <string_view>

#include "access/session_registry.hpp"

namespace brivel::access {

// A file name safe to create: path separators and control characters become "_", leading dots
// and surrounding spaces go, at most 200 bytes are kept (never cutting a UTF-8 character);
// "fichier" when nothing is left.
std::string cleanFileName(std::string_view name);

// `folder / name`, or "stem (2).ext", "stem (3).ext", ... when that name is taken.
std::filesystem::path freePathIn(const std::filesystem::path& folder, const std::string& name);

// The user's download folder (XDG_DOWNLOAD_DIR), else the home folder.
std::filesystem::path userDownloadFolder();

// Fetches `url`, which must be a file link of the active session's instance, and writes the
// answer atomically into `folder` under the cleaned `fileName`. Returns the path written.
asio::awaitable<std::filesystem::path> downloadSessionFile(SessionRegistry& registry,
                                                           std::string url, std::string fileName,
                                                           std::filesystem::path folder);

}  // namespace brivel::access
