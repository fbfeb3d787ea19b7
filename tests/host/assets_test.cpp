/*
 * Checks that embedded files packed with brotli come back unpacked, with the right media type and
 * extra headers. The fixture compresses two texts, adds one damaged stream and builds a lookup
 * function over that table. The tests call the lookup by path and compare what it returns. A
 * separate table of paths checks how a media type follows from a file extension.
 */
#include <brotli/encode.h>
#include <gtest/gtest.h>

#include "host/assets.hpp"

namespace brivel::host {
namespace {

// The buffer starts at the library's worst-case size plus some slack. The encoder reads that
// capacity from `size` and writes the real length back, so the final resize drops the unused tail.
std::string brotli(const std::string& data) {
  std::string out(BrotliEncoderMaxCompressedSize(data.size()) + 16, '\0');
  size_t size = out.size();
  BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                        reinterpret_cast<const uint8_t*>(data.data()), &size,
                        reinterpret_cast<uint8_t*>(out.data()));
  out.resize(size);
  return out;
}

// A two-file table built the way the generator builds it.
class AssetLookup : public ::testing::Test {
 protected:
  const std::string html = "<!doctype html><p>Brivel</p>";
  const std::string script = std::string(5000, 'a') + "console.log(1)";
  const std::string html_packed = brotli(html);
  const std::string script_packed = brotli(script);
  const std::string damaged = "\x1b\xff\xff";
  // Entries hold raw pointers into the packed strings, so those members must be declared above
  // this one and stay unchanged while the table is in use. The last number is the unpacked size:
  // 5014 for the script, 5000 letters plus 14.
  std::vector<EmbeddedFile> files{
      {"/index.html", "text/html; charset=utf-8",
       reinterpret_cast<const unsigned char*>(html_packed.data()), html_packed.size(),
       html.size()},
      {"/assets/app.js", "text/javascript; charset=utf-8",
       reinterpret_cast<const unsigned char*>(script_packed.data()), script_packed.size(),
       script.size()},
      {"/broken.js", "text/javascript; charset=utf-8",
       reinterpret_cast<const unsigned char*>(damaged.data()), damaged.size(), 10},
  };
  std::function<std::optional<Asset>(std::string_view)> lookup =
      make_asset_lookup(files, "default-src 'self'");
};

TEST_F(AssetLookup, ServesDecompressedFilesWithTheirTypeAndPolicyOnHtmlOnly) {
  auto page = lookup("/index.html");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->body, html);
  EXPECT_EQ(page->media_type, "text/html; charset=utf-8");
  EXPECT_EQ(page->headers, (std::vector<std::pair<std::string, std::string>>{
                               {"Content-Security-Policy", "default-src 'self'"}}));

  auto js = lookup("/assets/app.js");
  ASSERT_TRUE(js);
  EXPECT_EQ(js->body, script);
  EXPECT_EQ(js->media_type, "text/javascript; charset=utf-8");
  EXPECT_TRUE(js->headers.empty());
}

TEST_F(AssetLookup, UnknownPathsAreNone) {
  // Matching is exact: a missing leading slash, a bare folder, other letter case and an empty path
  // all miss.
  for (std::string_view p : {"/missing.js", "index.html", "/assets/", "/INDEX.HTML", ""}) {
    EXPECT_FALSE(lookup(p)) << p;
  }
}

TEST_F(AssetLookup, DamagedStreamIsAnErrorNotAWrongBody) {
  EXPECT_THROW(lookup("/broken.js"), std::runtime_error);
}

TEST(MediaType, ByExtension) {
  struct Case {
    std::string_view path, type;
  };
  // `.CSS` shows that letter case in the extension does not matter; `/dir.v2/file` shows that a
  // dot in a folder name does not count as one.
  for (const auto& c : std::vector<Case>{
           {"/index.html", "text/html; charset=utf-8"},
           {"/assets/index-AbC.js", "text/javascript; charset=utf-8"},
           {"/assets/style.CSS", "text/css; charset=utf-8"},
           {"/logo-brivel.svg", "image/svg+xml"},
           {"/connexion-ent.png", "image/png"},
           {"/fonts/a.woff2", "font/woff2"},
           {"/assets/worklet.mjs", "text/javascript; charset=utf-8"},
           {"/LICENSE", "application/octet-stream"},
           {"/dir.v2/file", "application/octet-stream"},
           {"/x.unknown", "application/octet-stream"},
       }) {
    EXPECT_EQ(media_type_for(c.path), c.type) << c.path;
  }
}

}  // namespace
}  // namespace brivel::host
