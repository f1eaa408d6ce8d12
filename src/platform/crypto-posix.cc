/*
 * Implements digests and random bytes on OpenSSL. Hasher::New prepares a context and passes it to
 * an EvpHasher, which owns it from then on; Update and Final turn library failures into Status
 * errors.
 */
#include "platform/crypto.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace cobbleden::platform {

namespace {

// Takes the oldest entry of the thread's OpenSSL error queue and then empties the queue, so
// leftovers can't be reported as the cause of a later failure.
std::string LibraryError(std::string_view step) {
  std::string text(step);
  text += ": ";
  unsigned long err = ERR_get_error();
  if (err != 0) {
    char buf[256];
    ERR_error_string_n(err, buf, sizeof buf);
    text += buf;
  } else {
    text += "crypto library failure";
  }
  ERR_clear_error();
  return text;
}

const EVP_MD* Method(HashKind kind) {
  switch (kind) {
    case HashKind::kSha1:
      return EVP_sha1();
    case HashKind::kSha256:
      return EVP_sha256();
    case HashKind::kSha512:
      return EVP_sha512();
  }
  return nullptr;
}

class EvpHasher : public Hasher {
 public:
  explicit EvpHasher(EVP_MD_CTX* ctx) : ctx_(ctx) {}
  ~EvpHasher() override { EVP_MD_CTX_free(ctx_); }

  Status Update(std::string_view data) override {
    if (EVP_DigestUpdate(ctx_, data.data(), data.size()) != 1) return InternalError(LibraryError("update"));
    return Status::Ok();
  }

  Result<std::string> Final() override {
    // Sized for the largest digest; len receives the real length, such as 32 bytes for SHA-256,
    // and only that many are returned.
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_DigestFinal_ex(ctx_, md, &len) != 1) return InternalError(LibraryError("final"));
    return std::string(reinterpret_cast<const char*>(md), len);
  }

 private:
  EVP_MD_CTX* ctx_;
};

}  // namespace

Result<std::unique_ptr<Hasher>> Hasher::New(HashKind kind) {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  if (!ctx) return InternalError(LibraryError("new"));
  if (EVP_DigestInit_ex(ctx, Method(kind), nullptr) != 1) {
    // No EvpHasher owns the context yet, so it must be freed here.
    EVP_MD_CTX_free(ctx);
    return InternalError(LibraryError("init"));
  }
  return std::unique_ptr<Hasher>(new EvpHasher(ctx));
}

Status RandomBytes(void* buf, size_t len) {
  if (RAND_bytes(static_cast<unsigned char*>(buf), int(len)) != 1) {
    // The error text is fixed, but the queue still has to be emptied for the next caller on this
    // thread.
    ERR_clear_error();
    return InternalError("could not read the system's random source");
  }
  return Status::Ok();
}

}  // namespace cobbleden::platform
