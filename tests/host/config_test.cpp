/*
 * Checks how settings, window defaults and folders are worked out from environment variables and
 * JSON files. Fixture tests get a private home folder and a fake environment, write config files
 * there and then run the loader. They cover which file overrides which and the errors for bad
 * files. The last test compares the security policy text built from the settings.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <map>

#include "host/config.hpp"

namespace brivel::host {
namespace {

namespace fs = std::filesystem;

// The returned function owns the map, so it does not depend on the caller's. A name that is not
// listed reads as unset, whatever the real environment holds. The copy to std::string is needed
// because this map cannot be searched by a string_view.
Environment fake_env(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](std::string_view name) -> std::optional<std::string> {
    auto it = vars.find(std::string(name));
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

class ConfigTest : public ::testing::Test {
 protected:
  // Process id plus test name keeps parallel runs apart. The first removal clears what an
  // interrupted run with the same name may have left behind.
  void SetUp() override {
    home = fs::temp_directory_path() /
           ("brivel-config-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(home);
    fs::create_directories(home);
  }
  void TearDown() override { fs::remove_all(home); }
  void write_user_config(const std::string& text) {
    fs::create_directories(home / ".config" / "com.brivel.app");
    // The stream is a temporary, closed at the end of this statement, so the text is in the file
    // before a load reads it.
    std::ofstream(home / ".config" / "com.brivel.app" / "config.json") << text;
  }
  // System-wide files live in the test's folder too, never in the machine's /etc/xdg.
  void write_system_config(const std::string& dir, const std::string& text) {
    fs::create_directories(home / dir / "com.brivel.app");
    std::ofstream(home / dir / "com.brivel.app" / "config.json") << text;
  }
  // `site` is listed first and so outranks `vendor`.
  std::string system_dirs() const {
    return (home / "site").string() + ":" + (home / "vendor").string();
  }
  Config load() {
    return load_config(fake_env({{"HOME", home.string()}, {"XDG_CONFIG_DIRS", system_dirs()}}));
  }
  fs::path home;
};

TEST_F(ConfigTest, DefaultsWithoutAnyFile) {
  Config c = load();
  EXPECT_EQ(c.main_window.title, "Brivel");
  EXPECT_EQ(c.main_window.width, 1024);
  EXPECT_EQ(c.main_window.height, 768);
  EXPECT_EQ(c.main_window.min_width, 400);
  EXPECT_EQ(c.main_window.min_height, 600);
  EXPECT_TRUE(c.main_window.resizable);
  EXPECT_FALSE(c.main_window.incognito);
  EXPECT_EQ(c.main_window.user_agent,
            "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
            "Chrome/131.0.0.0 Safari/537.36");
  EXPECT_EQ(c.config_dir, home / ".config" / "com.brivel.app");
  EXPECT_EQ(c.data_dir, home / ".local" / "share" / "com.brivel.app");
  // Finding no file is not an error; the built-in defaults stand and the list stays empty.
  EXPECT_TRUE(c.loaded_from.empty());
  // No secret and none of the school service's constants are built in.
  EXPECT_EQ(c.settings.assistant_key, "");
  EXPECT_EQ(c.settings.rsa_modulus_hex, "");
  EXPECT_EQ(c.settings.rsa_exponent_hex, "");
  EXPECT_EQ(c.settings.mobile_app_id, "");
  EXPECT_EQ(c.settings.bydlg_guid, "");
  EXPECT_FALSE(c.settings.demo_url.empty());
}

TEST_F(ConfigTest, FoldersFollowXdgVariables) {
  Config c = load_config(fake_env(
      {{"HOME", home.string()}, {"XDG_CONFIG_HOME", "/c"}, {"XDG_DATA_HOME", "/d"}}));
  // The variables name the parent folder, and the application's own folder is appended to it.
  EXPECT_EQ(c.config_dir, fs::path("/c/com.brivel.app"));
  EXPECT_EQ(c.data_dir, fs::path("/d/com.brivel.app"));
}

TEST_F(ConfigTest, UserFileOverridesOnlyTheKeysItNames) {
  write_user_config(R"({"assistant_url": "https://ai.school.example:8443/base",
                        "assistant_key": "k-123", "bydlg_guid": "G"})");
  Config c = load();
  // The list holds the files that were read; the absent site and vendor files are skipped without
  // an error.
  EXPECT_EQ(c.loaded_from,
            std::vector<fs::path>{home / ".config" / "com.brivel.app" / "config.json"});
  EXPECT_EQ(c.settings.assistant_url, "https://ai.school.example:8443/base");
  EXPECT_EQ(c.settings.assistant_key, "k-123");
  EXPECT_EQ(c.settings.bydlg_guid, "G");
  // A key the file does not name keeps the built-in default.
  EXPECT_EQ(c.settings.demo_username, Settings{}.demo_username);
}

TEST_F(ConfigTest, SystemFilesThenTheUserFileOverrideKeyByKey) {
  // The first folder of XDG_CONFIG_DIRS wins over the later ones; the user's file over both.
  write_system_config("vendor", R"({"mobile_app_id": "VENDOR", "bydlg_guid": "VENDOR-G",
                                    "rsa_exponent_hex": "10001"})");
  write_system_config("site", R"({"mobile_app_id": "SITE", "demo_username": "site"})");
  write_user_config(R"({"demo_username": "moi"})");
  // The effect is that of applying vendor, then site, then the user's file. `mobile_app_id` goes
  // from VENDOR to SITE and `demo_username` from site to moi, while `bydlg_guid` stays VENDOR-G
  // because no stronger file names it.
  Config c = load();
  EXPECT_EQ(c.settings.mobile_app_id, "SITE");
  EXPECT_EQ(c.settings.bydlg_guid, "VENDOR-G");
  EXPECT_EQ(c.settings.rsa_exponent_hex, "10001");
  EXPECT_EQ(c.settings.demo_username, "moi");
  EXPECT_EQ(c.loaded_from.size(), 3u);

  // A broken system-wide file is named like a user's.
  write_system_config("site", "{");
  // The inner handler checks the message and rethrows, so the outer macro can still confirm the
  // exception type.
  EXPECT_THROW(
      try { load(); } catch (const ConfigError& e) {
        EXPECT_NE(std::string(e.what()).find((home / "site").string()), std::string::npos);
        throw;
      },
      ConfigError);
}

TEST(SystemConfigFiles, DefaultToEtcXdgAndIgnoreRelativeFolders) {
  EXPECT_EQ(system_config_files(fake_env({})),
            std::vector<fs::path>{"/etc/xdg/com.brivel.app/config.json"});
  // The empty entry and the relative `rel/b` are dropped, the trailing slash of `/c/` makes no
  // difference, and the remaining folders keep their order.
  EXPECT_EQ(
      system_config_files(fake_env({{"XDG_CONFIG_DIRS", "/a::rel/b:/c/"}})),
      (std::vector<fs::path>{"/a/com.brivel.app/config.json", "/c/com.brivel.app/config.json"}));
}

TEST_F(ConfigTest, BrivelConfigNamesTheFileAndMustExist) {
  std::ofstream(home / "other.json") << R"({"demo_username": "alice"})";
  Config c = load_config(
      fake_env({{"HOME", home.string()}, {"BRIVEL_CONFIG", (home / "other.json").string()}}));
  EXPECT_EQ(c.settings.demo_username, "alice");
  // A file named explicitly must exist, unlike the standard places, where an absent file is
  // skipped.
  EXPECT_THROW(load_config(fake_env({{"HOME", home.string()},
                                     {"BRIVEL_CONFIG", (home / "absent.json").string()}})),
               ConfigError);
}

TEST_F(ConfigTest, BadFilesStopWithAMessageNamingTheProblem) {
  struct Case {
    std::string text;
    std::string mentions;
  };
  // The cases go from broken syntax through wrong types and an unknown key to unacceptable text.
  // The misspelt `assistent_url` is refused rather than ignored, so a typing error does not pass
  // unnoticed. The `;` in the `pronote_domain` case matters because that value ends up in the
  // policy text, where `;` separates directives.
  for (const auto& c : std::vector<Case>{
           {"{not json", "not valid JSON"},
           {"[1]", "one JSON object"},
           {R"({"assistant_key": 5})", "`assistant_key` must be a text"},
           {R"({"demo_password": null})", "`demo_password` must be a text"},
           {R"({"assistent_url": "x"})", "unknown setting `assistent_url`"},
           {R"({"pronote_domain": "a.fr; script-src *"})", "`pronote_domain`"},
           {R"({"ent_domain": ""})", "`ent_domain`"},
           {R"({"assistant_url": "https://a b"})", "`assistant_url`"},
           {R"({"assistant_api": "mistral"})", "`assistant_api`"},
       }) {
    write_user_config(c.text);
    try {
      load();
      // Reached when the load did not throw, which would otherwise let the case pass silently.
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const ConfigError& e) {
      EXPECT_NE(std::string(e.what()).find(c.mentions), std::string::npos)
          << c.text << " -> " << e.what();
      // The message has to name the file as well as the problem.
      EXPECT_NE(std::string(e.what()).find("config.json"), std::string::npos) << e.what();
    }
  }
}

TEST(ContentSecurityPolicy, HasEveryDirectiveWithTheConfiguredAddresses) {
  Settings s;
  s.assistant_url = "https://ai.example.org:8443/api/";
  s.pronote_domain = "*.index-education.net";
  s.ent_domain = "*.ent.example.fr";
  EXPECT_EQ(content_security_policy(s),
            "default-src 'self'; script-src 'self' 'unsafe-inline'; "
            "style-src 'self' 'unsafe-inline'; "
            "connect-src 'self' http://127.0.0.1:4000 ws://127.0.0.1:4000 "
            "https://*.index-education.net https://*.ent.example.fr; "
            "img-src 'self' data:; font-src 'self' data:");
}

}  // namespace
}  // namespace brivel::host
