/*
 * Opens addresses and files in the desktop's default applications through GIO. open_external()
 * first applies the is_external_address() filter, while open_file() builds its own URI from a
 * path; both turn a failed launch into a runtime_error.
 */
#include "platform/external.hpp"

#include <gio/gio.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace brivel::platform {

bool is_external_address(std::string_view address) {
  auto starts = [&](std::string_view scheme) {
    return address.size() > scheme.size() &&
           std::equal(scheme.begin(), scheme.end(), address.begin(), [](char a, char b) {
             return a == std::tolower(static_cast<unsigned char>(b));
           });
  };
  if (!starts("http://") && !starts("https://") && !starts("mailto:")) return false;
  return std::none_of(address.begin(), address.end(), [](char c) {
    // Without the cast, UTF-8 bytes could be negative where char is signed and count as control
    // characters.
    return static_cast<unsigned char>(c) <= 0x20 || c == 0x7f;
  });
}

void open_external(const std::string& address) {
  if (!is_external_address(address)) throw std::runtime_error("Adresse refusée");
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(address.c_str(), nullptr, &error)) {
    std::string reason = error ? error->message : "aucune application";
    if (error) g_error_free(error);
    throw std::runtime_error("Impossible d'ouvrir l'adresse: " + reason);
  }
}

void open_file(const std::filesystem::path& path) {
  GFile* file = g_file_new_for_path(path.c_str());
  // GIO escapes the path, so a space becomes %20.
  char* uri = g_file_get_uri(file);
  g_object_unref(file);
  GError* error = nullptr;
  const bool opened = g_app_info_launch_default_for_uri(uri, nullptr, &error);
  g_free(uri);
  if (!opened) {
    std::string reason = error ? error->message : "aucune application";
    if (error) g_error_free(error);
    throw std::runtime_error("Impossible d'ouvrir le fichier: " + reason);
  }
}

}  // namespace brivel::platform
