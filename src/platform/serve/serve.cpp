/*
 * Answers a browser's HTTP requests on the loopback address: interface files, command calls that
 * block until the core replies, and long-lived event streams. A request first passes the host,
 * origin and token checks, then goes to its route. Host events are queued per stream by the
 * subscriber and written out by the server thread that holds that stream. One mutex guards the set
 * of open streams together with the start and stop flags, which lets stop() run before, during or
 * after listen(). bind() has to come first, because the checks and the page address both use the
 * bound port.
 */
#include "platform/serve/serve.hpp"

#include <httplib.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <future>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include "host/log.hpp"
#include "loopback/bounded_server.hpp"
#include "platform/bridge.hpp"
#include "platform/platform.hpp"

namespace brivel::platform {

namespace {

constexpr char kLoopback[] = "127.0.0.1";
// An idle event stream sends a comment this often.
constexpr auto kKeepAlive = std::chrono::seconds(15);
// How often a waiting event stream checks that its client is still there.
constexpr auto kPeerCheck = std::chrono::seconds(1);

// Events waiting to be written to one open event stream.
struct EventStream {
  // Guards chunks and closed, which the host's event callback and stop() change while the server
  // thread reads them.
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::string> chunks;
  bool closed = false;
  // Set in handle_events before the response starts, and read again when the response ends to
  // unsubscribe.
  int subscription = 0;

  void push(std::string chunk) {
    {
      std::lock_guard lock(mutex);
      chunks.push_back(std::move(chunk));
    }
    // Notified after the lock is released, so the woken thread does not run straight into a held
    // mutex. One waiter is enough: only the content provider waits here.
    wake.notify_one();
  }
  void close() {
    {
      std::lock_guard lock(mutex);
      // Never reset. Once it is set, the content provider ends the stream and drops the chunks
      // still queued.
      closed = true;
    }
    wake.notify_all();
  }
};

// Builds one server-sent event. Name "tick" with payload {"n":1} gives `data:
// {"name":"tick","payload":{"n":1}}` and a blank line, which is what ends an event for the
// browser.
std::string event_chunk(const std::string& name, const json& payload) {
  json event{{"name", name}, {"payload", payload}};
  // dump() escapes line breaks inside strings, so one event is always one data line.
  return "data: " + event.dump(-1, ' ', false, json::error_handler_t::replace) + "\n\n";
}

void send_json(httplib::Response& res, int status, const json& body) {
  res.status = status;
  // The replace handler turns invalid UTF-8 into U+FFFD; the default handler would throw while the
  // answer is being written.
  res.set_content(body.dump(-1, ' ', false, json::error_handler_t::replace), "application/json");
}

}  // namespace

std::string random_token() {
  unsigned char bytes[32];
  // Throws rather than going on with unfilled bytes, which would give a predictable token.
  if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("no secure random source");
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  token.reserve(2 * sizeof bytes);
  for (unsigned char b : bytes) {
    // High half first, so byte 0xAF becomes "af" and the 32 bytes become 64 characters.
    token += kHex[b >> 4];
    token += kHex[b & 0xf];
  }
  return token;
}

struct ServeServer::Impl {
  host::Host& host;
  std::string token;
  std::uint16_t port = 0;
  loopback::BoundedServer server;
  std::mutex streams_mutex;
  std::set<std::shared_ptr<EventStream>> streams;
  // Set by stop() and never cleared. From then on new event streams are refused and listen()
  // returns without serving.
  bool stopping = false;
  // listen() is between its start and its return; guarded by streams_mutex.
  bool listening = false;
  // Guarded by streams_mutex like the two flags above; it keeps the server's own stop() to a
  // single call while stop() loops.
  bool stop_sent = false;
  std::condition_variable listen_changed;
  std::atomic<bool> ready_reported{false};
  // Gives the handlers access to on_ready. The pointer stays valid because ServeServer cannot be
  // copied and owns this object.
  ServeServer* owner = nullptr;

  Impl(host::Host& h, std::string t) : host(h), token(std::move(t)) {}

  bool allowed_peer(const httplib::Request& req) const {
    const std::string authority = std::string(kLoopback) + ":" + std::to_string(port);
    if (req.get_header_value("Host") != authority) return false;
    if (req.has_header("Origin") && req.get_header_value("Origin") != "http://" + authority) {
      return false;
    }
    return true;
  }

  bool authorized(const httplib::Request& req) const {
    static constexpr std::string_view kScheme = "Bearer ";
    const std::string value = req.get_header_value("Authorization");
    // The lengths must match before the comparison below, which reads token.size() bytes from both
    // sides. With a 64-character token the header value has to be 71 characters.
    if (value.size() != kScheme.size() + token.size() || !value.starts_with(kScheme)) return false;
    // Takes the same time wherever the first difference is, so response times do not reveal how
    // much of a guess was right.
    return CRYPTO_memcmp(value.data() + kScheme.size(), token.data(), token.size()) == 0;
  }

