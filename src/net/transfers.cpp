/*
 * Drives HTTP transfers on one background thread: submit() queues a transfer under the mutex and
 * wakes the thread, which adds it to the libcurl multi handle, runs it and passes the outcome to
 * finish(). While that thread lives, other threads touch the multi handle just through
 * curl_multi_wakeup; the destructor takes over the rest after join().
 */
#include "net/transfers.hpp"

#include <stdexcept>

namespace brivel::net {

Transfers& Transfers::shared() {
  static Transfers instance;
  return instance;
}

Transfers::Transfers() {
  // Thread-safe in the libcurl we build against; repeated calls only count references.
  curl_global_init(CURL_GLOBAL_DEFAULT);
  multi_ = curl_multi_init();
  if (multi_ == nullptr) throw std::runtime_error("cannot create the HTTP transfer engine");
  thread_ = std::thread([this] { run(); });
}

Transfers::~Transfers() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  // Cuts the poll short, or join() could wait out its 60-second limit.
  curl_multi_wakeup(multi_);
  thread_.join();
  for (auto& transfer : submitted_) transfer->abandon();
  for (auto& [easy, transfer] : running_) {
    curl_multi_remove_handle(multi_, easy);
    transfer->abandon();
  }
  submitted_.clear();
  running_.clear();
  curl_multi_cleanup(multi_);
}

void Transfers::submit(std::unique_ptr<Transfer> transfer) {
  {
    std::lock_guard lock(mutex_);
    submitted_.push_back(std::move(transfer));
  }
  curl_multi_wakeup(multi_);
}

void Transfers::adopt_submitted() {
  std::vector<std::unique_ptr<Transfer>> batch;
  {
    std::lock_guard lock(mutex_);
    // Takes the whole queue at once, so libcurl and finish() run without the mutex held.
    batch.swap(submitted_);
  }
  for (auto& transfer : batch) {
    CURL* easy = transfer->easy();
    if (const CURLMcode rc = curl_multi_add_handle(multi_, easy); rc != CURLM_OK) {
      // A refused handle still gets its finish() call, then dies with the batch.
      transfer->finish(CURLE_FAILED_INIT);
      continue;
    }
    running_.emplace(easy, std::move(transfer));
  }
}

void Transfers::collect_finished() {
  int queued = 0;
  while (CURLMsg* msg = curl_multi_info_read(multi_, &queued)) {
    if (msg->msg != CURLMSG_DONE) continue;
    CURL* easy = msg->easy_handle;
    const CURLcode result = msg->data.result;
    // Removing the handle invalidates msg, hence the copies of its fields above.
    curl_multi_remove_handle(multi_, easy);
    auto node = running_.extract(easy);
    if (!node.empty()) node.mapped()->finish(result);
  }
}

void Transfers::run() {
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
    }
    adopt_submitted();
    int still_running = 0;
    curl_multi_perform(multi_, &still_running);
    collect_finished();
    // Sleeps until a socket is ready, a libcurl timer is due or submit() wakes us.
    curl_multi_poll(multi_, nullptr, 0, 60'000, nullptr);
  }
}

}  // namespace brivel::net
