#include "net/raw_fetch.hpp"

#include <curl/curl.h>
#include <asio/any_io_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

#include <climits>
#include <exception>
#include <memory>

#include "net/answer_headers.hpp"
#include "net/ascii.hpp"
#include "net/text_decoding.hpp"
#include "net/transfers.hpp"
#include "net/url.hpp"

namespace brivel::net {
namespace {

using json = nlohmann::json;

constexpr long kDefaultRedirectLimit = 10;

std::string with_address(std::string_view kind, std::string_view url) {
  if (url.empty()) return std::string(kind);
  return std::string(kind) + " for url (" + std::string(url) + ")";
}

constexpr bool is_token_char(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(char(c)) != std::string_view::npos;
}

bool valid_header_name(std::string_view name) {
  if (name.empty()) return false;
  for (unsigned char c : name) {
    if (!is_token_char(c)) return false;
  }
  return true;
}

// Any byte but control characters (tab aside) and DEL; bytes above 0x7F pass as they are.
bool valid_header_value(std::string_view value) {
  for (unsigned char c : value) {
    if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
  }
  return true;
}

bool has_header(const HeaderPairs& headers, std::string_view name) {
  for (const auto& [key, value] : headers) {
    if (iequals(key, name)) return true;
  }
  return false;
}

// How the finished transfer reports back to the coroutine that started it.
class Completion {
 public:
  virtual ~Completion() = default;
  virtual void complete(std::exception_ptr error, RawFetchResponse response) = 0;
};

template <typename Handler>
class HandlerCompletion final : public Completion {
 public:
  explicit HandlerCompletion(Handler handler)
      : work_(asio::make_work_guard(handler)), handler_(std::move(handler)) {}

  // Called on the network thread: hand the result to the caller's executor. The work guard
  // travels with the result and is released on the caller's thread once the handler has run:
  // released here, it could outlive the caller's io_context, which may end as soon as the
  // handler has resumed it.
  void complete(std::exception_ptr error, RawFetchResponse response) override {
    auto executor = work_.get_executor();
    asio::post(executor, [work = std::move(work_), handler = std::move(handler_), error,
                          response = std::move(response)]() mutable {
      std::move(handler)(error, std::move(response));
    });
  }

 private:
  asio::executor_work_guard<asio::associated_executor_t<Handler>> work_;
  Handler handler_;
};

// One call: the easy handle with its options, and the answer as libcurl delivers it.
class Exchange final : public Transfer {
 public:
  Exchange() : easy_(curl_easy_init()) {
    if (easy_ == nullptr) throw FetchError("builder error");
  }
  ~Exchange() override {
    curl_easy_cleanup(easy_);
    curl_slist_free_all(headers_);
  }

  void configure(const RawFetchRequest& request, const std::string& url);
  void set_completion(std::unique_ptr<Completion> completion) {
    completion_ = std::move(completion);
  }

  CURL* easy() const override { return easy_; }
  void finish(CURLcode result) override;
  void abandon() override {
    // Deliberately leaked: destroying a pending coroutine handler would post to an executor that
    // may no longer exist at exit.
    (void)completion_.release();
  }

 private:
  static size_t on_header(char* data, size_t size, size_t count, void* self);
  static size_t on_body(char* data, size_t size, size_t count, void* self);
  void add_header_line(std::string_view line);
  RawFetchResponse answer();
  std::string failure_text(CURLcode result);

  CURL* easy_;
  curl_slist* headers_ = nullptr;
  std::string request_body_;
  std::unique_ptr<Completion> completion_;
  AnswerHeaders answer_headers_;
  std::string body_;
  std::size_t max_body_bytes_ = 0;
  bool body_too_large_ = false;
  char error_[CURL_ERROR_SIZE] = {};
};

void Exchange::configure(const RawFetchRequest& request, const std::string& url) {
  curl_easy_setopt(easy_, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy_, CURLOPT_PRIVATE, this);
  curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, error_);
  curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy_, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");

