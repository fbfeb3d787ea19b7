// The open Pronote sessions, one per profile, and which one is active. Every data operation and
// assistant tool works on the active session. Each entry carries the caches the data service
// fills for that session; they live and die with the entry.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "pronote/session.hpp"

namespace brivel::pronote {
struct DiscussionCache;
}

namespace brivel::access {

inline constexpr const char* kDefaultEntryKey = "__default__";

struct StudentClassInfo {
  std::string className;
  std::string name;  // the full name as the class list writes it
};

struct GradeCache {
  std::vector<pronote::EntityRef> classes;                          // empty: still to be discovered
  std::map<std::string, std::vector<pronote::EntityRef>> services;  // by class id
  std::map<std::string, std::vector<pronote::EntityRef>> students;  // by class id
  // Lower-case full student name -> class; consulted by the assistant, never filled here.
  std::map<std::string, StudentClassInfo> studentClassMap;
  bool studentClassMapReady = false;
};

struct RegistryEntry {
  std::shared_ptr<pronote::SessionHandle> session;
  std::string userName;
  std::string establishment;
  std::shared_ptr<pronote::DiscussionCache> discussionCache;
  std::shared_ptr<GradeCache> gradeCache;
};

// The registry's own failures ("Pas de session Pronote active", "Pas de session pour le profil
// {id}").
class RegistryError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class SessionRegistry {
 public:
  ~SessionRegistry();

  // Key = the profile id or "__default__". A replaced entry's presence pings stop. The key
  // becomes active when none is, or when a profile id was given.
  void registerSession(std::shared_ptr<pronote::SessionHandle> session,
                       std::optional<std::string> userName = std::nullopt,
                       std::optional<std::string> establishment = std::nullopt,
                       std::optional<std::string> profileId = std::nullopt);
  // Moves a "__default__" entry to `profileId` (the active key follows).
  void adoptDefaultEntry(const std::string& profileId);
  void setActiveProfile(const std::string& profileId);
  std::shared_ptr<pronote::SessionHandle> getActiveSession() const;
  bool hasSession(const std::optional<std::string>& profileId = std::nullopt) const;
  bool hasAnySession() const { return !entries_.empty(); }
  void removeSession(const std::string& profileId);
  void clearSessions();
  // The active entry's caches; fresh ones, not kept, without an active entry.
  std::shared_ptr<pronote::DiscussionCache> activeDiscussionCache() const;
  std::shared_ptr<GradeCache> activeGradeCache() const;

  const std::optional<std::string>& activeKey() const { return activeKey_; }
  const RegistryEntry* entry(const std::string& key) const;
  std::vector<std::string> keys() const;

 private:
  std::vector<std::pair<std::string, RegistryEntry>>::iterator find(const std::string& key);
  std::vector<std::pair<std::string, RegistryEntry>>::const_iterator find(
      const std::string& key) const;

  // Insertion order matters: removing the active entry activates the oldest remaining one.
  std::vector<std::pair<std::string, RegistryEntry>> entries_;
  std::optional<std::string> activeKey_;
};

}  // namespace brivel::access
