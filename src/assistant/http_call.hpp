// One POST to the assistant server on the program's network thread, with the calling coroutine
// released at once when its question is aborted.
#pragma once

#include <asio/awaitable.hpp>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "assistant/server_client.hpp"

namespace brivel::assistant {

struct FormFile {
  std::string field;
  std::string fileName;
  std::string mimeType;
  std::string data;
};

struct PostRequest {
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  // A JSON (or other) body, or a multipart form of text fields and one file.
  std::string body;
  std::vector<std::pair<std::string, std::string>> formFields;
  std::optional<FormFile> formFile;
  std::chrono::milliseconds connectTimeout{10'000};
  std::chrono::milliseconds totalTimeout{90'000};
};

struct PostReply {
  int status = 0;
  std::string body;
};

// Redirects are returned as they came. A network failure or time-out throws ApiError (status 0,
// French text); an abort throws Aborted.
asio::awaitable<PostReply> post(PostRequest request, std::shared_ptr<AbortSignal> abort);

}  // namespace brivel::assistant
