/*
 * Runs one HTTP POST on the shared network thread while the calling coroutine sleeps. post()
 * shares a Mailbox with an Exchange, submits the Exchange and waits on a timer that serves purely
 * as a wake-up bell. The Exchange fills the Mailbox when libcurl is done, and an abort rings the
 * same bell. The mutex guards the result and the wake function, while cancel travels the other way
 * and tells a running transfer to stop.
 */
#include "assistant/http_call.hpp"

#include <curl/curl.h>
#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <atomic>
#include <functional>
#include <mutex>

#include "net/transfers.hpp"

namespace brivel::assistant {
namespace {

constexpr const char* kConnectionText = "Erreur de connexion au service IA";
constexpr const char* kTimeoutText = "Le service IA n'a pas répondu à temps (délai de connexion dépassé)";

// What the network thread hands back, and how it wakes the waiting coroutine. The coroutine
// clears `wake` when it stops waiting, so a transfer that ends later touches nothing of it.
struct Mailbox {
  // Atomic because the libcurl callbacks read it during the transfer without taking the mutex.
  std::atomic<bool> cancel{false};
  std::mutex mutex;
  bool done = false;
  PostReply reply;
  std::optional<std::string> failure;
  std::function<void()> wake;

  // Calls wake with the mutex held, so the waiter cannot clear it in between. That cannot
  // deadlock, because wake just posts to an executor and never runs the waiter inline.
  void deliver(PostReply r, std::optional<std::string> f) {
    std::lock_guard lock(mutex);
    done = true;
    reply = std::move(r);
    failure = std::move(f);
    if (wake) wake();
  }
};

class Exchange final : public net::Transfer {
 public:
  Exchange(const PostRequest& request, std::shared_ptr<Mailbox> box)
      : easy_(curl_easy_init()), box_(std::move(box)) {
    if (!easy_) throw ApiError(0, kConnectionText);
    // libcurl does not copy CURLOPT_POSTFIELDS data, so the body must live in this object as long
    // as the transfer does.
    body_ = request.body;
    curl_easy_setopt(easy_, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http,https");
    // The key goes to the configured host and nowhere else.
    curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS, long(request.connectTimeout.count()));
    curl_easy_setopt(easy_, CURLOPT_TIMEOUT_MS, long(request.totalTimeout.count()));
    curl_easy_setopt(easy_, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy_, CURLOPT_XFERINFOFUNCTION, &Exchange::on_progress);
    curl_easy_setopt(easy_, CURLOPT_XFERINFODATA, this);
    for (const auto& [name, value] : request.headers)
      headers_ = curl_slist_append(headers_, (name + ": " + value).c_str());
    // An empty value removes the Expect header, which libcurl may add to larger bodies and then
    // pause for a 100 Continue.
    headers_ = curl_slist_append(headers_, "Expect:");
    curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headers_);
    // The presence of formFile picks the shape: with it, body is not sent; without it, formFields
    // are not. curl_mime_data copies its input, so the request may go away after construction.
    if (request.formFile) {
      mime_ = curl_mime_init(easy_);
      for (const auto& [name, value] : request.formFields) {
        curl_mimepart* part = curl_mime_addpart(mime_);
        curl_mime_name(part, name.c_str());
        curl_mime_data(part, value.data(), value.size());
      }
      const FormFile& file = *request.formFile;
      curl_mimepart* part = curl_mime_addpart(mime_);
      curl_mime_name(part, file.field.c_str());
      curl_mime_filename(part, file.fileName.c_str());
      curl_mime_type(part, file.mimeType.c_str());
      curl_mime_data(part, file.data.data(), file.data.size());
      curl_easy_setopt(easy_, CURLOPT_MIMEPOST, mime_);
    } else {
      curl_easy_setopt(easy_, CURLOPT_POST, 1L);
      curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body_.size()));
      curl_easy_setopt(easy_, CURLOPT_POSTFIELDS, body_.data());
    }
    curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &Exchange::on_body);
    curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
  }
  ~Exchange() override {
    curl_easy_cleanup(easy_);
    curl_slist_free_all(headers_);
    curl_mime_free(mime_);
  }

  CURL* easy() const override { return easy_; }

  void finish(CURLcode result) override {
    PostReply reply;
    if (result == CURLE_OK) {
      long status = 0;
      curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
      reply.status = int(status);
      reply.body = std::move(received_);
      box_->deliver(std::move(reply), std::nullopt);
    } else if (result == CURLE_OPERATION_TIMEDOUT) {
      box_->deliver(std::move(reply), kTimeoutText);
    } else {
      box_->deliver(std::move(reply), kConnectionText);
    }
  }

  void abandon() override {}

 private:
  // A nonzero return makes libcurl end the transfer, so a cancel is noticed even while no data
  // arrives.
  static int on_progress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<Exchange*>(self)->box_->cancel.load() ? 1 : 0;
  }
  static size_t on_body(char* data, size_t size, size_t count, void* self) {
    auto* exchange = static_cast<Exchange*>(self);
    if (exchange->box_->cancel.load()) return 0;
    exchange->received_.append(data, size * count);
    return size * count;
  }

  CURL* easy_;
  std::shared_ptr<Mailbox> box_;
  curl_slist* headers_ = nullptr;
  curl_mime* mime_ = nullptr;
  std::string body_;
  std::string received_;
};

// Stops the wake-up and the transfer when the waiting coroutine goes away, however it leaves.
struct WaitGuard {
  std::shared_ptr<Mailbox> box;
  ~WaitGuard() {
    std::lock_guard lock(box->mutex);
    box->wake = nullptr;
    if (!box->done) box->cancel = true;
  }
};

}  // namespace

asio::awaitable<PostReply> post(PostRequest request, std::shared_ptr<AbortSignal> abort) {
  throwIfAborted(*abort);
  auto executor = co_await asio::this_coro::executor;
  auto box = std::make_shared<Mailbox>();
  auto timer = std::make_shared<asio::steady_timer>(executor);
  // This expiry is never reached in practice, so it takes a cancel to end the wait.
  timer->expires_at(asio::steady_timer::time_point::max());
  WaitGuard guard{box};
  {
    std::lock_guard lock(box->mutex);
    std::weak_ptr<asio::steady_timer> weak = timer;
    // The network thread must not touch the timer directly, so the cancel is posted to the
    // coroutine's executor. The weak pointer makes a late wake-up harmless.
    box->wake = [executor, weak] {
      asio::post(executor, [weak] {
        if (auto t = weak.lock()) t->cancel();
      });
    };
  }
  const int abortId = abort->onAbort([timer] { timer->cancel(); });
  net::Transfers::shared().submit(std::make_unique<Exchange>(request, box));

  for (;;) {
    {
      // The result is checked before each wait. On a single-threaded executor, a delivery just
      // after this check is not lost, since its posted cancel runs once the coroutine has
      // suspended.
      std::lock_guard lock(box->mutex);
      if (box->done) break;
    }
    if (abort->aborted()) break;
    std::error_code ec;
    co_await timer->async_wait(asio::redirect_error(asio::use_awaitable, ec));
  }
  abort->remove(abortId);
  std::lock_guard lock(box->mutex);
  box->wake = nullptr;
  // A reply that is already in wins over an abort; without one, the loop ended because of the
  // abort.
  if (!box->done) {
    box->cancel = true;
    throw Aborted();
  }
  if (box->failure) throw ApiError(0, *box->failure);
  co_return std::move(box->reply);
}

}  // namespace brivel::assistant
