// The demo instance's teacher accounts. Each account plays one situation a client must handle:
// the ordinary teacher, the double-authentication step, and the refusals and faults of a real
// instance. The ENT portal of the demo checks the same user names and passwords, and has one
// account of its own whose password is not a Pronote one.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brivel::demo {

enum class AccountFault {
  None,
  // The double-authentication step asks for the security PIN and a device name.
  NeedsPin,
  // The double-authentication step asks only for a device name.
  NeedsDeviceName,
  // Every request after the first few of the session answers the expired page.
  ExpiresSoon,
  // The identification answers the rate-limit page.
  RateLimited,
  // Authentication refused: Acces 2.
  AccessRefused,
  // Authentication refused: Acces 6 (account deactivated).
  Disabled,
  // Authentication refused with a message: Acces 9 with AccesMessage.
  RefusedWithMessage,
};

struct DemoAccount {
  std::string username;
  std::string password;
  AccountFault fault = AccountFault::None;
  std::string description;  // what the account is for, in French (README, tooltips)
};

// The security PIN of the accounts that ask for one.
inline constexpr std::string_view kDemoPin = "1234";
// Requests a session of the ExpiresSoon account may make (sign-in included) before it expires.
inline constexpr int kExpiringSessionRequests = 6;

const std::vector<DemoAccount>& demo_accounts();
// Looks an account up by user name, without regard to case (the instance compares user names in
// lower case).
const DemoAccount* find_account(std::string_view username);

// The ENT portal's own account: its user name and password open the ordinary teacher's space.
inline constexpr std::string_view kEntUsername = "ent.demo";
inline constexpr std::string_view kEntPassword = "portail-ent";
// The teacher account an ENT user name and password sign in as; none when they do not match.
const DemoAccount* find_ent_account(std::string_view username, std::string_view password);

}  // namespace brivel::demo
