// MD5 through the system's CNG hash provider (see Md5.h).
#include "Md5.h"

// Only the core of the system headers; what else is needed is named below.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <bcrypt.h>

namespace zelkdb::cli {
namespace {

// The provider is opened once and shared: hash objects made from it are
// independent and may live on different threads.
BCRYPT_ALG_HANDLE md5Provider() {
  static const BCRYPT_ALG_HANDLE provider = [] {
    BCRYPT_ALG_HANDLE opened = nullptr;
    if (!BCRYPT_SUCCESS(::BCryptOpenAlgorithmProvider(&opened, BCRYPT_MD5_ALGORITHM, nullptr, 0))) {
      opened = nullptr;
    }
    return opened;
  }();
  return provider;
}

}  // namespace

struct Md5::Context {
  BCRYPT_HASH_HANDLE hash = nullptr;
  ~Context() {
    if (hash != nullptr) ::BCryptDestroyHash(hash);
  }
};

Md5::Md5() : context_(std::make_unique<Context>()) {
  BCRYPT_ALG_HANDLE provider = md5Provider();
  // The system allocates the hash object itself when given no buffer.
  if (provider == nullptr ||
      !BCRYPT_SUCCESS(::BCryptCreateHash(provider, &context_->hash, nullptr, 0, nullptr, 0, 0))) {
    context_->hash = nullptr;
  }
}

Md5::~Md5() = default;

void Md5::update(const void* data, std::size_t size) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  while (context_->hash != nullptr && size > 0) {
    // The length is a ULONG: very large buffers go in pieces.
    const ULONG piece = size > 0x40000000u ? 0x40000000u : static_cast<ULONG>(size);
    if (!BCRYPT_SUCCESS(::BCryptHashData(context_->hash, const_cast<PUCHAR>(bytes), piece, 0))) {
      ::BCryptDestroyHash(context_->hash);
      context_->hash = nullptr;
      return;
    }
    bytes += piece;
    size -= piece;
  }
}

bool Md5::finish(unsigned char (&digest)[kDigestBytes]) {
  return context_->hash != nullptr &&
         BCRYPT_SUCCESS(::BCryptFinishHash(context_->hash, digest, kDigestBytes, 0));
}

}  // namespace zelkdb::cli