  static void forbid(httplib::Response& res) {
    res.status = 403;
    res.body.clear();
  }

  void handle_invoke(const httplib::Request& req, httplib::Response& res) {
    PageCall call;
    try {
      call = parse_call(json::parse(req.body));
    } catch (const std::exception& e) {
      send_json(res, 400, {{"ok", false}, {"error", std::string("Invalid call: ") + e.what()}});
      return;
    }
    // The reply callback refers to this local promise. That holds because get() below keeps the
    // function alive until the reply arrives. The callback must run exactly once: a second
    // set_value would throw, and no call at all would block this server thread for good.
    std::promise<std::pair<bool, json>> outcome;
    auto result = outcome.get_future();
    host.core.invoke(host.commands, std::string(host::kMainWindow), call.command,
                     std::move(call.args), [&outcome](bool ok, json value) {
                       outcome.set_value({ok, std::move(value)});
                     });
    auto [ok, value] = result.get();
    // A command that fails still answers 200 with "ok": false; status 400 is kept for bodies that
    // are not a valid call.
    send_json(res, 200,
              ok ? json{{"ok", true}, {"result", std::move(value)}}
                 : json{{"ok", false}, {"error", std::move(value)}});
  }

  void handle_events(httplib::Response& res) {
    auto stream = std::make_shared<EventStream>();
    {
      std::lock_guard lock(streams_mutex);
      // Checked under the same lock as the insertion, so two clients cannot both take the last
      // place, and a stream is either refused here or seen by stop().
      if (stopping || streams.size() >= ServeServer::kMaxEventStreams) {
        res.status = 503;
        return;
      }
      streams.insert(stream);
    }
    // Subscribed before the headers go out: a client that has the response sees every later
    // event.
    stream->subscription = host.events.subscribe(
        [weak = std::weak_ptr(stream)](const std::string& name, const json& payload) {
          // The subscription holds only a weak reference, so an event that arrives after the
          // stream is gone is dropped.
          if (auto s = weak.lock()) s->push(event_chunk(name, payload));
        });
    // Gives the provider something to send at once instead of after the first event or keep-alive.
    stream->push(": connected\n\n");
    res.set_header("Cache-Control", "no-store");
    res.set_chunked_content_provider(
        "text/event-stream",
        [stream](std::size_t, httplib::DataSink& sink) {
          std::string out;
          const auto keep_alive_at = std::chrono::steady_clock::now() + kKeepAlive;
          {
            std::unique_lock lock(stream->mutex);
            // Short waits, so that a client that went away is noticed within seconds.
            while (!stream->wake.wait_for(lock, kPeerCheck, [&] {
              return stream->closed || !stream->chunks.empty();
            })) {
              // Reached about once a second without events. After 15 seconds the loop ends with an
              // empty queue, and the keep-alive comment is sent.
              if (std::chrono::steady_clock::now() >= keep_alive_at) break;
              // The client check runs without the lock, so push() and close() are not held up by
              // it.
              lock.unlock();
              const bool present = sink.is_writable();
              lock.lock();
              if (!present) return false;
            }
            if (stream->closed) return false;
            if (stream->chunks.empty()) out = ": keep-alive\n\n";
            // Everything queued goes out in one write, in the order the events arrived.
            while (!stream->chunks.empty()) {
              out += stream->chunks.front();
              stream->chunks.pop_front();
            }
          }
          return sink.write(out.data(), out.size());
        },
        [this, stream](bool) {
          // Runs when the response ends, for whatever reason. Unsubscribing happens before
          // streams_mutex is taken, so the two locks are not nested.
          host.events.unsubscribe(stream->subscription);
          std::lock_guard lock(streams_mutex);
          streams.erase(stream);
        });
  }

  void handle_ready(httplib::Response& res) {
    interface_ready(host, host::kMainWindow, ready_reported);
    res.status = 204;
    if (owner->on_ready) owner->on_ready();
  }

  void handle_file(const httplib::Request& req, httplib::Response& res) {
    // An /__ipc/ path that matched no route gets 404 here and is not looked up as an asset.
    auto asset = req.path.starts_with("/__ipc/") ? std::nullopt : find_asset(host, req.path);
    if (!asset) {
      res.status = 404;
      return;
    }
    for (const auto& [name, value] : asset->headers) res.set_header(name, value);
    res.set_content(std::move(asset->body), asset->media_type);
  }

