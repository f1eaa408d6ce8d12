/*
 * Tests the presence check on real files in a temporary folder, and the skip notice on a plain
 * sequence of states. The fixture's Pair and Jar write the two files that CheckBridgePresence
 * reads, and each test chooses which of them exist and what they hold.
 */
#include "bridge/presence.h"

#include <gtest/gtest.h>

#include "base/file_util.h"
#include "bridge/pairing.h"

namespace cobbleden {
namespace {

class PresenceTest : public ::testing::Test {
 protected:
  PresenceTest() : dir_(*MakeTempDir("presence-")) {}
  ~PresenceTest() override { RemoveAll(dir_).IgnoreError(); }

  void Pair(const std::string& content) {
    ASSERT_TRUE(MakeDirs(DirName(BridgePairPath(dir_)), 0700).ok());
    ASSERT_TRUE(WriteFileDurably(BridgePairPath(dir_), content, 0600).ok());
  }
  void Jar(std::string_view bytes) {
    ASSERT_TRUE(MakeDirs(DirName(BridgeJarPath(dir_))).ok());
    ASSERT_TRUE(WriteFileDurably(BridgeJarPath(dir_), bytes).ok());
  }

  const std::string kJar = "PK\x03\x04 a small stand-in for the companion jar";
  // A token of 32 bytes is the shortest that still counts as valid.
  const std::string kValidPair = EncodeBridgePairFile({27001, std::string(32, 'k')});
  std::string dir_;
};

TEST_F(PresenceTest, NeedsBothAValidPairingAndTheSameJar) {
  std::string one_byte_off = kJar;
  // Flipping one bit keeps the size equal, so only the digests can tell the two jars apart.
  one_byte_off.back() ^= 1;
  struct Case {
    const char* name;
    std::string pair;  // "" = no bridge.json
    std::string jar;   // "" = no jar
    BridgePresence want;
  } cases[] = {
      {"nothing", "", "", BridgePresence::kNotInstalled},
      {"jar without bridge.json", "", kJar, BridgePresence::kNotInstalled},
      {"pairing without jar", kValidPair, "", BridgePresence::kNotInstalled},
      {"invalid pairing", EncodeBridgePairFile({1023, std::string(32, 'k')}), kJar,
       BridgePresence::kNotInstalled},
      {"damaged pairing", "{\"port\":", kJar, BridgePresence::kNotInstalled},
      {"one byte differs", kValidPair, one_byte_off, BridgePresence::kOutOfDate},
      {"other size", kValidPair, kJar + "x", BridgePresence::kOutOfDate},
      {"installed", kValidPair, kJar, BridgePresence::kInstalled},
  };
  for (const Case& c : cases) {
    // Clears what the previous case left. On the first pass there is nothing to remove, hence the
    // ignored errors.
    RemoveFile(BridgePairPath(dir_)).IgnoreError();
    RemoveFile(BridgeJarPath(dir_)).IgnoreError();
    if (!c.pair.empty()) Pair(c.pair);
    if (!c.jar.empty()) Jar(c.jar);
    EXPECT_EQ(CheckBridgePresence(dir_, kJar), c.want) << c.name;
    // BridgeInstalled must agree with the full check in each case; in particular, out of date does
    // not count as installed.
    EXPECT_EQ(BridgeInstalled(dir_, kJar), c.want == BridgePresence::kInstalled) << c.name;
  }
}

TEST_F(PresenceTest, AFolderInPlaceOfTheJarIsNotInstalled) {
  Pair(kValidPair);
  // Creates a folder with the jar's own name. The result must be not installed rather than out of
  // date, which shows that the file type is checked before the content.
  ASSERT_TRUE(MakeDirs(BridgeJarPath(dir_)).ok());
  EXPECT_EQ(CheckBridgePresence(dir_, ""), BridgePresence::kNotInstalled);
}

TEST_F(PresenceTest, LargeJarsCompareWhole) {
  // Larger than one read buffer, differing only in the last byte.
  std::string big(300 * 1024, 'j');
  Pair(kValidPair);
  Jar(big);
  EXPECT_TRUE(BridgeInstalled(dir_, big));
  std::string other = big;
  // The size stays at 300 KiB, so a digest that stopped before the end would wrongly report a
  // match.
  other.back() = 'k';
  EXPECT_EQ(CheckBridgePresence(dir_, other), BridgePresence::kOutOfDate);
}

TEST(BridgeSkipNoticeTest, OneLinePerOutOfDateStretch) {
  BridgeSkipNotice n;
  using P = BridgePresence;
  std::vector<std::string> lines;
  // The three out-of-date states in a row give one line, at the first of them. The kNotInstalled
  // after them ends the stretch, so the next out-of-date state gives the line a second time.
  for (P p : {P::kInstalled, P::kOutOfDate, P::kOutOfDate, P::kOutOfDate, P::kNotInstalled,
              P::kOutOfDate, P::kOutOfDate}) {
    lines.push_back(n.Observe(p, "Scheduled backup"));
  }
  const std::string line =
      "Scheduled backup skipped: the companion plugin is out of date; Install / repair replaces it";
  EXPECT_EQ(lines, (std::vector<std::string>{"", line, "", "", "", line, ""}));
}

}  // namespace
}  // namespace cobbleden
