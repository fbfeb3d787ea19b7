// The compiled configuration (identity, main window) and the deployment settings, which have
// compiled defaults and may be overridden, key by key, by a system-wide config.json (a school's
// IT sets the school service's identifiers once for every teacher) and then by the user's own.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace brivel::host {

inline constexpr std::string_view kIdentifier = "com.brivel.app";
inline constexpr std::string_view kProductName = "Brivel";
inline constexpr std::string_view kVersion = "0.1.0";

struct WindowConfig {
  std::string label = "main";
  std::string title = "Brivel";
  int width = 1024;
  int height = 768;
  int min_width = 400;
  int min_height = 600;
  bool resizable = true;
  std::string user_agent =
      "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
      "Chrome/131.0.0.0 Safari/537.36";
  // false: the web view keeps local storage and cookies between runs.
  bool incognito = false;
};

// Values left to each deployment. Every member can be overridden in config.json under the same
// name. Secrets and the school service's fixed constants have no built-in value: what needs an
// empty one fails with a message naming the setting.
struct Settings {
  // Assistant server base address ("https://host[:port]") and its access key (X-Api-Key).
  std::string assistant_url = "https://assistant.brivel.app";
  std::string assistant_key;
  // The dialect the assistant server speaks: "brivel" (the Brivel assistant server) or "openai"
  // (any OpenAI-compatible chat-completions server; `assistant_model` names the model).
  std::string assistant_api = "brivel";
  std::string assistant_model;
  // An OpenAI-style transcription server's base address and model; empty: the Brivel server
  // transcribes (and with "openai", spoken questions are not offered).
  std::string stt_url;
  std::string stt_model;
  // Demonstration account: by default the demo instance built into the program.
  std::string demo_url = "http://127.0.0.1:47615/pronote/";
  std::string demo_username = "demo";
  std::string demo_password = "demo";
  // Host patterns allowed to the interface over HTTPS (content security policy host sources).
  std::string pronote_domain = "*.index-education.net";
  std::string ent_domain = "*.fr";
  // Constants fixed by the school service: built-in RSA public key (hex), mobile application
  // identifier and the bydlg GUID.
  std::string rsa_modulus_hex;
  std::string rsa_exponent_hex;
  std::string mobile_app_id;
  std::string bydlg_guid;
  // IANA time zone of the school ("Europe/Paris", "Indian/Reunion"); empty: the machine's zone.
  // "Now" and "today" are read on that zone's wall clock.
  std::string school_time_zone;
};

struct Config {
  WindowConfig main_window;
  Settings settings;
  // Per-user folders: store files, and the web view's own data.
  std::filesystem::path config_dir;
  std::filesystem::path data_dir;
  // The override files that were read, in the order they were applied.
  std::vector<std::filesystem::path> loaded_from;
};

// A malformed override file or a wrong-typed key; the message names the file or the key.
class ConfigError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads an environment variable; none when unset. Tests pass their own.
using Environment = std::function<std::optional<std::string>(std::string_view name)>;
Environment process_environment();

// Per-user folders: $XDG_CONFIG_HOME/com.brivel.app and $XDG_DATA_HOME/com.brivel.app, falling
// back to ~/.config and ~/.local/share.
std::filesystem::path user_config_dir(const Environment& env);
std::filesystem::path user_data_dir(const Environment& env);

// System-wide files: com.brivel.app/config.json under each folder of $XDG_CONFIG_DIRS (default
// /etc/xdg), the first folder listed being the most important.
std::vector<std::filesystem::path> system_config_files(const Environment& env);

// Compiled defaults, then every system-wide file that exists (least important first), then the
// user's file: $BRIVEL_CONFIG when set (must then exist), else config.json in the per-user config
// folder when present. Each file overrides only the keys it names. Throws ConfigError.
Config load_config(const Environment& env = process_environment());

// Applies the keys of a JSON override text onto `settings`. Throws ConfigError.
void apply_overrides(Settings& settings, std::string_view json_text, std::string_view source);

// The content security policy sent with every HTML page of the interface.
std::string content_security_policy(const Settings& settings);

}  // namespace brivel::host
