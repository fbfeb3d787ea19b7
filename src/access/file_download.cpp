/*
 * Saves a file from the active session's instance to disk. The link is checked first, then fetched
 * with the session's own fetcher, and only a 200 answer leads to a folder, a name and a write. The
 * name is cleaned before a free path is sought, because the free path is built from the name as
 * given.
 */
#include "access/file_download.hpp"

#include <glib.h>

#include <stdexcept>

#include "host/store.hpp"

namespace brivel::access {

namespace fs = std::filesystem;

std::string cleanFileName(std::string_view name) {
  std::string out;
  for (char c : name) {
    // Without the cast, bytes of accented letters could be negative where char is signed, and
    // would count as control characters.
    const auto u = static_cast<unsigned char>(c);
    out += (c == '/' || c == '\\' || u < 0x20 || u == 0x7f) ? '_' : c;
  }
  // Runs after the replacement: "../a.pdf" is ".._a.pdf" by now and ends as "_a.pdf". A name made
  // only of dots becomes empty and falls back to "fichier".
  const auto first = out.find_first_not_of(". \t");
  out.erase(0, first == std::string::npos ? out.size() : first);
  while (!out.empty() && out.back() == ' ') out.pop_back();
  if (out.size() > 200) {
    // The byte at the cut is the first one dropped. If it continues a character, the cut moves
    // back to that character's start: a two-byte "é" at 199 and 200 gives a cut at 199.
    std::size_t cut = 200;
    while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
    out.resize(cut);
  }
  return out.empty() ? "fichier" : out;
}

fs::path freePathIn(const fs::path& folder, const std::string& name) {
  fs::path candidate = folder / name;
  const fs::path plain(name);
  // "notes.tar.gz" keeps its last extension only; a name without one numbers the whole name.
  const std::string stem = plain.stem().string();
  const std::string ext = plain.extension().string();
  // symlink_status looks at the link itself, so a dangling link also counts as taken. With "a.pdf"
  // and "a (2).pdf" present, the result is "a (3).pdf".
  for (int n = 2; fs::exists(fs::symlink_status(candidate)); ++n)
    candidate = folder / (stem + " (" + std::to_string(n) + ")" + ext);
  return candidate;
}

fs::path userDownloadFolder() {
  // GLib returns null when no download folder is configured.
  if (const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD); dir && *dir)
    return dir;
  return g_get_home_dir();
}

asio::awaitable<fs::path> downloadSessionFile(SessionRegistry& registry, std::string url,
                                              std::string fileName, fs::path folder) {
  auto session = registry.getActiveSession();
  // Only the instance's own file links: the page never names another address to fetch.
  const std::string prefix = session->information.url + "/FichiersExternes/";
  if (url.compare(0, prefix.size(), prefix) != 0)
    throw std::runtime_error("Ce lien ne désigne pas un fichier de Pronote");
  net::FetchRequest request;
  request.url = url;
  auto response = co_await session->fetcher(std::move(request));
  if (response.status != 200)
    throw std::runtime_error("Téléchargement refusé (HTTP " + std::to_string(response.status) +
                             ")");
  fs::create_directories(folder);
  const fs::path path = freePathIn(folder, cleanFileName(fileName));
  host::write_file_atomically(path, response.content);
  co_return path;
}

}  // namespace brivel::access
