// The digest that names every object of a backup store: BLAKE2b with a
// 32-byte output (libsodium's generic hash), written as 64 lower-case hex
// digits.
#ifndef ZELKDB_CLI_OBJECTDIGEST_H_
#define ZELKDB_CLI_OBJECTDIGEST_H_

#include <cstddef>
#include <memory>
#include <string>

namespace zelkdb::cli {

constexpr std::size_t kObjectNameLength = 64;

class ObjectDigest {
 public:
  ObjectDigest();
  ~ObjectDigest();
  ObjectDigest(const ObjectDigest&) = delete;
  ObjectDigest& operator=(const ObjectDigest&) = delete;
  void update(const void* data, std::size_t size);
  // The hex digest; the object must not be updated afterwards.
  std::string finishHex();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The object name of a whole buffer.
std::string objectNameOf(const void* data, std::size_t size);

// True for 64 lower-case hex digits.
bool isObjectName(const std::string& text);

}  // namespace zelkdb::cli

#endif  // ZELKDB_CLI_OBJECTDIGEST_H_
