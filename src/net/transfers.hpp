// The network thread: one thread drives a libcurl multi handle for every HTTP transfer of the
// program, so no caller ever blocks on the network and a slow answer never holds up another one.
#pragma once

#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace brivel::net {

// One easy handle handed to the network thread, which owns it from submit() until it finishes.
class Transfer {
 public:
  virtual ~Transfer() = default;
  virtual CURL* easy() const = 0;
  // Runs on the network thread once libcurl is done with the handle.
  virtual void finish(CURLcode result) = 0;
  // The program is exiting with this transfer still running: drop it without completing, and
  // without touching whatever its completion refers to (those objects may already be gone).
  virtual void abandon() = 0;
};

class Transfers {
 public:
  // The program-wide instance, started on first use.
  static Transfers& shared();

  Transfers();
  ~Transfers();
  Transfers(const Transfers&) = delete;
  Transfers& operator=(const Transfers&) = delete;

  // Thread-safe; wakes the network thread.
  void submit(std::unique_ptr<Transfer> transfer);

 private:
  void run();
  void adopt_submitted();
  void collect_finished();

  CURLM* multi_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<Transfer>> submitted_;
  bool stopping_ = false;
  // Only touched by the network thread.
  std::unordered_map<CURL*, std::unique_ptr<Transfer>> running_;
  std::thread thread_;
};

}  // namespace brivel::net