  void routes() {
    server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
      // Interface files need no token, because the page receives it in the URL fragment, which
      // browsers do not send to the server. The bridge paths need both checks.
      bool ok = allowed_peer(req) && (!req.path.starts_with("/__ipc/") || authorized(req));
      if (ok) return httplib::Server::HandlerResponse::Unhandled;
      forbid(res);
      return httplib::Server::HandlerResponse::Handled;
    });
    server.Post("/__ipc/invoke", [this](const httplib::Request& req, httplib::Response& res) {
      handle_invoke(req, res);
    });
    server.Get("/__ipc/events",
               [this](const httplib::Request&, httplib::Response& res) { handle_events(res); });
    server.Post("/__ipc/ready",
                [this](const httplib::Request&, httplib::Response& res) { handle_ready(res); });
    // Matches every path, so it has to be registered last: httplib takes the first matching route.
    server.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
      handle_file(req, res);
    });
  }
};

ServeServer::ServeServer(host::Host& host, std::string token)
    : impl_(std::make_unique<Impl>(host, std::move(token))) {
  impl_->owner = this;
  impl_->routes();
}

ServeServer::~ServeServer() {
  stop();
}

std::uint16_t ServeServer::bind(std::uint16_t port) {
  // bind_to_any_port returns a negative number on failure. max() turns that into 0, which counts
  // as not bound.
  bool bound = port == 0 ? (impl_->port = static_cast<std::uint16_t>(
                                std::max(0, impl_->server.bind_to_any_port(kLoopback)))) != 0
                         : impl_->server.bind_to_port(kLoopback, (impl_->port = port));
  if (!bound) {
    throw std::runtime_error("cannot listen on 127.0.0.1" +
                             (port ? ":" + std::to_string(port) : std::string()));
  }
  return impl_->port;
}

std::uint16_t ServeServer::port() const {
  return impl_->port;
}
const std::string& ServeServer::token() const {
  return impl_->token;
}

std::string ServeServer::url() const {
  return "http://127.0.0.1:" + std::to_string(impl_->port) + "/#token=" + impl_->token;
}

bool ServeServer::listen() {
  {
    std::lock_guard lock(impl_->streams_mutex);
    // This test and the setting of listening share one lock. Either stop() sees listening set and
    // waits, or listen() sees stopping set and never starts.
    if (impl_->stopping) return true;  // stopped before it began: nothing left to serve
    impl_->listening = true;
  }
  const bool served = impl_->server.listen_after_bind();
  {
    std::lock_guard lock(impl_->streams_mutex);
    impl_->listening = false;
  }
  impl_->listen_changed.notify_all();
  return served;
}

void ServeServer::stop() {
  std::set<std::shared_ptr<EventStream>> open;
  {
    std::lock_guard lock(impl_->streams_mutex);
    impl_->stopping = true;
    // A copy, so that the streams are closed without holding streams_mutex, and each stays alive
    // even if its response ends meanwhile.
    open = impl_->streams;
  }
  for (const auto& stream : open) stream->close();
  // httplib ignores stop() until its accept loop runs, so a stop that comes just after listen()
  // began waits for the loop to start, stops it once, and returns when listen() has returned.
  std::unique_lock lock(impl_->streams_mutex);
  while (impl_->listening) {
    if (!impl_->stop_sent && impl_->server.is_running()) {
      impl_->stop_sent = true;
      // Released during the call, because listen() and the ending event streams need this mutex
      // before they can finish.
      lock.unlock();
      impl_->server.stop();
      lock.lock();
      continue;
    }
    impl_->listen_changed.wait_for(lock, std::chrono::milliseconds(2));
  }
}

int run_serve(host::Host& host, const RunOptions& options) {
  ServeServer server(host);
  try {
    server.bind(options.port);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "brivel: %s\n", e.what());
    return 1;
  }
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  // Only raises a flag, since on_ready runs on a server thread, where calling stop() would wait
  // for that same thread.
  auto finish = [&] {
    {
      std::lock_guard lock(mutex);
      finished = true;
    }
    done.notify_all();
  };
  if (options.exit_after_load) server.on_ready = finish;

  std::atomic<bool> served{true};
  std::thread listener([&] {
    served = server.listen();
    finish();
  });
  // Flushed at once, because a program reading the address through a pipe would otherwise wait on
  // a full buffer.
  std::printf("%s\n", server.url().c_str());
  std::fflush(stdout);
  host::log_info("[Serve] listening on 127.0.0.1:" + std::to_string(server.port()));
  {
    std::unique_lock lock(mutex);
    done.wait(lock, [&] { return finished; });
  }
  server.stop();
  // The thread refers to the locals above, so it has to end before they go out of scope.
  listener.join();
  if (!served) {
    std::fprintf(stderr, "brivel: the loopback server stopped unexpectedly\n");
    return 1;
  }
  return 0;
}

}  // namespace brivel::platform