  // Every call is a client of its own: its own connection, closed afterwards.
  curl_easy_setopt(easy_, CURLOPT_FRESH_CONNECT, 1L);
  curl_easy_setopt(easy_, CURLOPT_FORBID_REUSE, 1L);
  curl_easy_setopt(easy_, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_2TLS));
  // No time limit: libcurl would otherwise give up connecting after 300 s.
  curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS, long(INT_MAX));
  // But a dead peer must not hold the call (and the session queue behind it) for ever: TCP
  // keep-alive notices a vanished host, the low-speed rule a server that stopped sending.
  curl_easy_setopt(easy_, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(easy_, CURLOPT_TCP_KEEPIDLE, 30L);
  curl_easy_setopt(easy_, CURLOPT_TCP_KEEPINTVL, 15L);
  curl_easy_setopt(easy_, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(easy_, CURLOPT_LOW_SPEED_TIME, transfer_limits().stall_seconds);
  max_body_bytes_ = transfer_limits().max_body_bytes;
  // Bodies are returned as they came: no accept-encoding, no decompression.
  curl_easy_setopt(easy_, CURLOPT_HTTP_CONTENT_DECODING, 0L);
  curl_easy_setopt(easy_, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);

  const long limit =
      request.maxRedirections ? long(*request.maxRedirections) : kDefaultRedirectLimit;
  curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, limit > 0 ? 1L : 0L);
  curl_easy_setopt(easy_, CURLOPT_MAXREDIRS, limit);
  // 301, 302 and 303 continue as GET without body; 307 and 308 repeat method and body.
  curl_easy_setopt(easy_, CURLOPT_POSTREDIR, 0L);

  const HeaderPairs given = request.headers.value_or(HeaderPairs{});
  for (const auto& [name, value] : given) {
    if (!valid_header_name(name) || !valid_header_value(value)) {
      throw FetchError(with_address("builder error", url));
    }
    // "name;" is libcurl's way to send a header with an empty value.
    const std::string line = to_lower_ascii(name) + (value.empty() ? ";" : ": " + value);
    headers_ = curl_slist_append(headers_, line.c_str());
  }
  if (!has_header(given, "accept")) headers_ = curl_slist_append(headers_, "accept: */*");
  // libcurl would add these on its own for a body; this client sends only what it was given.
  if (!has_header(given, "content-type")) headers_ = curl_slist_append(headers_, "Content-Type:");
  if (!has_header(given, "expect")) headers_ = curl_slist_append(headers_, "Expect:");
  curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headers_);

  const bool post = request.method == "POST";
  if (post || request.body) {
    request_body_ = request.body.value_or("");
    curl_easy_setopt(easy_, CURLOPT_POST, 1L);
    curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request_body_.size()));
    curl_easy_setopt(easy_, CURLOPT_POSTFIELDS, request_body_.data());
    // A GET that carries a body: libcurl sends the body, the request line still says GET.
    if (!post) curl_easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, "GET");
  }

  curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &Exchange::on_header);
  curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &Exchange::on_body);
  curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
}

size_t Exchange::on_header(char* data, size_t size, size_t count, void* self) {
  auto* exchange = static_cast<Exchange*>(self);
  std::string_view line(data, size * count);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  exchange->add_header_line(line);
  return size * count;
}

void Exchange::add_header_line(std::string_view line) {
  // A status line starts a new answer (an interim 1xx or the next redirect hop): what came
  // before belongs to an answer the caller never sees.
  if (line.starts_with("HTTP/")) body_.clear();
  long hop = 0;
  curl_easy_getinfo(easy_, CURLINFO_REDIRECT_COUNT, &hop);
  answer_headers_.add_line(line, hop);
}

size_t Exchange::on_body(char* data, size_t size, size_t count, void* self) {
  auto* exchange = static_cast<Exchange*>(self);
  if (exchange->body_.size() + size * count > exchange->max_body_bytes_) {
    exchange->body_too_large_ = true;
    return 0;  // libcurl ends the transfer with a write error
  }
  exchange->body_.append(data, size * count);
  return size * count;
}

RawFetchResponse Exchange::answer() {
  RawFetchResponse response;
  long status = 0;
  curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
  response.status = int(status);
  response.headers = answer_headers_.grouped();
  const HeaderList list(response.headers);
  const auto content_type = list.get("content-type");
  response.body = decode_body(
      body_, content_type ? std::optional<std::string_view>(*content_type) : std::nullopt);
  return response;
}

