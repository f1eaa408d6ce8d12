/*
 * Implements digests and random bytes on CNG. Hasher::New opens an algorithm provider, asks it for
 * the digest length and creates a hash object, then hands both handles to a CngHasher that
 * releases them in its destructor. Each CNG status is checked and becomes an error naming the step
 * that failed.
 */
#include "platform/crypto.h"

// clang-format off
#include <windows.h>
#include <bcrypt.h>
// clang-format on

#include "base/strings.h"

namespace cobbleden::platform {

namespace {

// A string_view need not end in a null byte, so its length is passed along with the pointer.
std::string NtText(std::string_view step, NTSTATUS status) {
  return StrFormat("%.*s: CNG status 0x%08lx", int(step.size()), step.data(), (unsigned long)status);
}

const wchar_t* AlgorithmId(HashKind kind) {
  switch (kind) {
    case HashKind::kSha1:
      return BCRYPT_SHA1_ALGORITHM;
    case HashKind::kSha256:
      return BCRYPT_SHA256_ALGORITHM;
    case HashKind::kSha512:
      return BCRYPT_SHA512_ALGORITHM;
  }
  return BCRYPT_SHA256_ALGORITHM;
}

class CngHasher : public Hasher {
 public:
  CngHasher(BCRYPT_ALG_HANDLE alg, BCRYPT_HASH_HANDLE hash, ULONG length)
      : alg_(alg), hash_(hash), length_(length) {}
  ~CngHasher() override {
    // The hash was created from the provider, so it is destroyed before the provider is closed.
    BCryptDestroyHash(hash_);
    BCryptCloseAlgorithmProvider(alg_, 0);
  }

  Status Update(std::string_view data) override {
    while (!data.empty()) {
      // CNG takes a 32-bit length, so larger input goes in pieces of at most 1 GiB: 2.5 GiB takes
      // three calls of 1, 1 and 0.5 GiB. Empty input makes no call.
      const ULONG n = ULONG(data.size() > (1u << 30) ? (1u << 30) : data.size());
      const NTSTATUS s =
          BCryptHashData(hash_, reinterpret_cast<PUCHAR>(const_cast<char*>(data.data())), n, 0);
      if (!BCRYPT_SUCCESS(s)) return InternalError(NtText("update", s));
      data.remove_prefix(n);
    }
    return Status::Ok();
  }

  Result<std::string> Final() override {
    // BCryptFinishHash wants a buffer of exactly the digest length, which is why New reads that
    // length beforehand.
    std::string out(length_, '\0');
    const NTSTATUS s = BCryptFinishHash(hash_, reinterpret_cast<PUCHAR>(out.data()), length_, 0);
    if (!BCRYPT_SUCCESS(s)) return InternalError(NtText("final", s));
    return out;
  }

 private:
  BCRYPT_ALG_HANDLE alg_;
  BCRYPT_HASH_HANDLE hash_;
  ULONG length_;
};

}  // namespace

Result<std::unique_ptr<Hasher>> Hasher::New(HashKind kind) {
  BCRYPT_ALG_HANDLE alg = nullptr;
  NTSTATUS s = BCryptOpenAlgorithmProvider(&alg, AlgorithmId(kind), nullptr, 0);
  if (!BCRYPT_SUCCESS(s)) return InternalError(NtText("new", s));
  ULONG length = 0, got = 0;
  s = BCryptGetProperty(alg, BCRYPT_HASH_LENGTH, reinterpret_cast<PUCHAR>(&length), sizeof length,
                        &got, 0);
  BCRYPT_HASH_HANDLE hash = nullptr;
  // Runs only if the length query succeeded, so the check below covers both steps. The null object
  // buffer leaves CNG to allocate the hash object's memory.
  if (BCRYPT_SUCCESS(s)) s = BCryptCreateHash(alg, &hash, nullptr, 0, nullptr, 0, 0);
  if (!BCRYPT_SUCCESS(s)) {
    BCryptCloseAlgorithmProvider(alg, 0);
    return InternalError(NtText("init", s));
  }
  return std::unique_ptr<Hasher>(new CngHasher(alg, hash, length));
}

Status RandomBytes(void* buf, size_t len) {
  // The null algorithm handle is valid only together with the system-preferred flag.
  if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, static_cast<PUCHAR>(buf), ULONG(len),
                                      BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
    return InternalError("could not read the system's random source");
  }
  return Status::Ok();
}

}  // namespace cobbleden::platform
