/*
 * Serves the interface files held in memory: a lookup function finds a file by its exact path,
 * unpacks it with Brotli and adds the security policy to HTML answers. Nothing is cached, so each
 * request decompresses again and a damaged entry shows up only when it is asked for. The mapping
 * from extension to media type stands apart, since the lookup uses the type stored with each
 * entry.
 */
#include "host/assets.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <stdexcept>
#include <utility>

namespace brivel::host {

std::string decompress(const EmbeddedFile& file) {
  std::string out(file.original_size, '\0');
  // Passed in as the buffer's capacity and overwritten with the number of bytes produced. A stream
  // that is too long fails in the decoder, while one that is too short succeeds there and is
  // caught by the size comparison.
  std::size_t out_size = out.size();
  auto result = BrotliDecoderDecompress(file.size, file.data, &out_size,
                                        reinterpret_cast<std::uint8_t*>(out.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || out_size != file.original_size) {
    throw std::runtime_error("embedded file " + std::string(file.path) + " is damaged");
  }
  return out;
}

std::function<std::optional<Asset>(std::string_view)> make_asset_lookup(
    std::span<const EmbeddedFile> files, std::string csp) {
  // The policy is owned by the returned function, but the span is only a view: the table behind it
  // must outlive the function.
  return [files, csp = std::move(csp)](std::string_view path) -> std::optional<Asset> {
    auto it = std::find_if(files.begin(), files.end(),
                           [&](const EmbeddedFile& f) { return f.path == path; });
    if (it == files.end()) return std::nullopt;
    Asset asset{std::string(it->media_type), decompress(*it), {}};
    if (asset.media_type.starts_with("text/html")) {
      asset.headers.emplace_back("Content-Security-Policy", csp);
    }
    return asset;
  };
}

std::string_view media_type_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 20> kTypes{{
      {".html", "text/html; charset=utf-8"},
      {".htm", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".webmanifest", "application/manifest+json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".wasm", "application/wasm"},
      {".txt", "text/plain; charset=utf-8"},
      {".mp3", "audio/mpeg"},
  }};
  auto slash = path.rfind('/');
  auto dot = path.rfind('.');
  // A dot before the last slash belongs to a folder: in "/v1.2/readme" the dot is at 3 and the
  // slash at 6, so there is no extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
    return "application/octet-stream";
  }
  // Only the last extension counts, and case is folded for ASCII letters alone: "/a/App.JS" is
  // looked up as ".js".
  std::string ext(path.substr(dot));
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  });
  for (const auto& [e, type] : kTypes) {
    if (e == ext) return type;
  }
  return "application/octet-stream";
}

}  // namespace brivel::host
