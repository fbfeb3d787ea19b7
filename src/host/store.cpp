/*
 * Keeps a JSON object in memory and moves it to and from one file. load() checks the name, reads
 * and validates the file, and builds the store; getters and setters then work on the memory copy
 * alone. save() serialises the whole object and replaces the file through a temporary one, so a
 * reader finds either the old contents or the new. The store has no lock of its own, so callers
 * sharing one between threads must serialise access.
 */
#include "host/store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

namespace brivel::host {
namespace {

namespace fs = std::filesystem;

std::string system_error_text(int err) { return std::strerror(err); }

// Store names come from the interface: a plain file name only, so a name can never reach a file
// outside the store folder.
void check_name(const std::string& name) {
  bool plain = !name.empty() && name != "." && name != ".." &&
               name.find_first_of("/\\") == std::string::npos &&
               name.find('\0') == std::string::npos;
  if (!plain) throw StoreError("invalid store file name `" + name + "`");
}

// write() may take only part of the data: if 4 of 10 bytes are accepted, the view shrinks to the
// last 6 and the loop goes on. A call interrupted by a signal is repeated.
void write_all(int fd, std::string_view data, const fs::path& tmp) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      throw StoreError(tmp.string() + ": cannot write: " + system_error_text(errno));
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

void create_private_directories(const fs::path& dir) {
  std::error_code ec;
  if (dir.empty() || fs::is_directory(dir, ec)) return;
  // Parents come first, since mkdir() creates one level only; the recursion ends at an existing
  // folder, an empty path or the root.
  if (dir.has_parent_path() && dir.parent_path() != dir)
    create_private_directories(dir.parent_path());
  // EEXIST is accepted because another process may create the folder between the check above and
  // this call.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    throw StoreError(dir.string() + ": cannot create folder: " + system_error_text(errno));
  }
}

void write_file_atomically(const fs::path& path, std::string_view contents) {
  const fs::path dir = path.parent_path().empty() ? fs::path(".") : path.parent_path();
  create_private_directories(dir);

  std::random_device rd;
  // The temporary file sits beside the target because rename() cannot cross file systems. O_EXCL
  // makes a name collision fail instead of overwriting another file.
  const fs::path tmp =
      dir / ("." + path.filename().string() + ".tmp-" + std::to_string(rd()) + std::to_string(rd()));
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    throw StoreError(path.string() + ": cannot write: " + system_error_text(errno));
  }
  try {
    write_all(fd, contents, tmp);
    // The data must be on disk before the rename; otherwise a crash could leave the final name on
    // an incomplete file.
    if (::fsync(fd) != 0) {
      throw StoreError(path.string() + ": cannot flush: " + system_error_text(errno));
    }
    if (::close(fd) != 0) {
      // Marks the descriptor as gone, so the handler below does not close a number that another
      // thread may already have reused.
      fd = -1;
      throw StoreError(path.string() + ": cannot write: " + system_error_text(errno));
    }
    fd = -1;
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
      throw StoreError(path.string() + ": cannot replace: " + system_error_text(errno));
    }
  } catch (...) {
    if (fd >= 0) ::close(fd);
    ::unlink(tmp.c_str());
    throw;
  }
  // Make the rename itself durable; a failure here leaves a complete file either way.
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
}

Store::json Store::read(const fs::path& path) {
  std::error_code ec;
  if (!fs::exists(path, ec)) return json::object();
  if (!fs::is_regular_file(path, ec)) throw StoreError(path.string() + ": is not a file");
  std::ifstream in(path, std::ios::binary);
  if (!in) throw StoreError(path.string() + ": cannot be read");
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) throw StoreError(path.string() + ": cannot be read");
  json data;
  try {
    // An empty file is not an empty store: it fails to parse and throws, unlike a missing file.
    data = json::parse(text.str());
  } catch (const json::parse_error& e) {
    throw StoreError(path.string() + ": not valid JSON (" + e.what() + ")");
  }
  if (!data.is_object()) throw StoreError(path.string() + ": must hold one JSON object");
  return data;
}

Store Store::load(const fs::path& dir, const std::string& name) {
  check_name(name);
  fs::path path = dir / name;
  json data = read(path);
  return Store(std::move(path), std::move(data));
}

// A key stored with null yields a JSON null, while nullopt means that the key is absent.
std::optional<Store::json> Store::get(const std::string& key) const {
  auto it = data_.find(key);
  if (it == data_.end()) return std::nullopt;
  return *it;
}

void Store::set(const std::string& key, json value) { data_[key] = std::move(value); }

bool Store::remove(const std::string& key) { return data_.erase(key) > 0; }

bool Store::has(const std::string& key) const { return data_.contains(key); }

void Store::clear() { data_ = json::object(); }

void Store::reset() { clear(); }

std::vector<std::string> Store::keys() const {
  std::vector<std::string> out;
  for (const auto& [k, v] : data_.items()) out.push_back(k);
  return out;
}

std::vector<Store::json> Store::values() const {
  std::vector<json> out;
  for (const auto& [k, v] : data_.items()) out.push_back(v);
  return out;
}

std::vector<std::pair<std::string, Store::json>> Store::entries() const {
  std::vector<std::pair<std::string, json>> out;
  for (const auto& [k, v] : data_.items()) out.emplace_back(k, v);
  return out;
}

std::size_t Store::length() const { return data_.size(); }

// read() finishes before the assignment, so if it throws, the data in memory stays as it was.
void Store::reload() { data_ = read(path_); }

void Store::save() const { write_file_atomically(path_, data_.dump(2)); }

}  // namespace brivel::host
