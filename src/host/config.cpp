/*
 * Assembles the configuration from compiled defaults and JSON override files, and derives the page
 * policy from the result. The environment is reached through a function passed in, which decides
 * the folders and the files to read. Files are applied one after another onto the same settings,
 * so a later file wins for the keys it names. Each one is validated in full before it takes
 * effect, and a bad file stops the loading with a ConfigError.
 */
#include "host/config.hpp"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace brivel::host {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// Treats a variable that is set but empty as unset, so the callers' fallbacks apply in both cases.
std::optional<std::string> non_empty(const Environment& env, std::string_view name) {
  auto v = env(name);
  if (v && v->empty()) return std::nullopt;
  return v;
}

fs::path home_dir(const Environment& env) {
  if (auto home = non_empty(env, "HOME")) return *home;
  return fs::current_path();
}

// Every deployment setting by its name in config.json.
struct SettingRef {
  std::string_view name;
  // A pointer to member lets one loop assign any setting by name. A new text setting needs an
  // entry in the table below, or files naming it are rejected as unknown.
  std::string Settings::* member;
};

constexpr SettingRef kSettings[] = {
    {"assistant_url", &Settings::assistant_url},
    {"assistant_key", &Settings::assistant_key},
    {"assistant_api", &Settings::assistant_api},
    {"assistant_model", &Settings::assistant_model},
    {"stt_url", &Settings::stt_url},
    {"stt_model", &Settings::stt_model},
    {"demo_url", &Settings::demo_url},
    {"demo_username", &Settings::demo_username},
    {"demo_password", &Settings::demo_password},
    {"pronote_domain", &Settings::pronote_domain},
    {"ent_domain", &Settings::ent_domain},
    {"rsa_modulus_hex", &Settings::rsa_modulus_hex},
    {"rsa_exponent_hex", &Settings::rsa_exponent_hex},
    {"mobile_app_id", &Settings::mobile_app_id},
    {"bydlg_guid", &Settings::bydlg_guid},
    {"school_time_zone", &Settings::school_time_zone},
};

// The host part of the assistant address ("https://host:port/path" -> "host:port").
std::string authority_of(std::string_view url) {
  if (auto p = url.find("://"); p != std::string_view::npos) url.remove_prefix(p + 3);
  if (auto p = url.find_first_of("/?#"); p != std::string_view::npos) url = url.substr(0, p);
  return std::string(url);
}

// Values that end up inside the policy header: a single host source, no separators or quotes.
bool valid_host_source(std::string_view s) {
  if (s.empty()) return false;
  for (unsigned char c : s) {
    // In a policy header ';' ends a directive, ',' separates policies, a space separates sources
    // and quotes mark keywords, so one of these inside a value would change the policy's meaning.
    // Bytes from 0x7f up are refused as well, which limits values to printable ASCII.
    if (c <= 0x20 || c >= 0x7f || c == ';' || c == ',' || c == '\'' || c == '"') return false;
  }
  return true;
}

// Looks at the merged settings, not just the keys of one file. An empty host fails too, so an
// override cannot blank these three addresses.
void check_policy_values(const Settings& s, std::string_view source) {
  auto fail = [&](std::string_view key) {
    throw ConfigError(std::string(source) + ": setting `" + std::string(key) +
                      "` must be one host pattern without spaces, quotes, ';' or ','");
  };
  if (!valid_host_source(authority_of(s.assistant_url))) fail("assistant_url");
  if (!valid_host_source(s.pronote_domain)) fail("pronote_domain");
  if (!valid_host_source(s.ent_domain)) fail("ent_domain");
  if (s.assistant_api != "brivel" && s.assistant_api != "openai") {
    throw ConfigError(std::string(source) + R"(: setting `assistant_api` must be "brivel" or "openai")");
  }
}

}  // namespace

Environment process_environment() {
  return [](std::string_view name) -> std::optional<std::string> {
    // The name is copied because a string_view need not end in a null character, which getenv
    // requires. The value is copied because later changes to the environment may invalidate the
    // returned pointer.
    if (const char* v = std::getenv(std::string(name).c_str())) return std::string(v);
    return std::nullopt;
  };
}

fs::path user_config_dir(const Environment& env) {
  fs::path base = non_empty(env, "XDG_CONFIG_HOME").value_or((home_dir(env) / ".config").string());
  return base / kIdentifier;
}

