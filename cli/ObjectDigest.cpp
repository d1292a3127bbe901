#include "ObjectDigest.h"

#include <sodium.h>

#include "format/BinaryCodec.h"

namespace zelkdb::cli {
namespace {

constexpr std::size_t kDigestBytes = kObjectNameLength / 2;

}  // namespace

struct ObjectDigest::State {
  crypto_generichash_state state;
};

ObjectDigest::ObjectDigest() : state_(std::make_unique<State>()) {
  // Initialisation picks the fastest implementation of the hash for this
  // processor; without it (it only fails for lack of a random source, which
  // hashing does not use) the portable one runs.
  static const bool initialised = sodium_init() >= 0;
  (void)initialised;
  crypto_generichash_init(&state_->state, nullptr, 0, kDigestBytes);
}

ObjectDigest::~ObjectDigest() = default;

void ObjectDigest::update(const void* data, std::size_t size) {
  if (size > 0) {
    crypto_generichash_update(&state_->state, static_cast<const unsigned char*>(data), size);
  }
}

std::string ObjectDigest::finishHex() {
  unsigned char digest[kDigestBytes];
  crypto_generichash_final(&state_->state, digest, kDigestBytes);
  return format::toHex(std::string_view(reinterpret_cast<const char*>(digest), kDigestBytes));
}

std::string objectNameOf(const void* data, std::size_t size) {
  ObjectDigest digest;
  digest.update(data, size);
  return digest.finishHex();
}

bool isObjectName(const std::string& text) { return format::isDigestHex(text); }

}  // namespace zelkdb::cli
