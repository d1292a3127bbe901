// MD5 through OpenSSL's EVP digest interface (see Md5.h).
#include "Md5.h"

#include <openssl/evp.h>

#include <cstring>

namespace zelkdb::cli {

// Owns the OpenSSL context. ctx is null if allocation failed, which update and finish both test
// for.
struct Md5::Context {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  ~Context() { EVP_MD_CTX_free(ctx); }
};

Md5::Md5() : context_(std::make_unique<Context>()) {
  if (context_->ctx != nullptr) EVP_DigestInit_ex(context_->ctx, EVP_md5(), nullptr);
}

// Defined here because unique_ptr needs the complete Context to delete it.
Md5::~Md5() = default;

void Md5::update(const void* data, std::size_t size) {
  if (context_->ctx != nullptr && size > 0) EVP_DigestUpdate(context_->ctx, data, size);
}

bool Md5::finish(unsigned char (&digest)[kDigestBytes]) {
  // Sized for the largest digest OpenSSL writes; bytes are copied out only once the length is
  // known to be 16.
  unsigned char full[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (context_->ctx == nullptr || EVP_DigestFinal_ex(context_->ctx, full, &length) != 1 ||
      length != kDigestBytes) {
    return false;
  }
  std::memcpy(digest, full, kDigestBytes);
  return true;
}

}  // namespace zelkdb::cli
