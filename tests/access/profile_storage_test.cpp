/*
 * Exercises the store of sign-in profiles against a real file in a temporary folder, through its
 * methods and by reading or writing the file text directly. The list is kept as a string inside a
 * JSON object; it is sealed when saved but still accepted in plain form when read. Each call to
 * open() acts as a later run over the same folder and key provider, so what it returns must have
 * passed through the file.
 */
#include "access/profile_storage.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "access/key_store.hpp"
#include "access/secret_box.hpp"
#include "temp_dir.hpp"

namespace brivel::access {
namespace {

using json = nlohmann::json;

class ProfileStorageTest : public ::testing::Test {
 protected:
  std::filesystem::path file() const { return dir.path() / kCredentialsFile; }
  std::string fileText() const {
    std::ifstream in(file());
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // The temporary stream closes at the end of the statement, so the text is on disk before a
  // storage reads it.
  void writeFile(const json& object) { std::ofstream(file()) << object.dump(); }
  ProfileStorage open() { return ProfileStorage(dir.path(), keys); }

  // Must stay declared before keys, whose initialiser uses its path: members are initialised in
  // declaration order.
  testing::TempDir dir;
  // The null keyring leaves the key file as the only key source, so these tests need no desktop
  // session.
  ProfileKeyProvider keys{nullptr, std::make_unique<FileKeyStore>(dir.path() / "profiles.key")};
};

// Name and device follow from the id: "a" gives "Lycée a" and "dev-a".
Profile profile(std::string id, std::string url, std::string token) {
  Profile p;
  p.id = std::move(id);
  p.name = "Lycée " + p.id;
  p.pronoteUrl = std::move(url);
  p.username = "prof";
  p.pronoteToken = std::move(token);
  p.deviceUUID = "dev-" + p.id;
  return p;
}

TEST_F(ProfileStorageTest, SameAddressUpdatesTheStoredProfileAndKeepsIdNameAndAutomation) {
  auto storage = open();
  Profile first = profile("a", "https://x.example/pronote", "old-token");
  // Only the first version carries a blob; finding it after the second add shows that the update
  // keeps it.
  first.automationBlob = AutomationBlob{"s", "i", "c"};
  storage.addNativeProfile(first);
  storage.addNativeProfile(profile("b", "https://y.example/pronote", "other"));

  // The address equals that of the stored profile while the id differs, so the entry is updated in
  // place: it stays first in the list, with id "a".
  Profile again = profile("new-id", "https://x.example/pronote", "new-token");
  again.name = "Lycée a";  // the caller passes the stored name on
  again.userName = "M. Martin";
  storage.addNativeProfile(again);

  auto list = storage.loadNativeProfiles();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].id, "a");
  EXPECT_EQ(list[0].name, "Lycée a");
  EXPECT_EQ(list[0].pronoteToken, "new-token");
  EXPECT_EQ(list[0].userName, "M. Martin");
  ASSERT_TRUE(list[0].automationBlob);
  EXPECT_EQ(list[0].automationBlob->ciphertext, "c");
  EXPECT_EQ(list[1].id, "b");
}

TEST_F(ProfileStorageTest, LegacyRecordReplacesOlderListWithOneConvertedProfile) {
  // Both values are JSON text held in a string, hence the inner dump() calls.
  writeFile({{kLegacyCredentialsKey, json{{"pronoteUrl", "https://z.example/pronote"},
                                          {"username", "dupont"},
                                          {"pronoteToken", "legacy-token"},
                                          {"userName", "Mme Dupont"}}
                                         .dump()},
             {kProfilesKey, json::array({json(profile("old", "https://o.example", "t"))}).dump()}});
  auto storage = open();
  auto list = storage.loadNativeProfiles();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].pronoteUrl, "https://z.example/pronote");
  EXPECT_EQ(list[0].username, "dupont");
  EXPECT_EQ(list[0].pronoteToken, "legacy-token");
  // The old record has no profile name, so its userName serves as one.
  EXPECT_EQ(list[0].name, "Mme Dupont");
  EXPECT_EQ(list[0].deviceUUID, "");
  // The record brings no id either, so one is made; 36 characters is the length of a UUID in text
  // form.
  EXPECT_EQ(list[0].id.size(), 36u);
  EXPECT_FALSE(json::parse(fileText()).contains(kLegacyCredentialsKey));
  // The converted list is written sealed, so the token that stood here in plain text is gone from
  // the file.
  EXPECT_EQ(fileText().find("legacy-token"), std::string::npos);
}

TEST_F(ProfileStorageTest, UnparsableLegacyRecordIsOnlyDeleted) {
  writeFile({{kLegacyCredentialsKey, "{not json"}});
  auto storage = open();
  EXPECT_TRUE(storage.loadNativeProfiles().empty());
  EXPECT_FALSE(json::parse(fileText()).contains(kLegacyCredentialsKey));
}