std::string Exchange::failure_text(CURLcode result) {
  const char* effective = nullptr;
  curl_easy_getinfo(easy_, CURLINFO_EFFECTIVE_URL, &effective);
  const std::string_view url = effective ? effective : "";
  long hops = 0;
  curl_easy_getinfo(easy_, CURLINFO_REDIRECT_COUNT, &hops);
  if (body_too_large_) {
    return with_address("answer body over " + std::to_string(max_body_bytes_) + " bytes", url);
  }
  switch (result) {
    case CURLE_TOO_MANY_REDIRECTS:
      return with_address("error following redirect", url);
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
      // Only a redirect can bring an address that was not checked up front.
      return with_address(hops > 0 ? "error following redirect" : "builder error", url);
    default:
      break;
  }
  // Lost after the final answer's header block: the body could not be read.
  if (answer_headers_.complete_at(hops)) return with_address("error decoding response body", url);
  return with_address("error sending request", url);
}

void Exchange::finish(CURLcode result) {
  std::exception_ptr error;
  RawFetchResponse response;
  try {
    if (result == CURLE_OK) {
      response = answer();
    } else if (body_too_large_) {
      error = std::make_exception_ptr(AnswerTooLargeError(failure_text(result)));
    } else {
      error = std::make_exception_ptr(FetchError(failure_text(result)));
    }
  } catch (const std::exception& e) {
    error = std::make_exception_ptr(FetchError(e.what()));
  }
  if (completion_) completion_->complete(error, std::move(response));
  completion_.reset();
}

}  // namespace

TransferLimits& transfer_limits() {
  static TransferLimits limits;
  return limits;
}

namespace {

std::unique_ptr<Exchange> prepare(const RawFetchRequest& request) {
  const auto url = normalize_url(request.url);
  if (!url) throw FetchError("builder error");
  if (!url->starts_with("http://") && !url->starts_with("https://")) {
    throw FetchError(with_address("builder error", *url));
  }
  auto exchange = std::make_unique<Exchange>();
  exchange->configure(request, *url);
  return exchange;
}

std::optional<std::string> optional_text(const json& j, const char* key) {
  const auto it = j.find(key);
  if (it == j.end() || it->is_null()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

asio::awaitable<RawFetchResponse> raw_fetch(RawFetchRequest request) {
  std::unique_ptr<Exchange> exchange = prepare(request);
  co_return co_await asio::async_initiate<const asio::use_awaitable_t<>,
                                          void(std::exception_ptr, RawFetchResponse)>(
      [](auto handler, std::unique_ptr<Exchange> exchange) {
        exchange->set_completion(
            std::make_unique<HandlerCompletion<decltype(handler)>>(std::move(handler)));
        Transfers::shared().submit(std::move(exchange));
      },
      asio::use_awaitable, std::move(exchange));
}

void to_json(json& j, const RawFetchRequest& request) {
  j = json{{"url", request.url}};
  if (request.method) j["method"] = *request.method;
  if (request.headers) {
    json pairs = json::array();
    for (const auto& [name, value] : *request.headers) pairs.push_back({name, value});
    j["headers"] = std::move(pairs);
  }
  if (request.body) j["body"] = *request.body;
  if (request.maxRedirections) j["maxRedirections"] = *request.maxRedirections;
}

void from_json(const json& j, RawFetchRequest& request) {
  request = RawFetchRequest{};
  request.url = j.at("url").get<std::string>();
  request.method = optional_text(j, "method");
  request.body = optional_text(j, "body");
  if (const auto it = j.find("headers"); it != j.end() && !it->is_null()) {
    HeaderPairs pairs;
    for (const json& pair : it->get_ref<const json::array_t&>()) {
      if (!pair.is_array() || pair.size() != 2) {
        throw std::invalid_argument("a header must be a [name, value] pair");
      }
      pairs.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
    }
    request.headers = std::move(pairs);
  }
  if (const auto it = j.find("maxRedirections"); it != j.end() && !it->is_null()) {
    request.maxRedirections = it->get<std::uint32_t>();
  }
}

void to_json(json& j, const RawFetchResponse& response) {
  json pairs = json::array();
  for (const auto& [name, value] : response.headers) pairs.push_back({name, value});
  j = json{{"status", response.status}, {"headers", std::move(pairs)}, {"body", response.body}};
}

void from_json(const json& j, RawFetchResponse& response) {
  response.status = j.at("status").get<int>();
  response.headers.clear();
  for (const json& pair : j.at("headers")) {
    response.headers.emplace_back(pair.at(0).get<std::string>(), pair.at(1).get<std::string>());
  }
  response.body = j.at("body").get<std::string>();
}

}  // namespace brivel::net
