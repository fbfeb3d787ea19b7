// A small client of the demo instance built from the shared protocol primitives, for tests that
// need to send what the real client never would: a wrong order number, key or IV, or sign-in
// steps out of order.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

#include "demo/instance.hpp"
#include "demo/school.hpp"
#include "pronote/attendance.hpp"
#include "pronote/framing.hpp"
#include "pronote/session.hpp"

namespace brivel::demo::testing {

// Ways to frame a request wrongly.
struct Tamper {
  int order_offset = 0;    // numbers the request this much above the right number
  bool wrong_key = false;  // encrypts with a key the server never gave
  bool wrong_iv = false;   // zero IV where the session IV is due, and the reverse
  // Sent as the payload in place of the framed one.
  std::optional<std::string> raw_payload;
};

struct SignIn {
  bool challenge_solved = false;  // the challenge decrypted with our key
  nlohmann::json identity;
  nlohmann::json authentication;  // empty when the challenge could not be solved
};

class WireClient {
 public:
  WireClient(const DemoInstance& instance, std::string prefix = "/pronote");

  // Reads the teacher page (path below the prefix, query included) and opens its session.
  void open(const std::string& page = "professeur.html?fd=1&login=true",
            const std::string& cookie = "");
  // Raw text of an answer; the order counter advances as the real client's does.
  std::string post(const std::string& function, const nlohmann::json& payload,
                   const Tamper& tamper = {});
  // Decoded payload; raises the protocol client's errors.
  nlohmann::json call(const std::string& function, const nlohmann::json& payload,
                      const Tamper& tamper = {});
  // data member of the answer.
  nlohmann::json call_data(const std::string& function, const nlohmann::json& data = {});

  // FonctionParametres with our IV under the page's RSA key.
  nlohmann::json instance_parameters();
  // Identification then Authentification; switches to the session key when one is given.
  SignIn sign_in(const std::string& username, const std::string& secret,
                 const std::string& device = "", bool reuse = false, bool ent = false);
  // Page, parameters and sign-in in one go.
  SignIn open_and_sign_in(const std::string& username, const std::string& secret,
                          const std::string& device = "");
  nlohmann::json security_save(const std::optional<std::string>& pin,
                               const std::optional<std::string>& device_name);

  pronote::SessionInformation info;
  pronote::PropertyNames names;
  nlohmann::json start;
  std::string page_text;

 private:
  httplib::Client http_;
  std::string prefix_;
};

// The start object of a teacher page (texts kept as the page gave them).
nlohmann::json parse_start(const std::string& page);

// A teacher's way through the demo ENT portal: teacher page, portal form, form sent, back to the
// teacher page with a ticket.
struct EntVisit {
  std::string portal;       // where the teacher page sent us
  std::string with_ticket;  // where the portal sent us back (empty when it refused)
};
EntVisit visit_portal(const DemoInstance& instance, const std::string& username,
                      const std::string& password);

// The mounts a teacher signs in to directly: every variant but the ENT establishment and the
// pages that cannot open a session.
std::vector<VariantMount> direct_mounts();
// Test name of a mount parameter: the letters and digits of its prefix ("ancienpronote").
std::string mount_test_name(const ::testing::TestParamInfo<VariantMount>& info);

// A roll call of `lesson` marked done that adds one mark of column type `type` for `student`
// over the blocks the sheet gives for the course; a lateness carries its minutes.
pronote::AttendanceSaveRequest roll_call_save(const Lesson& lesson, pronote::Date day,
                                              const pronote::AttendanceSheet& sheet,
                                              const pronote::AttendanceStudent& student, int type,
                                              std::optional<int> late_minutes = std::nullopt);

// Key the shared instance derives its login tokens from: an instance started with the same key
// honours the tokens the shared one issued.
inline constexpr char kSharedTokenSecret[] =
    "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// The demo instance every suite of this executable talks to: the sample school with every teacher
// operation, started on first use and kept until the process ends.
DemoInstance& shared_demo_instance();

}  // namespace brivel::demo::testing
