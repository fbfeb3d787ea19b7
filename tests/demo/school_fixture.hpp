// The sample school generated for a fixed day, with every handler registered, and the means to
// call a handler the way the instance does and to decode its answer with the client's decoders.
#pragma once

#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "demo/handlers_common.hpp"
#include "demo/school.hpp"
#include "pronote/operations.hpp"
#include "pronote/session.hpp"
#include "pronote/values.hpp"

namespace brivel::demo::testing {

// The bridge's day key of a school day: yyyy-mm-dd.
inline std::string day_key(Day day) {
  const std::chrono::year_month_day ymd{day};
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
  return text;
}

// Wednesday 10 December 2025, 10:30: mid second trimester, with lessons behind and ahead.
inline SchoolOptions fixed_options(std::uint32_t seed = 4242) {
  SchoolOptions options;
  options.seed = seed;
  options.today = make_day(2025, 12, 10);
  options.now_minutes = 10 * 60 + 30;
  return options;
}

class SchoolHandlers : public ::testing::Test {
 protected:
  SchoolHandlers() : school(fixed_options()) { register_school_handlers(registry, school); }

  // Runs a request as the instance does: arguments through JSON text, the request's tab in the
  // signature. Refusals come out as ServerError.
  nlohmann::json call(const pronote::OperationRequest& request) {
    return call(request.function, request.data, pronote::tabNumber(request.tab));
  }
  nlohmann::json call(const std::string& function, const nlohmann::json& data, int tab) {
    const Handler* handler = registry.find(function);
    if (!handler) throw std::logic_error("no handler for " + function);
    session.signature = {{"onglet", tab}};
    nlohmann::json answer = (*handler)(session, nlohmann::json::parse(data.dump()));
    return nlohmann::json::parse(answer.dump());
  }

  // The teacher as the client sends the user resource.
  nlohmann::json teacher_ref() const {
    return {{"G", school.teacher.kind}, {"L", school.teacher.name}, {"N", school.teacher.id}};
  }
  nlohmann::json group_ref(const std::string& id) const {
    const Group* group = school.find_group(id);
    return {{"N", group->id}, {"G", group->kind}, {"L", group->name}};
  }
  nlohmann::json period_ref(const std::string& id) const {
    const Period* period = school.find_period(id);
    return {{"N", period->id}, {"G", period->kind}, {"L", period->name}};
  }
  // A wall-clock reading of the school as the client's date type.
  pronote::Date client_date(Moment moment) const {
    std::chrono::year_month_day ymd{moment.day};
    return pronote::localDate(static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                              static_cast<unsigned>(ymd.day()), moment.minutes / 60,
                              moment.minutes % 60);
  }
  // The first lesson matching `predicate`, in time order.
  template <typename Predicate>
  const Lesson& lesson_where(Predicate predicate) const {
    for (const auto& lesson : school.lessons) {
      if (predicate(lesson)) return lesson;
    }
    throw std::logic_error("no such lesson in the sample school");
  }
  // A session handle for the decoders that need one (file links, clock).
  std::shared_ptr<pronote::SessionHandle> decoder_session() {
    auto handle = pronote::createSessionHandle(
        io.get_executor(), [](net::FetchRequest) -> asio::awaitable<net::FetchResponse> {
          throw std::logic_error("decoders never fetch");
          co_return net::FetchResponse{};
        });
    handle->information.url = "http://127.0.0.1:1/pronote";
    handle->information.id = 7;
    Moment now = school.now;
    pronote::Date at = client_date(now);
    handle->clock = [at] { return at; };
    return handle;
  }

  asio::io_context io;
  School school;
  HandlerRegistry registry;
  ServerSession session;
};

}  // namespace brivel::demo::testing
