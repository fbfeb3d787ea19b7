// What every teacher operation shares: a request is a function name, its arguments and the tab it
// belongs to; builders produce it purely so tests can compare payloads, and `sendOperation` frames
// it with the session's key names and sends it.
#pragma once

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "pronote/session.hpp"
#include "pronote/values.hpp"

namespace brivel::pronote {

struct OperationRequest {
  std::string function;
  nlohmann::json data;  // the arguments, sent under the `data` key
  TabLocation tab;
};

// {<data key>: arguments, <signature key>: {onglet: tab}}.
nlohmann::json operationPayload(const PropertyNames& names, const OperationRequest& request);
// Sends the request and returns the whole decoded answer.
asio::awaitable<nlohmann::json> sendOperation(SessionHandle& session,
                                              const OperationRequest& request);
// The answer's member under the session's `data` key (null when absent).
const nlohmann::json& answerData(const SessionHandle& session, const nlohmann::json& answer);

// Decodes each item of `list` with `decode`. An item that cannot be decoded at all (a lesson
// without a readable date) is left out with a warning naming `what`; the rest of the list is
// kept, so one odd item does not blank a page.
void warnSkippedItem(std::string_view what, const std::exception& failure);
template <class T, class Decode>
std::vector<T> decodeEach(const nlohmann::json& list, std::string_view what, Decode&& decode) {
  std::vector<T> out;
  for (const auto& item : list) {
    try {
      out.push_back(decode(item));
    } catch (const std::exception& e) {
      warnSkippedItem(what, e);
    }
  }
  return out;
}

// References in {N, G, L} form as requests expect them.
nlohmann::json userResourceRef(const SessionHandle& session);  // {G, L, N} of the user resource
nlohmann::json periodRef(const Period& period);

// The same local day as `date` at hours:minutes:00 (process time zone).
Date withLocalTime(Date date, int hours, int minutes);
// Local midnight of the day `days` after the day of `date` (0: the same day).
Date localMidnight(Date date, int days = 0);

}  // namespace brivel::pronote
