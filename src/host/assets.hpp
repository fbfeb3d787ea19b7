// The interface files embedded in the executable, Brotli-compressed, and their lookup by path.
// The table itself is generated at build time into the separate library brivel_assets, which only
// the program and the tests that need the real interface link.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "host/host.hpp"

namespace brivel::host {

struct EmbeddedFile {
  std::string_view path;        // "/index.html", "/assets/index-1a2b.js"
  std::string_view media_type;  // "text/html; charset=utf-8"
  const unsigned char* data;    // Brotli stream
  std::size_t size;             // compressed size
  std::size_t original_size;
};

// Decompresses one file. Throws std::runtime_error when the stream is damaged.
std::string decompress(const EmbeddedFile& file);

// Looks exact paths ("/index.html") up in `files`, decompressing per request; HTML answers carry
// the content security policy `csp`. Unknown path: none.
std::function<std::optional<Asset>(std::string_view path)> make_asset_lookup(
    std::span<const EmbeddedFile> files, std::string csp);

// Media type by file extension, as the table generator assigns it.
std::string_view media_type_for(std::string_view path);

}  // namespace brivel::host

namespace brivel::assets {
// The generated table (defined in brivel_assets).
std::span<const host::EmbeddedFile> embedded_files();
}  // namespace brivel::assets
