// The federated path of the demo ENT, as many regional ENTs run it: the teacher picks a profile
// on a page with one hidden form per profile, signs in at the identity provider, which opens a
// portal session (a cookie) and answers a relay page that posts the assertion back by itself;
// the assertion's consumer hands out the ticket that opens the Pronote session. A live portal
// session takes the teacher from the profile choice straight to the relay.
#include <string>

#include "demo/core.hpp"

namespace brivel::demo {

namespace {

constexpr std::string_view kSessionCookie = "brivel_demo_sso";

std::string value_of(const QueryParams& params, const char* name) {
  auto it = params.find(name);
  return it == params.end() ? std::string() : it->second;
}

// The portal session named by the Cookie header, or "".
std::string session_cookie(std::string_view header) {
  const std::string wanted = std::string(kSessionCookie) + "=";
  std::size_t at = 0;
  while ((at = header.find(wanted, at)) != std::string_view::npos) {
    if (at == 0 || header[at - 1] == ' ' || header[at - 1] == ';') {
      const std::size_t begin = at + wanted.size();
      const std::size_t end = header.find(';', begin);
      return std::string(header.substr(begin, end == std::string_view::npos ? end : end - begin));
    }
    at += wanted.size();
  }
  return {};
}

// Only the federated establishment's own teacher page may be sent back to.
bool service_ok(const std::string& service, const std::string& origin) {
  return service.rfind(origin + "/ent-federation/pronote/", 0) == 0;
}

HttpReply page(int status, std::string body) {
  return HttpReply{status, "text/html; charset=utf-8", std::move(body), {}, {}};
}

HttpReply refused(const std::string& message) {
  return page(400, "<!DOCTYPE html>\n<html lang=\"fr\"><head><meta charset=\"utf-8\">"
                   "<title>ENT de demonstration</title></head>\n<body><p>" +
                       message + "</p></body></html>\n");
}

}  // namespace

HttpReply DemoCore::ent_choice(const QueryParams& query, std::string_view cookie_header,
                               const std::string& origin) {
  const std::string service = value_of(query, "service");
  if (!service_ok(service, origin)) return refused("Service inconnu.");
  std::lock_guard lock(mutex_);
  forget_stale(ent_portal_sessions_, now());
  auto session = ent_portal_sessions_.find(session_cookie(cookie_header));
  if (session != ent_portal_sessions_.end()) {
    const std::string assertion =
        remember_ent(ent_assertions_, "SAML-", session->second.account);
    return page(200, ent_relay_page_html(assertion, service));
  }
  return page(200, ent_choice_page_html(service));
}

HttpReply DemoCore::ent_idp_login(const QueryParams& form) {
  const std::string service = value_of(form, "service");
  if (value_of(form, "profil") != "personnel") return page(200, ent_student_page_html(service));
  return page(200, ent_login_page_html(service, false, "/ent/idp/login/valider"));
}

HttpReply DemoCore::ent_idp_submit(const QueryParams& form, const std::string& origin) {
  const std::string service = value_of(form, "service");
  const DemoAccount* account =
      find_ent_account(value_of(form, "username"), value_of(form, "password"));
  if (account == nullptr || !service_ok(service, origin)) {
    return page(401, ent_login_page_html(service, true, "/ent/idp/login/valider"));
  }
  std::lock_guard lock(mutex_);
  ++ent_password_sign_ins_;
  const std::string session = remember_ent(ent_portal_sessions_, "SSO-", account);
  const std::string assertion = remember_ent(ent_assertions_, "SAML-", account);
  HttpReply reply = page(200, ent_relay_page_html(assertion, service));
  reply.set_cookie =
      std::string(kSessionCookie) + "=" + session + "; Path=/ent; HttpOnly; SameSite=Lax";
  return reply;
}

HttpReply DemoCore::ent_assertion(const QueryParams& form, const std::string& origin) {
  const std::string service = value_of(form, "RelayState");
  if (!service_ok(service, origin)) return refused("Service inconnu.");
  std::lock_guard lock(mutex_);
  forget_stale(ent_assertions_, now());
  auto it = ent_assertions_.find(value_of(form, "SAMLResponse"));
  if (it == ent_assertions_.end()) return refused("Assertion invalide ou expirée.");
  const DemoAccount* account = it->second.account;
  ent_assertions_.erase(it);  // an assertion is consumed once
  return ticket_redirect(service, remember_ent(ent_tickets_, "ST-", account));
}

std::size_t DemoCore::ent_password_sign_ins() {
  std::lock_guard lock(mutex_);
  return ent_password_sign_ins_;
}

}  // namespace brivel::demo