fs::path user_data_dir(const Environment& env) {
  fs::path base =
      non_empty(env, "XDG_DATA_HOME").value_or((home_dir(env) / ".local" / "share").string());
  return base / kIdentifier;
}

// All or nothing: keys are written to a copy that replaces settings only after every key and the
// policy values have passed. An unknown key or a value that is not a text therefore leaves
// settings as they were. An empty text is a value like any other and replaces the default.
void apply_overrides(Settings& settings, std::string_view json_text, std::string_view source) {
  const std::string where(source);
  json doc;
  try {
    doc = json::parse(json_text);
  } catch (const json::parse_error& e) {
    throw ConfigError(where + ": not valid JSON (" + e.what() + ")");
  }
  if (!doc.is_object()) throw ConfigError(where + ": must hold one JSON object");
  Settings updated = settings;
  for (const auto& [key, value] : doc.items()) {
    const SettingRef* ref = nullptr;
    for (const auto& s : kSettings) {
      if (s.name == key) ref = &s;
    }
    if (!ref) throw ConfigError(where + ": unknown setting `" + key + "`");
    if (!value.is_string()) {
      throw ConfigError(where + ": setting `" + key + "` must be a text, not " +
                        value.type_name());
    }
    updated.*(ref->member) = value.get<std::string>();
  }
  check_policy_values(updated, source);
  settings = std::move(updated);
}

std::vector<fs::path> system_config_files(const Environment& env) {
  const std::string dirs = non_empty(env, "XDG_CONFIG_DIRS").value_or("/etc/xdg");
  std::vector<fs::path> files;
  std::size_t start = 0;
  // The comparison includes the end so that the last entry is handled: for "/a:/b" start takes the
  // values 0 and 3, then 6 ends the loop. An empty entry, as in "/a::/b", is not absolute and
  // drops out below.
  while (start <= dirs.size()) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    fs::path dir = dirs.substr(start, end - start);
    // Relative entries are not valid there and are ignored.
    if (dir.is_absolute()) files.push_back(dir / kIdentifier / "config.json");
    start = end + 1;
  }
  return files;
}

namespace {

// Applies one override file; false when it does not exist.
bool apply_file(Settings& settings, const fs::path& file) {
  std::error_code ec;
  // With an error code, exists does not throw; a path whose status cannot be determined counts as
  // absent. A file that exists but cannot be opened is an error instead.
  if (!fs::exists(file, ec)) return false;
  std::ifstream in(file, std::ios::binary);
  if (!in) throw ConfigError(file.string() + ": cannot be read");
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) throw ConfigError(file.string() + ": cannot be read");
  apply_overrides(settings, text.str(), file.string());
  return true;
}

}  // namespace

Config load_config(const Environment& env) {
  Config config;
  config.config_dir = user_config_dir(env);
  config.data_dir = user_data_dir(env);

  auto system_files = system_config_files(env);
  // The list has the most important folder first, so it is walked backwards: with "/a:/b" the file
  // under /b is applied first and the one under /a then overrides it.
  for (auto it = system_files.rbegin(); it != system_files.rend(); ++it) {
    if (apply_file(config.settings, *it)) config.loaded_from.push_back(*it);
  }
  // An explicitly named file takes the place of the user's file, while the system-wide ones still
  // apply. It must exist, whereas the ordinary user file may be missing.
  if (auto explicit_path = non_empty(env, "BRIVEL_CONFIG")) {
    if (!apply_file(config.settings, *explicit_path))
      throw ConfigError(*explicit_path + ": configuration file not found");
    config.loaded_from.push_back(*explicit_path);
  } else if (fs::path user_file = config.config_dir / "config.json";
             apply_file(config.settings, user_file)) {
    config.loaded_from.push_back(user_file);
  }
  return config;
}

std::string content_security_policy(const Settings& s) {
  // The assistant server is not listed: the core calls it, so its key never reaches a page.
  std::string connect = "connect-src 'self' http://127.0.0.1:4000 ws://127.0.0.1:4000";
  // Both patterns are inserted as they stand, so the header relies on check_policy_values having
  // accepted any overridden value. The scheme is added here, which is why the settings hold bare
  // host patterns such as "*.fr".
  connect += " https://" + s.pronote_domain;
  connect += " https://" + s.ent_domain;
  return "default-src 'self'; script-src 'self' 'unsafe-inline'; style-src 'self' 'unsafe-inline'; " +
         connect + "; img-src 'self' data:; font-src 'self' data:";
}

}  // namespace brivel::host
