// The interface table built into the program holds every file of the built interface, byte for
// byte, with its media type; HTML pages carry the configured policy.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "host/assets.hpp"
#include "host/config.hpp"

namespace brivel::host {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(EmbeddedFiles, EveryBuiltFileIsServedWithItsMediaType) {
  const fs::path dir = BRIVEL_ASSETS_DIR;
  ASSERT_TRUE(fs::is_directory(dir)) << dir;
  Settings settings;
  auto lookup = make_asset_lookup(assets::embedded_files(), content_security_policy(settings));

  std::set<std::string> on_disk;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    const std::string path = "/" + fs::relative(entry.path(), dir).generic_string();
    on_disk.insert(path);
    auto asset = lookup(path);
    ASSERT_TRUE(asset) << path;
    EXPECT_EQ(asset->body, read_file(entry.path())) << path;
    EXPECT_EQ(asset->media_type, media_type_for(path)) << path;
    const bool html = path.ends_with(".html");
    EXPECT_EQ(asset->headers.size(), html ? 1u : 0u) << path;
    if (html) {
      EXPECT_EQ(asset->headers[0].second, content_security_policy(settings));
    }
  }
  EXPECT_TRUE(on_disk.count("/index.html"));
  EXPECT_EQ(on_disk.size(), assets::embedded_files().size());
}

}  // namespace
}  // namespace brivel::host
