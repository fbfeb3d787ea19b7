// The failures the protocol client recognises. Each carries its class name (name()) and a fixed
// English message that screens and the assistant look at, so the texts must not change.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "pronote/security_handle.hpp"

namespace brivel::pronote {

class PronoteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  virtual std::string_view name() const noexcept = 0;
};

#define BRIVEL_PRONOTE_FIXED_ERROR(Class, text)                        \
  class Class : public PronoteError {                                  \
   public:                                                             \
    Class() : PronoteError(text) {}                                    \
    std::string_view name() const noexcept override { return #Class; } \
  };

BRIVEL_PRONOTE_FIXED_ERROR(
    BadCredentialsError,
    "Unable to resolve the challenge, make sure the credentials or token are corrects")
BRIVEL_PRONOTE_FIXED_ERROR(
    AccessDeniedError,
    "You do not have access to this area or your authorizations are insufficient")
BRIVEL_PRONOTE_FIXED_ERROR(AccountDisabledError, "Your account has been deactivated")
BRIVEL_PRONOTE_FIXED_ERROR(SuspendedIPError, "Your IP address has been suspended")
BRIVEL_PRONOTE_FIXED_ERROR(SessionExpiredError, "The session has expired")
BRIVEL_PRONOTE_FIXED_ERROR(PageUnavailableError, "The requested page does not exist")
BRIVEL_PRONOTE_FIXED_ERROR(BusyPageError, "The site is temporarily unavailable")
BRIVEL_PRONOTE_FIXED_ERROR(RateLimitedError, "You've been rate-limited")
BRIVEL_PRONOTE_FIXED_ERROR(DiscussionActionError,
                           "You can't send a message or a draft in this discussion")
BRIVEL_PRONOTE_FIXED_ERROR(DiscussionMessagesMissingError,
                           "You should request messages before sending anything")

#undef BRIVEL_PRONOTE_FIXED_ERROR

// The refusal text the server gave at authentication.
class AuthenticateError : public PronoteError {
 public:
  explicit AuthenticateError(const std::string& text) : PronoteError(text) {}
  std::string_view name() const noexcept override { return "AuthenticateError"; }
};

class ServerSideError : public PronoteError {
 public:
  explicit ServerSideError(const std::string& text = "An error occurred, server-side")
      : PronoteError(text) {}
  std::string_view name() const noexcept override { return "ServerSideError"; }
};

// The server wants the double-authentication step; `handle` says what it asks for.
class SecurityError : public PronoteError {
 public:
  explicit SecurityError(SecurityHandle handle)
      : PronoteError("You're asked to custom your security methods"), handle(std::move(handle)) {}
  std::string_view name() const noexcept override { return "SecurityError"; }
  SecurityHandle handle;
};

class SecuritySourceTooLongError : public PronoteError {
 public:
  explicit SecuritySourceTooLongError(int max)
      : PronoteError("The source name is too long, limited to " + std::to_string(max) +
                     " characters") {}
  std::string_view name() const noexcept override { return "SecuritySourceTooLongError"; }
};

// An answer that would make the client hold more than it ever needs: a range text of too many
// items, a payload that inflates past its bound, an oversized body. Refused before it is held.
class OversizedAnswerError : public PronoteError {
 public:
  explicit OversizedAnswerError(const std::string& what) : PronoteError(what) {}
  std::string_view name() const noexcept override { return "OversizedAnswerError"; }
};

// An answer to `function` that could not be parsed, decrypted or inflated at all.
class UnexpectedAnswerError : public PronoteError {
 public:
  explicit UnexpectedAnswerError(const std::string& function)
      : PronoteError("Réponse inattendue de Pronote (" + function + ")") {}
  std::string_view name() const noexcept override { return "UnexpectedAnswerError"; }
};

// A case the client does not know was met in `function`.
class UnreachableError : public PronoteError {
 public:
  explicit UnreachableError(const std::string& function)
      : PronoteError("Unreachable case met in " + function) {}
  std::string_view name() const noexcept override { return "UnreachableError"; }
};

}  // namespace brivel::pronote
