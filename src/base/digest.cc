#include "base/digest.h"

#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>

#include "base/file_util.h"
#include "base/strings.h"

namespace cobbleden {

namespace {

const EVP_MD* Method(DigestAlgorithm algorithm) {
  switch (algorithm) {
    case DigestAlgorithm::kSha1:
      return EVP_sha1();
    case DigestAlgorithm::kSha256:
      return EVP_sha256();
    case DigestAlgorithm::kSha512:
      return EVP_sha512();
  }
  return nullptr;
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

Digest::Digest(DigestAlgorithm algorithm) : algorithm_(algorithm), ctx_(EVP_MD_CTX_new()) {
  if (!ctx_) {
    Fail("new");
  } else if (EVP_DigestInit_ex(ctx_, Method(algorithm), nullptr) != 1) {
    Fail("init");
  }
}

Digest::~Digest() { EVP_MD_CTX_free(ctx_); }

void Digest::Fail(std::string_view step) {
  if (!status_.ok()) return;
  std::string text = std::string(Name(algorithm_)) + " " + std::string(step) + ": ";
  unsigned long err = ERR_get_error();
  if (err != 0) {
    char buf[256];
    ERR_error_string_n(err, buf, sizeof buf);
    text += buf;
  } else {
    text += "crypto library failure";
  }
  ERR_clear_error();
  status_ = InternalError(std::move(text));
}

void Digest::Update(std::string_view data) {
  if (!status_.ok() || finished_ || data.empty()) return;
  if (EVP_DigestUpdate(ctx_, data.data(), data.size()) != 1) Fail("update");
}

Result<std::string> Digest::HexDigest() {
  if (finished_) return InternalError(std::string(Name(algorithm_)) + ": digest already finished");
  finished_ = true;
  TRY(status_);
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_DigestFinal_ex(ctx_, md, &len) != 1) {
    Fail("final");
    return status_;
  }
  return HexEncode(std::string_view(reinterpret_cast<const char*>(md), len));
}

Result<std::string> HexDigestOf(DigestAlgorithm algorithm, std::string_view data) {
  Digest d(algorithm);
  d.Update(data);
  return d.HexDigest();
}

Result<std::string> HexDigestOfFile(DigestAlgorithm algorithm, const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return SysError("open", path, errno, errno == ENOENT ? Code::kNotFound : Code::kInternal);
  Digest d(algorithm);
  char buf[64 * 1024];
  while (true) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      close(fd);
      return SysError("read", path, err);
    }
    if (n == 0) break;
    d.Update(std::string_view(buf, size_t(n)));
  }
  close(fd);
  return d.HexDigest();
}

}  // namespace cobbleden
