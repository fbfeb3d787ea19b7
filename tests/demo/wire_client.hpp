// A small client of the demo instance built from the shared protocol primitives, for tests that
// need to send what the real client never would: a wrong order number, key or IV, or sign-in
// steps out of order.
#pragma once

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>

#include "demo/instance.hpp"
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

}  // namespace brivel::demo::testing
