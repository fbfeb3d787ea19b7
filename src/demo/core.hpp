// Everything the demo instance does, without the HTTP server around it: the session table, the
// pages, the framing of function calls and the sign-in. DemoInstance feeds it the requests that
// cpp-httplib receives; tests may drive it directly.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "demo/accounts.hpp"
#include "demo/instance.hpp"
#include "demo/server_keys.hpp"
#include "pronote/session.hpp"

namespace brivel::demo {

// One HTTP answer of the instance.
struct HttpReply {
  int status = 200;
  std::string content_type = "text/html; charset=utf-8";
  std::string body;
  // Location header of a redirect.
  std::string location;
  // Set-Cookie header, when the answer opens a portal session.
  std::string set_cookie;
};

using QueryParams = std::map<std::string, std::string>;

class DemoCore {
 public:
  DemoCore(InstanceOptions options, std::shared_ptr<School> school);

  HandlerRegistry& registry() { return registry_; }
  School* school() { return school_.get(); }
  const ServiceConstants& constants() const { return constants_; }
  const std::vector<VariantMount>& mounts() const { return mounts_; }
  const VariantMount* find_mount(std::string_view prefix) const;

  // `origin` is "http://127.0.0.1:<port>", used to build absolute links.
  HttpReply teacher_page(const VariantMount& mount, std::string_view page, const QueryParams& query,
                         std::string_view cookie_header, const std::string& origin);
  HttpReply info_mobile_app(const VariantMount& mount, const std::string& origin);
  HttpReply function_call(const VariantMount& mount, std::string_view kind,
                          std::string_view session, std::string_view order, std::string_view body);
  // A file link of a signed-in session: "FichiersExternes/<key>/<name>?Session=<id>".
  HttpReply external_file(const VariantMount& mount, std::string_view key, std::string_view name,
                          const QueryParams& query);
  // The demo ENT portal: its login form and the form's submission.
  HttpReply ent_login_form(const QueryParams& query);
  HttpReply ent_login_submit(const QueryParams& form, const std::string& origin);

  // The login token the instance issues to an account for a device.
  std::string login_token(std::string_view username, std::string_view device_uuid) const;

  // ENT tickets handed out and not yet used or expired.
  std::size_t pending_ent_tickets();

  // The federated path of the demo ENT (ent_portal.cpp): a profile choice with one hidden form
  // per profile, the identity provider's login form, which opens a portal session (a cookie),
  // a relay page that posts the assertion back by itself, and the assertion's consumer, which
  // hands out the ticket. With a live portal session the choice page relays at once.
  HttpReply ent_choice(const QueryParams& query, std::string_view cookie_header,
                       const std::string& origin);
  HttpReply ent_idp_login(const QueryParams& form);
  HttpReply ent_idp_submit(const QueryParams& form, const std::string& origin);
  HttpReply ent_assertion(const QueryParams& form, const std::string& origin);
  // Password sign-ins the identity provider accepted: a portal session spares the next one.
  std::size_t ent_password_sign_ins();

 private:
  struct LoginState {
    const DemoAccount* account = nullptr;
    std::string key;        // key bytes of the challenge
    std::string challenge;  // the challenge's plain text
    std::string device_uuid;
    bool wants_token = false;
    bool by_token = false;          // the secret was a login token
    bool pending_security = false;  // the double-authentication step is awaited
    std::string new_key;            // session key given by the authentication answer
  };
  struct SessionRecord {
    ServerSession session;
    std::string prefix;
    bool mobile_app = false;  // page read with the appliMobile=1 cookie
    // ENT sign-in opened by this page: login name (e), secret (f) and the account behind them.
    std::string ent_login;
    std::string ent_secret;
    const DemoAccount* ent_account = nullptr;
    LoginState login;
    int requests = 0;
  };
  // What a built-in function answers: the data member, or a whole raw page.
  struct Answer {
    Answer() = default;
    Answer(nlohmann::json answer_data) : data(std::move(answer_data)) {}
    nlohmann::json data = nlohmann::json::object();
    std::optional<std::string> raw_page;
    bool switch_key = false;
  };

  pronote::SessionInformation framing_info(const SessionRecord& record) const;
  Answer dispatch(SessionRecord& record, const std::string& function, const nlohmann::json& data);
  HttpReply encode_answer(SessionRecord& record, const std::string& function,
                          const nlohmann::json& payload);

  // Sign-in functions (signin.cpp).
  Answer instance_parameters(SessionRecord& record, const nlohmann::json& data);
  Answer identification(SessionRecord& record, const nlohmann::json& data);
  Answer authentication(SessionRecord& record, const nlohmann::json& data);
  Answer double_authentication(SessionRecord& record, const nlohmann::json& data);
  Answer user_parameters(SessionRecord& record, const nlohmann::json& data);

  std::mutex mutex_;
  InstanceOptions options_;
  std::vector<VariantMount> mounts_;
  std::shared_ptr<School> school_;
  HandlerRegistry registry_;
  RsaKeyPair rsa_;
  ServiceConstants constants_;
  std::string token_secret_;
  std::map<long long, SessionRecord> sessions_;
  long long next_session_id_;
  // ENT tickets not yet used. A teacher who gives up on the way back from the portal leaves one
  // behind, so they expire and only the latest ones are kept.
  struct EntTicket {
    const DemoAccount* account = nullptr;
    std::chrono::steady_clock::time_point issued;
  };
  // Drops the entries of a ticket-like table that are too old to be used. The caller holds the
  // lock.
  void forget_stale(std::map<std::string, EntTicket>& table,
                    std::chrono::steady_clock::time_point now);
  // Keeps `account` under a new random key (starting with `prefix`) in `table`, dropping the
  // oldest entry when full; returns the key. The caller holds the lock.
  std::string remember_ent(std::map<std::string, EntTicket>& table, const char* prefix,
                           const DemoAccount* account);
  static HttpReply ticket_redirect(const std::string& service, const std::string& ticket);
  std::chrono::steady_clock::time_point now() const;
  std::map<std::string, EntTicket> ent_tickets_;
  // Portal sessions (cookie value -> account) and assertions on their way back to the portal.
  std::map<std::string, EntTicket> ent_portal_sessions_;
  std::map<std::string, EntTicket> ent_assertions_;
  std::size_t ent_password_sign_ins_ = 0;
  // Devices that went through the double-authentication step: account name -> device identifiers
  // and device names.
  std::map<std::string, std::set<std::string>> known_devices_;
  std::map<std::string, std::set<std::string>> known_device_names_;
};

// Pages and texts of the instance (pages.cpp).
std::string teacher_page_html(const Version& version, const nlohmann::json& start);
std::string expired_page_html();
std::string rate_limited_page_html();
std::string unavailable_page_html();
// The page of a mount that cannot open a session, with the version mark and without start object.
std::string page_fault_html(const Version& version, PageFault fault);
// The demo ENT's pages: its login form (posted to `action`), the profile choice, the page of the
// profile that has no teacher space, and the relay page that posts an assertion back by itself.
std::string ent_login_page_html(const std::string& service, bool failed,
                                const std::string& action = "/ent/cas/login");
std::string ent_choice_page_html(const std::string& service);
std::string ent_student_page_html(const std::string& service);
std::string ent_relay_page_html(const std::string& assertion, const std::string& relay_state);
std::string url_encode(std::string_view text);
std::string version_text(const Version& version);

// Answers the instance gives without a school (defaults.cpp).
nlohmann::json default_general(const Version& version);
nlohmann::json default_user_parameters();

}  // namespace brivel::demo
