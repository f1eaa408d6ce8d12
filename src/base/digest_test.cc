/*
 * Checks digests against known vectors, both in one call and through a Digest fed piece by piece.
 * It also checks that a Digest gives its result once, and that hashing a file agrees with hashing
 * the same bytes in memory. The file test works in its own temporary folder and removes it at the
 * end.
 */
#include "base/digest.h"

#include <gtest/gtest.h>

#include "base/file_util.h"

namespace cobbleden {
namespace {

TEST(Digest, KnownVectors) {
  struct Case {
    DigestAlgorithm algorithm;
    const char* data;
    const char* hex;
  } cases[] = {
      {DigestAlgorithm::kSha1, "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {DigestAlgorithm::kSha256, "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {DigestAlgorithm::kSha256, "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {DigestAlgorithm::kSha512, "abc",
       "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
       "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HexDigestOf(c.algorithm, c.data).value(), c.hex) << c.data;
    // The same digest fed one byte at a time.
    Digest pieces(c.algorithm);
    // The explicit length of 1 is needed because no NUL follows ch. For the empty case the loop
    // does not run, so the digest is taken without any Update.
    for (char ch : std::string_view(c.data)) pieces.Update(std::string_view(&ch, 1));
    EXPECT_EQ(pieces.HexDigest().value(), c.hex) << c.data;
  }
}

TEST(Digest, FinishesOnce) {
  Digest d(DigestAlgorithm::kSha256);
  d.Update("abc");
  ASSERT_TRUE(d.HexDigest().ok());
  EXPECT_FALSE(d.HexDigest().ok());
}

TEST(Digest, FileReadInPieces) {
  std::string dir = *MakeTempDir("digest-");
  // Larger than one read, so the file is hashed in several pieces.
  std::string content(200 * 1024 + 7, 'x');
  // The size, 200 * 1024 + 7 = 204807 bytes, is odd, so any even read size ends with a short
  // piece.
  ASSERT_TRUE(WriteFileDurably(JoinPath(dir, "big"), content).ok());
  EXPECT_EQ(HexDigestOfFile(DigestAlgorithm::kSha512, JoinPath(dir, "big")).value(),
            HexDigestOf(DigestAlgorithm::kSha512, content).value());

  Result<std::string> missing = HexDigestOfFile(DigestAlgorithm::kSha1, JoinPath(dir, "missing"));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.status().code(), Code::kNotFound);
  ASSERT_TRUE(RemoveAll(dir).ok());
}

}  // namespace
}  // namespace cobbleden
