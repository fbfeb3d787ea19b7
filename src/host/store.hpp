// Named key-value store files: one JSON object per file in the per-user config folder
// ("credentials.json" holds the sign-in profiles). Changes stay in memory until save(), which
// replaces the file atomically so a failed save leaves the previous file whole.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace brivel::host {

// A store file that cannot be read, is not one JSON object, or cannot be written.
class StoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Store {
 public:
  using json = nlohmann::json;

  // Loads `name` (a plain file name such as "credentials.json") from `dir`. A missing file loads
  // as an empty store; an unreadable file or one that is not a JSON object throws StoreError and
  // is left untouched.
  static Store load(const std::filesystem::path& dir, const std::string& name);

  const std::filesystem::path& path() const { return path_; }

  std::optional<json> get(const std::string& key) const;
  void set(const std::string& key, json value);
  // True when the key was present.
  bool remove(const std::string& key);
  bool has(const std::string& key) const;
  // clear() empties the store; reset() does the same (there are no defaults to return to).
  void clear();
  void reset();
  std::vector<std::string> keys() const;
  std::vector<json> values() const;
  std::vector<std::pair<std::string, json>> entries() const;
  std::size_t length() const;
  // Reads the file again, dropping unsaved changes. Throws StoreError as load() does.
  void reload();
  // Writes the whole object: temporary file in the same folder, flushed to disk, then renamed
  // over the old file. The folder is created when missing. Throws StoreError.
  void save() const;

  const json& data() const { return data_; }

 private:
  Store(std::filesystem::path path, json data) : path_(std::move(path)), data_(std::move(data)) {}
  static json read(const std::filesystem::path& path);

  std::filesystem::path path_;
  json data_;
};

// Creates `dir` and its missing parents readable by the user alone (0700): the store files and
// the profile key file live there. Existing folders are left as they are. Throws StoreError.
void create_private_directories(const std::filesystem::path& dir);

// Writes `contents` to `path` atomically (temporary file created 0600, fsync, rename, fsync of
// the folder), creating missing folders as create_private_directories does.
// Throws StoreError naming the file; on failure the old file is unchanged and no temporary is left.
void write_file_atomically(const std::filesystem::path& path, std::string_view contents);

}  // namespace brivel::host
