// raw_fetch against a bare libcurl easy transfer, both doing N sequential GETs of the same small
// page from a loopback server with a fresh connection each time. Prints the median of each and
// their ratio (raw_fetch / bare), which is the figure to watch.
//
//   raw_fetch_bench [N]   (default 300)
#include <curl/curl.h>
#include <httplib.h>

#include <algorithm>
#include <asio.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "net/raw_fetch.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double median_us(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

size_t discard(char*, size_t size, size_t count, void*) {
  return size * count;
}

std::vector<double> bare_curl(const std::string& url, int n) {
  std::vector<double> samples;
  for (int i = 0; i < n; ++i) {
    const auto start = Clock::now();
    CURL* easy = curl_easy_init();
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &discard);
    if (curl_easy_perform(easy) != CURLE_OK) std::abort();
    curl_easy_cleanup(easy);
    samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  return samples;
}

std::vector<double> through_raw_fetch(const std::string& url, int n) {
  std::vector<double> samples;
  asio::io_context io;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        for (int i = 0; i < n; ++i) {
          const auto start = Clock::now();
          brivel::net::RawFetchRequest request;
          request.url = url;
          const auto response = co_await brivel::net::raw_fetch(std::move(request));
          if (response.status != 200) std::abort();
          samples.push_back(
              std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        }
      },
      asio::detached);
  io.run();
  return samples;
}

}  // namespace

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::atoi(argv[1]) : 300;
  setenv("NO_PROXY", "*", 1);
  curl_global_init(CURL_GLOBAL_DEFAULT);

  httplib::Server server;
  const std::string page(2048, 'x');
  server.Get("/page", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(page, "text/html; charset=utf-8");
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread listener([&] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/page";

  // Warm both paths (network thread start, DNS-free loopback, page cache).
  through_raw_fetch(url, 10);
  bare_curl(url, 10);

  // Interleave rounds so drift on a shared machine hits both sides alike.
  std::vector<double> ours, bare;
  const int rounds = 5;
  for (int r = 0; r < rounds; ++r) {
    const auto a = through_raw_fetch(url, n / rounds);
    const auto b = bare_curl(url, n / rounds);
    ours.insert(ours.end(), a.begin(), a.end());
    bare.insert(bare.end(), b.begin(), b.end());
  }
  server.stop();
  listener.join();

  const double m_ours = median_us(ours);
  const double m_bare = median_us(bare);
  std::printf("requests per side: %zu\n", ours.size());
  std::printf("raw_fetch median: %.1f us\n", m_ours);
  std::printf("bare libcurl median: %.1f us\n", m_bare);
  std::printf("ratio (raw_fetch / bare): %.3f (target <= 1.2)\n", m_ours / m_bare);
  return 0;
}
