/*
 * Holds the open sessions as key and entry pairs in a vector, with activeKey_ naming the one in
 * use. Whenever activeKey_ is set, an entry with that key exists: registering, adopting and
 * removing entries each adjust it to keep this true. A session that is dropped has its presence
 * pings stopped, unless the same session lives on in the entry replacing it. There is no locking
 * here, so use from several threads needs ordering by the caller.
 */
#include "access/session_registry.hpp"

#include <algorithm>

#include "pronote/discussions.hpp"
#include "pronote/presence.hpp"

namespace brivel::access {
namespace {

// Dropping a session sends nothing to Pronote: stopping its pings is all.
void stopPresence(const std::shared_ptr<pronote::SessionHandle>& session) {
  if (session) pronote::clearPresenceInterval(*session);
}

}  // namespace

SessionRegistry::~SessionRegistry() {
  clearSessions();
}

auto SessionRegistry::find(const std::string& key)
    -> std::vector<std::pair<std::string, RegistryEntry>>::iterator {
  return std::find_if(entries_.begin(), entries_.end(),
                      [&](const auto& e) { return e.first == key; });
}

auto SessionRegistry::find(const std::string& key) const
    -> std::vector<std::pair<std::string, RegistryEntry>>::const_iterator {
  return std::find_if(entries_.begin(), entries_.end(),
                      [&](const auto& e) { return e.first == key; });
}

void SessionRegistry::registerSession(std::shared_ptr<pronote::SessionHandle> session,
                                      std::optional<std::string> userName,
                                      std::optional<std::string> establishment,
                                      std::optional<std::string> profileId) {
  const std::string key = profileId.value_or(kDefaultEntryKey);
  RegistryEntry entry;
  // The session's own user name is used only when the caller gave none. This must come before the
  // session is moved into the entry below.
  if (!userName && session && session->user) userName = session->user->name;
  entry.userName = userName.value_or("");
  entry.establishment = establishment.value_or("");
  entry.session = std::move(session);
  // New caches are made even when the same session is registered again, so data gathered under the
  // replaced entry is not carried over.
  entry.discussionCache = std::make_shared<pronote::DiscussionCache>();
  entry.gradeCache = std::make_shared<GradeCache>();
  if (auto it = find(key); it != entries_.end()) {
    // Registering the same session object again must not stop the pings it still needs.
    if (it->second.session != entry.session) stopPresence(it->second.session);
    it->second = std::move(entry);
  } else {
    entries_.emplace_back(key, std::move(entry));
  }
  // A session registered without a profile id does not take over from one that is already active.
  if (!activeKey_ || profileId) activeKey_ = key;
}

void SessionRegistry::adoptDefaultEntry(const std::string& profileId) {
  auto it = find(kDefaultEntryKey);
  // Adopting under the default key itself would change nothing but the entry's place in the order,
  // so it stops here too.
  if (it == entries_.end() || profileId == kDefaultEntryKey) return;
  // Moved out before the erase, which invalidates iterators into the vector; the lookup of
  // `profileId` therefore comes after it.
  RegistryEntry entry = std::move(it->second);
  entries_.erase(it);
  if (auto old = find(profileId); old != entries_.end()) {
    if (old->second.session != entry.session) stopPresence(old->second.session);
    old->second = std::move(entry);
  } else {
    entries_.emplace_back(profileId, std::move(entry));
  }
  if (activeKey_ == kDefaultEntryKey) activeKey_ = profileId;
}

void SessionRegistry::setActiveProfile(const std::string& profileId) {
  if (find(profileId) == entries_.end())
    throw RegistryError("Pas de session pour le profil " + profileId);
  activeKey_ = profileId;
}

// An active entry holding a null session throws like a missing one, whereas hasSession() looks
// only for the entry and would answer true.
std::shared_ptr<pronote::SessionHandle> SessionRegistry::getActiveSession() const {
  if (activeKey_) {
    if (auto it = find(*activeKey_); it != entries_.end() && it->second.session)
      return it->second.session;
  }
  throw RegistryError("Pas de session Pronote active");
}

bool SessionRegistry::hasSession(const std::optional<std::string>& profileId) const {
  if (profileId) return find(*profileId) != entries_.end();
  return activeKey_ && find(*activeKey_) != entries_.end();
}

void SessionRegistry::removeSession(const std::string& profileId) {
  auto it = find(profileId);
  if (it == entries_.end()) return;
  stopPresence(it->second.session);
  entries_.erase(it);
  // Removing an inactive entry leaves the choice alone. With A, B and C registered in that order
  // and B active, removing B activates A.
  if (activeKey_ == profileId) {
    if (entries_.empty())
      activeKey_.reset();
    else
      activeKey_ = entries_.front().first;
  }
}

void SessionRegistry::clearSessions() {
  for (auto& [key, entry] : entries_) stopPresence(entry.session);
  entries_.clear();
  activeKey_.reset();
}

// The pointer leads into entries_, so it holds only until a session is next registered, adopted or
// removed.
const RegistryEntry* SessionRegistry::entry(const std::string& key) const {
  auto it = find(key);
  return it == entries_.end() ? nullptr : &it->second;
}

std::vector<std::string> SessionRegistry::keys() const {
  std::vector<std::string> out;
  for (const auto& e : entries_) out.push_back(e.first);
  return out;
}

// The shared pointer lets a caller finish with a cache whose entry has since been replaced or
// removed. Without an active entry, what one call's cache receives is not seen by the next call.
std::shared_ptr<pronote::DiscussionCache> SessionRegistry::activeDiscussionCache() const {
  if (activeKey_)
    if (const auto* e = entry(*activeKey_)) return e->discussionCache;
  return std::make_shared<pronote::DiscussionCache>();
}

std::shared_ptr<GradeCache> SessionRegistry::activeGradeCache() const {
  if (activeKey_)
    if (const auto* e = entry(*activeKey_)) return e->gradeCache;
  return std::make_shared<GradeCache>();
}

}  // namespace brivel::access
