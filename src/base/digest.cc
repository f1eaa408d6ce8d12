/*
 * Computes a digest piece by piece and holds back errors until the result is asked for. The
 * constructor and Update record the first failure in status_, and HexDigest returns it or the hex
 * text. The two helpers run this sequence over a string or a file.
 */
#include "base/digest.h"

#include <vector>

#include "base/file_util.h"
#include "base/strings.h"
#include "platform/file_io.h"

namespace cobbleden {

namespace {

platform::HashKind Kind(DigestAlgorithm algorithm) {
  switch (algorithm) {
    case DigestAlgorithm::kSha1:
      return platform::HashKind::kSha1;
    case DigestAlgorithm::kSha256:
      return platform::HashKind::kSha256;
    case DigestAlgorithm::kSha512:
      return platform::HashKind::kSha512;
  }
  return platform::HashKind::kSha256;
}

const char* Name(DigestAlgorithm algorithm) {
  switch (algorithm) {
    case DigestAlgorithm::kSha1:
      return "sha1";
    case DigestAlgorithm::kSha256:
      return "sha256";
    case DigestAlgorithm::kSha512:
      return "sha512";
  }
  return "digest";
}

}  // namespace

Digest::Digest(DigestAlgorithm algorithm) : algorithm_(algorithm) {
  Result<std::unique_ptr<platform::Hasher>> hasher = platform::Hasher::New(Kind(algorithm));
  if (hasher.ok()) {
    hasher_ = std::move(*hasher);
  } else {
    Fail(hasher.status());
  }
}

Digest::~Digest() = default;

void Digest::Fail(const Status& error) {
  if (!status_.ok()) return;
  // Puts the algorithm in front of the message, as in "sha256 ...".
  status_ = InternalError(std::string(Name(algorithm_)) + " " + error.message());
}

void Digest::Update(std::string_view data) {
  // The status check also protects hasher_, which is null when the constructor failed.
  if (!status_.ok() || finished_ || data.empty()) return;
  if (Status s = hasher_->Update(data); !s.ok()) Fail(s);
}

Result<std::string> Digest::HexDigest() {
  // Tested before status_, so a second call reports this error even if the first one failed.
  if (finished_) return InternalError(std::string(Name(algorithm_)) + ": digest already finished");
  finished_ = true;
  TRY(status_);
  Result<std::string> raw = hasher_->Final();
  if (!raw.ok()) {
    Fail(raw.status());
    return status_;
  }
  // Two characters per byte: SHA-256's 32 bytes become 64.
  return HexEncode(*raw);
}

Result<std::string> HexDigestOf(DigestAlgorithm algorithm, std::string_view data) {
  Digest d(algorithm);
  d.Update(data);
  return d.HexDigest();
}

Result<std::string> HexDigestOfFile(DigestAlgorithm algorithm, const std::string& path) {
  ASSIGN_OR_RETURN(int fd, platform::OpenFile(path, platform::OpenMode::kRead));
  Digest d(algorithm);
  std::vector<char> buf(64 * 1024);
  while (true) {
    Result<size_t> n = platform::ReadSome(fd, path, buf.data(), buf.size());
    if (!n.ok()) {
      platform::CloseFile(fd, path).IgnoreError();
      return n.status();
    }
    // Zero bytes means end of file; an empty file gets the digest of empty input.
    if (*n == 0) break;
    // A hashing failure does not stop the loop; it surfaces in HexDigest.
    d.Update(std::string_view(buf.data(), *n));
  }
  platform::CloseFile(fd, path).IgnoreError();
  return d.HexDigest();
}

}  // namespace cobbleden
