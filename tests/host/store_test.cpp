/*
 * Checks a key-value store kept as one JSON object in a file. Each test works in a private folder,
 * loads a store by folder and file name, changes it in memory and saves or reloads it. The tests
 * compare the file on disk as well as the store, because a failed load, reload or save must not
 * harm existing data. A helper class limits the file size to make a write fail partway.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <functional>
#include <sstream>

#include "host/store.hpp"

namespace brivel::host {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("brivel-store-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  void write(const std::string& name, const std::string& text) {
    fs::create_directories(dir);
    std::ofstream(dir / name) << text;
  }
  // A file that cannot be opened also reads as empty text, so comparing with the expected content
  // catches a lost file too.
  std::string read(const std::string& name) {
    std::ifstream in(dir / name);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  fs::path dir;
};

TEST_F(StoreTest, MissingFileLoadsEmptyAndSaveCreatesFolderAndFile) {
  auto store = Store::load(dir, "credentials.json");
  EXPECT_EQ(store.length(), 0u);
  // Loading leaves the disk alone; the folder appears with the first save.
  EXPECT_FALSE(fs::exists(dir));
  store.set("brivel_active_profile", "p1");
  store.save();
  EXPECT_EQ(json::parse(read("credentials.json")), (json{{"brivel_active_profile", "p1"}}));
  // Only the owner may read a store file; it holds sign-in data.
  EXPECT_EQ(fs::status(dir / "credentials.json").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(StoreTest, OperationsRoundTripThroughTheFile) {
  auto store = Store::load(dir, "s.json");
  store.set("a", 1);
  store.set("b", {{"nested", json::array({1, "x"})}});
  store.set("c", nullptr);
  // The result tells whether the key was there, so the second removal returns false.
  EXPECT_TRUE(store.remove("a"));
  EXPECT_FALSE(store.remove("a"));
  store.save();

  auto again = Store::load(dir, "s.json");
  EXPECT_FALSE(again.has("a"));
  // A null value still counts as a present key, whereas an absent key makes `get` return no value
  // at all.
  EXPECT_TRUE(again.has("c"));
  EXPECT_EQ(again.get("b"), (json{{"nested", json::array({1, "x"})}}));
  EXPECT_EQ(again.get("missing"), std::nullopt);
  EXPECT_EQ(again.keys(), (std::vector<std::string>{"b", "c"}));
  EXPECT_EQ(again.values().size(), 2u);
  EXPECT_EQ(again.entries().front().first, "b");
  EXPECT_EQ(again.length(), 2u);

  again.set("d", true);
  again.reload();  // unsaved change dropped
  EXPECT_FALSE(again.has("d"));
  again.clear();
  EXPECT_EQ(again.length(), 0u);
  again.set("e", 1);
  again.reset();
  EXPECT_EQ(again.length(), 0u);
}

TEST_F(StoreTest, FilesThatAreNotOneObjectFailToLoadAndStayUntouched) {
  // An existing but empty file is an error, although an absent one loads as an empty store. `null`
  // and the list are valid JSON but not objects.
  for (std::string text : {"[1,2]", "\"text\"", "{\"a\":", "", "null"}) {
    write("bad.json", text);
    try {
      Store::load(dir, "bad.json");
      ADD_FAILURE() << "loaded: " << text;
    } catch (const StoreError& e) {
      EXPECT_NE(std::string(e.what()).find("bad.json"), std::string::npos) << e.what();
    }
    EXPECT_EQ(read("bad.json"), text);
  }
}

TEST_F(StoreTest, ReloadOfAFileDamagedMeanwhileFailsAndKeepsTheData) {
  write("s.json", R"({"k":1})");
  auto store = Store::load(dir, "s.json");
  write("s.json", "garbage");
  // The new content has to be checked before the old data is replaced, otherwise a failed reload
  // would empty the store.
  EXPECT_THROW(store.reload(), StoreError);
  EXPECT_EQ(store.get("k"), json(1));
}

// Limits the size of files this process may write, so a write fails midway as on a full disk
// (root-proof, unlike permission bits).
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    // Going over the limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored, the write returns an error that the store can report.
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    // Lowering just the soft limit lets the destructor raise it again without special rights.
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  // The limit is lifted before the old handler returns, so the process never runs with the low
  // limit and the default signal action together.
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, old_handler_);
  }

 private:
  rlimit saved_{};
  void (*old_handler_)(int) = nullptr;
};

TEST_F(StoreTest, FailedSaveLeavesTheOldFileWholeAndNoTemporary) {
  const std::string old_text = R"({"old":true})";
  write("s.json", old_text);

  // Each obstacle appears after the store was loaded, as when something else takes the path.
  struct Case {
    std::string label;
    fs::path store_dir;
    std::string name;
    std::function<void()> obstruct;
    bool limit_size = false;
  };
  // In the last case the store's parent path does not exist at load time and then becomes a plain
  // file, so no folder can be made below it.
  for (const auto& c : std::vector<Case>{
           {"write fails midway", dir, "s.json", [] {}, true},
           {"target became a folder", dir, "folder.json",
            [&] { fs::create_directories(dir / "folder.json" / "child"); }},
           {"folder cannot be created", dir / "plain-file" / "sub", "s.json",
            [&] { write("plain-file", "not a folder"); }},
       }) {
    auto store = Store::load(c.store_dir, c.name);
    // 65536 characters are far more than the 1024 bytes allowed below, so the write cannot
    // complete.
    store.set("new", std::string(1 << 16, 'x'));
    c.obstruct();
    if (c.limit_size) {
      // The limit covers the whole process, so it is kept to this block and is gone before the
      // checks that follow.
      FileSizeLimit limit(1024);
      EXPECT_THROW(store.save(), StoreError) << c.label;
    } else {
      EXPECT_THROW(store.save(), StoreError) << c.label;
    }
    // In the first case this is the store's own target; in the other two it is a neighbour that
    // must stay as it was.
    EXPECT_EQ(read("s.json"), old_text) << c.label;
    for (const auto& entry : fs::directory_iterator(dir)) {
      EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos)
          << c.label << ": " << entry.path();
    }
  }
}

TEST_F(StoreTest, NamesCannotLeaveTheStoreFolder) {
  // Even `a/b.json`, which would stay inside the folder, is refused: a name may not contain a
  // path.
  for (std::string name : {"../escape.json", "a/b.json", "", "..", "/etc/passwd"}) {
    EXPECT_THROW(Store::load(dir, name), StoreError) << name;
  }
}

}  // namespace
}  // namespace brivel::host