TEST_F(ProfileStorageTest, UnreadableListsLoadEmpty) {
  // The last two carry the sealed prefix but cannot be opened: "AAAA" decodes to only 3 bytes, and
  // the 60 repeated bytes were never sealed under this key.
  const std::string cases[] = {"{not json", "\"text\"", "enc:v1:AAAA",
                               "enc:v1:" + base64Encode(std::string(60, 'x'))};
  for (const auto& value : cases) {
    writeFile({{kProfilesKey, value}});
    auto storage = open();
    EXPECT_TRUE(storage.loadNativeProfiles().empty()) << value;
    // A sealed value is kept for a later run that finds its key; plain text is not a list.
    EXPECT_EQ(storage.unreadable(), isSealed(value)) << value;
  }
}

TEST_F(ProfileStorageTest, AListNoKeyOpensIsNeverWrittenOverAndKeepsTheLegacyRecord) {
  // Sealed under a keyring key this run cannot reach; an old record waits to be converted.
  const std::string sealed =
      seal(json::array({json(profile("a", "https://x", "tok"))}).dump(), newSealKey(), "keyring");
  writeFile(
      {{kProfilesKey, sealed}, {kLegacyCredentialsKey, json{{"pronoteUrl", "https://z"}}.dump()}});
  const std::string before = fileText();

  auto storage = open();
  EXPECT_TRUE(storage.loadNativeProfiles().empty());
  EXPECT_TRUE(storage.unreadable());
  // Saving now would replace the sealed list with one that lacks its profiles, so adding and
  // removing both report false.
  EXPECT_FALSE(storage.addNativeProfile(profile("b", "https://y", "tok-b")));
  EXPECT_FALSE(storage.lastError().empty());
  EXPECT_FALSE(storage.removeNativeProfile("a"));
  // The legacy record is dropped only once its converted list is written.
  EXPECT_EQ(fileText(), before);
}

TEST_F(ProfileStorageTest, PlainListIsReadThenEncryptedAtTheNextSave) {
  writeFile({{kProfilesKey, json::array({json(profile("a", "https://x", "plain-token"))}).dump()},
             {kActiveProfileKey, "a"}});
  auto storage = open();
  auto list = storage.loadNativeProfiles();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].pronoteToken, "plain-token");

  // Saving the list unchanged is enough to seal it; no profile has to be edited first.
  storage.saveNativeProfiles(list);
  const std::string text = fileText();
  EXPECT_EQ(text.find("plain-token"), std::string::npos);
  EXPECT_TRUE(isSealed(json::parse(text)[kProfilesKey].get<std::string>()));
  EXPECT_EQ(open().loadNativeProfiles()[0].pronoteToken, "plain-token");
  // The active id sits beside the list in the same file, and saving the list must not drop it.
  EXPECT_EQ(open().loadActiveProfileId(), "a");
}

TEST_F(ProfileStorageTest, TokensNeverReachTheFileInReadableForm) {
  auto storage = open();
  storage.addNativeProfile(profile("a", "https://x", "tok-AAA-111"));
  // The update names only the fields to change; the other fields of the profile need not be
  // passed.
  storage.updateNativeProfile("a", {{"pronoteToken", "tok-BBB-222"}, {"name", "Renamed"}});
  storage.saveActiveProfileId("a");
  const std::string text = fileText();
  EXPECT_EQ(text.find("tok-AAA-111"), std::string::npos);
  EXPECT_EQ(text.find("tok-BBB-222"), std::string::npos);
  auto list = open().loadNativeProfiles();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].pronoteToken, "tok-BBB-222");
  EXPECT_EQ(list[0].name, "Renamed");
}

TEST_F(ProfileStorageTest, RemoveAndClear) {
  auto storage = open();
  storage.addNativeProfile(profile("a", "https://x", "t1"));
  storage.addNativeProfile(profile("b", "https://y", "t2"));
  storage.saveActiveProfileId("b");
  // An unknown id changes nothing and must not create a profile: the count below would show it.
  storage.updateNativeProfile("missing", {{"name", "x"}});
  storage.removeNativeProfile("a");
  auto list = storage.loadNativeProfiles();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].id, "b");
  storage.clearAllNativeProfiles();
  EXPECT_TRUE(open().loadNativeProfiles().empty());
  // Clearing the list also forgets the active id, which would otherwise name a profile that no
  // longer exists.
  EXPECT_FALSE(open().loadActiveProfileId().has_value());
}

TEST_F(ProfileStorageTest, StoreFileThatIsNotAnObjectIsLeftUntouched) {
  std::ofstream(file()) << "[1,2,3]";
  auto storage = open();
  EXPECT_TRUE(storage.loadNativeProfiles().empty());
  // The array has no place for a profile list, so adding must leave its bytes alone instead of
  // replacing them with a new object.
  storage.addNativeProfile(profile("a", "https://x", "t"));
  EXPECT_EQ(fileText(), "[1,2,3]");
}

}  // namespace
}  // namespace brivel::access
