/*
 * Holds the fixed table of demo teachers and the look-ups over it, by user name or by portal
 * credentials. The table is built once and never changed, so the pointers handed out stay valid
 * while the program runs.
 */
#include "demo/accounts.hpp"

#include <algorithm>
#include <cctype>

namespace brivel::demo {

const std::vector<DemoAccount>& demo_accounts() {
  static const std::vector<DemoAccount> accounts = {
      {"demo", "demo", AccountFault::None, "Professeur de demonstration, sans etape de securite"},
      {"demo.pin", "demo", AccountFault::NeedsPin,
       "Demande le code PIN de securite (1234) et un nom d'appareil"},
      {"demo.appareil", "demo", AccountFault::NeedsDeviceName,
       "Demande seulement un nom d'appareil"},
      {"demo.expire", "demo", AccountFault::ExpiresSoon,
       "Session qui expire apres quelques requetes"},
      {"demo.limite", "demo", AccountFault::RateLimited, "Trop de requetes (limitation)"},
      {"demo.refuse", "demo", AccountFault::AccessRefused, "Acces refuse a l'espace professeur"},
      {"demo.desactive", "demo", AccountFault::Disabled, "Compte desactive"},
      {"demo.message", "demo", AccountFault::RefusedWithMessage,
       "Connexion refusee avec un message de l'etablissement"},
  };
  return accounts;
}

namespace {

// Goes through unsigned char because std::tolower is undefined for negative char values.
std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

}  // namespace

const DemoAccount* find_account(std::string_view username) {
  const std::string wanted = lower(username);
  for (const auto& account : demo_accounts()) {
    // Only the wanted name is lowered, so the table's user names must be written in lower case:
    // "Demo.PIN" becomes "demo.pin" and matches.
    if (account.username == wanted) return &account;
  }
  return nullptr;
}

const DemoAccount* find_ent_account(std::string_view username, std::string_view password) {
  // The portal's own name is settled here: a wrong password gives null without trying the table.
  if (lower(username) == kEntUsername) {
    return password == kEntPassword ? find_account("demo") : nullptr;
  }
  const DemoAccount* account = find_account(username);
  return account != nullptr && account->password == password ? account : nullptr;
}

}  // namespace brivel::demo
