#include "Md5.h"

#include <openssl/evp.h>

namespace zelkdb::cli {

struct Md5::Context {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  ~Context() { EVP_MD_CTX_free(ctx); }
};

Md5::Md5() : context_(std::make_unique<Context>()) {
  if (context_->ctx != nullptr) EVP_DigestInit_ex(context_->ctx, EVP_md5(), nullptr);
}

Md5::~Md5() = default;

void Md5::update(const void* data, std::size_t size) {
  if (context_->ctx != nullptr && size > 0) EVP_DigestUpdate(context_->ctx, data, size);
}

std::string Md5::finishHex() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (context_->ctx == nullptr || EVP_DigestFinal_ex(context_->ctx, digest, &length) != 1) {
    return {};
  }
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    hex.push_back(kHex[digest[i] >> 4]);
    hex.push_back(kHex[digest[i] & 0x0f]);
  }
  return hex;
}

std::string md5Hex(const std::string& bytes) {
  Md5 md5;
  md5.update(bytes.data(), bytes.size());
  return md5.finishHex();
}

}  // namespace zelkdb::cli
