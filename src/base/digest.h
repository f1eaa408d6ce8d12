// Message digests (SHA-1, SHA-256, SHA-512) as lower-case hex, fed in pieces
// so that downloads and large files are hashed while they stream.
#ifndef COBBLEDEN_BASE_DIGEST_H_
#define COBBLEDEN_BASE_DIGEST_H_

#include <memory>
#include <string>
#include <string_view>

#include "base/status.h"
#include "platform/crypto.h"

namespace cobbleden {

enum class DigestAlgorithm { kSha1, kSha256, kSha512 };

// One digest computation:
//   Digest d(DigestAlgorithm::kSha256);
//   d.Update(piece); d.Update(piece); ...
//   ASSIGN_OR_RETURN(std::string hex, d.HexDigest());
// A failure inside the crypto library is kept and reported by HexDigest,
// so callers feeding pieces need not check each one.
class Digest {
 public:
  explicit Digest(DigestAlgorithm algorithm);
  ~Digest();
  Digest(const Digest&) = delete;
  Digest& operator=(const Digest&) = delete;

  void Update(std::string_view data);
  // Lower-case hex of everything given to Update. Ends the computation: a
  // second call is an error.
  [[nodiscard]] Result<std::string> HexDigest();

 private:
  void Fail(const Status& error);

  const DigestAlgorithm algorithm_;
  std::unique_ptr<platform::Hasher> hasher_;  // null after a failure to start
  Status status_;  // the first failure
  bool finished_ = false;
};

// The hex digest of a whole string.
[[nodiscard]] Result<std::string> HexDigestOf(DigestAlgorithm algorithm, std::string_view data);
// The hex digest of a file's content, read in pieces.
[[nodiscard]] Result<std::string> HexDigestOfFile(DigestAlgorithm algorithm, const std::string& path);

}  // namespace cobbleden

#endif  // COBBLEDEN_BASE_DIGEST_H_
