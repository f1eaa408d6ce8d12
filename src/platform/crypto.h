// The host's cryptographic library: message digests fed in pieces, and the
// system's random source. OpenSSL's libcrypto on Linux, the Windows
// cryptography API (CNG) on Windows.
#ifndef COBBLEDEN_PLATFORM_CRYPTO_H_
#define COBBLEDEN_PLATFORM_CRYPTO_H_

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "base/status.h"

namespace cobbleden::platform {

enum class HashKind { kSha1, kSha256, kSha512 };

// One running digest. Errors carry the library's own text.
class Hasher {
 public:
  static Result<std::unique_ptr<Hasher>> New(HashKind kind);
  virtual ~Hasher() = default;
  [[nodiscard]] virtual Status Update(std::string_view data) = 0;
  // The raw digest bytes. Call once.
  [[nodiscard]] virtual Result<std::string> Final() = 0;
};

// Fills buf with len bytes from the system's cryptographic random source.
[[nodiscard]] Status RandomBytes(void* buf, size_t len);

}  // namespace cobbleden::platform

#endif  // COBBLEDEN_PLATFORM_CRYPTO_H_
