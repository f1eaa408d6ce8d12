/*
 * Tests how settings are loaded, repaired and saved, with real files in a temporary folder. The
 * store tests compare the file's text with the record in memory, since the two may differ on
 * purpose: after a repair at load, or after a failed save. The last test runs Normalize alone over
 * a table of single changes to the defaults.
 */
#include "config/config.h"

#include <gtest/gtest.h>

#include "base/file_util.h"
#include "base/json_reader.h"
#include "platform/file_io.h"

namespace cobbleden {
namespace {

class ConfigStoreTest : public ::testing::Test {
 protected:
  ConfigStoreTest() : dir_(*MakeTempDir("config-")) {}
  ~ConfigStoreTest() override { RemoveAll(dir_).IgnoreError(); }
  std::string Path() const { return JoinPath(dir_, "config.json"); }
  void WriteConfig(const std::string& text) { ASSERT_TRUE(WriteFileDurably(Path(), text).ok()); }

  std::string dir_;
};

TEST_F(ConfigStoreTest, FirstStartWritesTheDefaults) {
  // Two missing levels, so Load has to create the parent folder as well.
  std::string data_dir = JoinPath(dir_, "nested/data");
  auto store = ConfigStore::Load(data_dir);
  ASSERT_TRUE(store.ok()) << store.status().message();
  std::string text = *ReadFile(JoinPath(data_dir, "config.json"));
  Config d = DefaultConfig();
  // The whole text is compared, which pins the key order, the two-space indentation and the final
  // line break. The three optional keys are absent because they are empty by default.
  EXPECT_EQ(text, "{\n"
                  "  \"firstRunDone\": false,\n"
                  "  \"panelName\": \"Cobbleden\",\n"
                  "  \"serverName\": \"My Minecraft Server\",\n"
                  "  \"serverSubtitle\": \"A server managed from one simple place.\",\n"
                  "  \"accent\": \"#55c98b\",\n"
                  "  \"serverDir\": \"" + d.server_dir + "\",\n"
                  "  \"serverCreatedByPanel\": false,\n"
                  "  \"jarFile\": \"server.jar\",\n"
                  "  \"javaPath\": \"java\",\n"
                  "  \"minMemoryMB\": 2048,\n"
                  "  \"maxMemoryMB\": 4096,\n"
                  "  \"serverPort\": 25565,\n"
                  "  \"panelPort\": 8765,\n"
                  "  \"bindAddress\": \"127.0.0.1\",\n"
                  "  \"shutdownTimeoutSec\": 45,\n"
                  "  \"autoRestart\": false,\n"
                  "  \"startOnPanelLaunch\": false,\n"
                  "  \"hideInternalStats\": true\n"
                  "}\n");
  // The mode is checked only where the platform has permission bits.
  if (platform::kPermissionBits) { EXPECT_EQ(StatPath(JoinPath(data_dir, "config.json"))->mode & 0777, 0644u); }
}

TEST_F(ConfigStoreTest, PartialFileKeepsDefaultsAndIsNotRewrittenAtLoad) {
  // One known key, one unknown key and one value out of range, with all other keys absent.
  const std::string original = "{\"serverName\": \"Blocky\", \"unknownKey\": 1, \"serverPort\": 0}";
  WriteConfig(original);
  auto store = ConfigStore::Load(dir_);
  ASSERT_TRUE(store.ok());
  Config c = (*store)->Get();
  EXPECT_EQ(c.server_name, "Blocky");
  EXPECT_EQ(c.server_port, 25565);  // repaired in memory
  EXPECT_EQ(c.panel_name, "Cobbleden");
  // Loading must not write to an existing file, even though the port was repaired in memory.
  EXPECT_EQ(*ReadFile(Path()), original);

  // The first real change writes the whole record. The unknown key was never part of it and
  // disappears, while the repaired port now reaches the file.
  ASSERT_TRUE((*store)->Update([](Config& x) { x.accent = "#112233"; }).ok());
  std::string saved = *ReadFile(Path());
  EXPECT_EQ(saved.find("unknownKey"), std::string::npos);
  EXPECT_NE(saved.find("\"serverPort\": 25565"), std::string::npos);
}

TEST_F(ConfigStoreTest, InvalidFilesStopTheLoadAndStayUntouched) {
  // The second text is well-formed JSON with a port of the wrong type, so it fails in
  // ReadConfigJson; the other two already fail in the parser.
  for (const std::string bad : {"not json", "{\"serverPort\": \"25565\"}", "{\"panelName\": "}) {
    WriteConfig(bad);
    auto store = ConfigStore::Load(dir_);
    ASSERT_FALSE(store.ok()) << bad;
    // rfind with position 0 only matches at the start, so this checks the prefix and leaves the
    // detail after it open.
    EXPECT_EQ(store.status().message().rfind("config.json is not valid JSON: ", 0), 0u)
        << store.status().message();
    // The broken file must survive, so that the owner can still mend it by hand.
    EXPECT_EQ(*ReadFile(Path()), bad);
  }
}

TEST_F(ConfigStoreTest, FailedSaveKeepsTheOldFileAndTheNewValuesInMemory) {
  // The constructor neither reads nor writes the file; the Set below creates it.
  ConfigStore store(Path());
  ASSERT_TRUE(store.Set(DefaultConfig()).ok());
  const std::string before = *ReadFile(Path());
  // A folder where the temporary file goes makes the write fail.
  ASSERT_TRUE(MakeDirs(Path() + ".tmp").ok());
  // Update changes the record first and saves afterwards, so the new name stays in memory while
  // the file keeps the old text.
  Status s = store.Update([](Config& c) { c.server_name = "Changed"; });
  EXPECT_FALSE(s.ok());
  EXPECT_EQ(*ReadFile(Path()), before);
  EXPECT_EQ(store.Get().server_name, "Changed");

  // What a client sends is all or nothing.
  Config sent = store.Get();
  sent.server_name = "From the page";
  // With the same obstacle in place, SetIfSaved must leave the record alone too: the name is still
  // the one from the failed Update.
  EXPECT_FALSE(store.SetIfSaved(sent).ok());
  EXPECT_EQ(*ReadFile(Path()), before);
  EXPECT_EQ(store.Get().server_name, "Changed");
  // Once the folder is gone the same record saves, which shows that the obstacle was the only
  // reason for the failure.
  ASSERT_TRUE(RemoveAll(Path() + ".tmp").ok());
  ASSERT_TRUE(store.SetIfSaved(sent).ok());
  EXPECT_EQ(store.Get().server_name, "From the page");
  EXPECT_NE(ReadFile(Path())->find("From the page"), std::string::npos);
}

TEST_F(ConfigStoreTest, ClientPathsWithControlCharactersAreRefused) {
  ConfigStore store(Path());
  ASSERT_TRUE(store.Set(DefaultConfig()).ok());
  const std::string before = *ReadFile(Path());
  // Cut at the NUL by the host, each would name another folder or file.
  for (const char* key : {"serverDir", "jarFile", "javaPath"}) {
    // Starts from the store's own record as JSON, so that the one key changed below is the only
    // possible reason for a refusal. The explicit length 18 is 7 bytes of /srv/mc, the NUL and 10
    // bytes of /elsewhere; without it the string would end at the NUL and look harmless.
    Result<Json> sent = ParseJson(ToJson(store.Get(), 2));
    ASSERT_TRUE(sent.ok());
    (*sent)[key] = std::string("/srv/mc\0/elsewhere", 18);
    const Status s = ReplaceConfigFromClient(store, *sent, /*server_running=*/false);
    EXPECT_EQ(s.code(), Code::kInvalid) << key;
    EXPECT_EQ(s.message(), "names cannot contain control characters") << key;
  }
  // None of the three refused records may have left a trace, in the file or in memory.
  EXPECT_EQ(*ReadFile(Path()), before);
  EXPECT_EQ(store.Get().server_dir, DefaultConfig().server_dir);
}

TEST(ConfigNormalize, RepairsOnlyWhatMustBeSane) {
  // Each case makes one change to a default record and names the check for it. The lambdas capture
  // nothing, so they convert to plain function pointers.
  struct Case {
    const char* name;
    void (*change)(Config&);
    void (*check)(const Config&);
  } cases[] = {
      {"min memory below 512", [](Config& c) { c.min_memory_mb = 256; },
       [](const Config& c) { EXPECT_EQ(c.min_memory_mb, 2048); }},
      {"max below min", [](Config& c) { c.min_memory_mb = 6144, c.max_memory_mb = 1024; },
       [](const Config& c) { EXPECT_EQ(c.max_memory_mb, 6144); }},
      {"max below small min", [](Config& c) { c.min_memory_mb = 1024, c.max_memory_mb = 512; },
       [](const Config& c) { EXPECT_EQ(c.max_memory_mb, 4096); }},
      {"server port 0", [](Config& c) { c.server_port = 0; },
       [](const Config& c) { EXPECT_EQ(c.server_port, 25565); }},
      {"server port 70000", [](Config& c) { c.server_port = 70000; },
       [](const Config& c) { EXPECT_EQ(c.server_port, 25565); }},
      {"panel port -1", [](Config& c) { c.panel_port = -1; },
       [](const Config& c) { EXPECT_EQ(c.panel_port, 8765); }},
      {"edge ports stay", [](Config& c) { c.panel_port = 65535, c.server_port = 1; },
       [](const Config& c) {
         // 1 and 65535 are the inclusive ends of the accepted range, so neither may be replaced.
         EXPECT_EQ(c.panel_port, 65535);
         EXPECT_EQ(c.server_port, 1);
       }},
      {"timeout 4", [](Config& c) { c.shutdown_timeout_sec = 4; },
       [](const Config& c) { EXPECT_EQ(c.shutdown_timeout_sec, 45); }},
      {"timeout 5 stays", [](Config& c) { c.shutdown_timeout_sec = 5; },
       [](const Config& c) { EXPECT_EQ(c.shutdown_timeout_sec, 5); }},
      {"blank bind address", [](Config& c) { c.bind_address = "  \t"; },
       [](const Config& c) { EXPECT_EQ(c.bind_address, "127.0.0.1"); }},
      {"padded bind address kept", [](Config& c) { c.bind_address = " 127.0.0.1 "; },
       [](const Config& c) { EXPECT_EQ(c.bind_address, " 127.0.0.1 "); }},
      {"blank names", [](Config& c) { c.panel_name = c.server_name = c.java_path = " "; },
       [](const Config& c) {
         EXPECT_EQ(c.panel_name, "Cobbleden");
         EXPECT_EQ(c.server_name, "My Minecraft Server");
         EXPECT_EQ(c.java_path, "java");
       }},
      {"empty subtitle stays", [](Config& c) { c.server_subtitle = ""; },
       [](const Config& c) { EXPECT_EQ(c.server_subtitle, ""); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh record for each case keeps one case's change from affecting the next.
    Config cfg = DefaultConfig();
    c.change(cfg);
    Normalize(&cfg);
    c.check(cfg);
  }
}

}  // namespace
}  // namespace cobbleden
