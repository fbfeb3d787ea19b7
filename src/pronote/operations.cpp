/*
 * Wraps a teacher operation's arguments and tab number under the session's key names, sends them
 * and picks the data out of the answer. It also builds the references requests carry and shifts
 * dates by wall-clock parts.
 */
#include "pronote/operations.hpp"

#include <ctime>

#include "host/log.hpp"

namespace brivel::pronote {

using nlohmann::json;

json operationPayload(const PropertyNames& names, const OperationRequest& request) {
  return json{{names.data, request.data},
              {names.signature, json{{"onglet", tabNumber(request.tab)}}}};
}

asio::awaitable<json> sendOperation(SessionHandle& session, const OperationRequest& request) {
  co_return co_await send(session, request.function,
                          operationPayload(propertyNames(session), request));
}

void warnSkippedItem(std::string_view what, const std::exception& failure) {
  host::log_warning("[Pronote] " + std::string(what) + " item left out: " + failure.what());
}

const json& answerData(const SessionHandle& session, const json& answer) {
  // Static, so the null reference outlives the call; otherwise the result points into `answer`,
  // which must stay alive.
  static const json kNull;
  if (!answer.is_object()) return kNull;
  auto it = answer.find(propertyNames(session).data);
  return it == answer.end() ? kNull : *it;
}

json userResourceRef(const SessionHandle& session) {
  if (!session.userResource) return json::object();
  const UserResource& r = *session.userResource;
  return json{{"G", r.kind}, {"L", r.name}, {"N", r.id}};
}

json periodRef(const Period& period) {
  return json{{"N", period.id}, {"G", period.kind}, {"L", period.name}};
}

namespace {
Date localClock(Date date, int days, int hours, int minutes) {
  std::tm parts = wallClockParts(date);
  // The day may run past the month's end (31 + 1); fromWallClockParts is relied on to carry it
  // over. Working on parts rather than adding 24 hours keeps midnight right across clock changes.
  parts.tm_mday += days;
  parts.tm_hour = hours;
  parts.tm_min = minutes;
  parts.tm_sec = 0;
  return fromWallClockParts(parts);
}
}  // namespace

Date withLocalTime(Date date, int hours, int minutes) {
  return localClock(date, 0, hours, minutes);
}

Date localMidnight(Date date, int days) {
  return localClock(date, days, 0, 0);
}

}  // namespace brivel::pronote
