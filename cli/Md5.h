// MD5 digest, the checksum the tool records for every file it backs up and
// verifies on restore. Not used for anything security related. Computed by
// OpenSSL's EVP digest interface on Linux (Md5_posix.cpp) and by the
// system's CNG hash provider on Windows (Md5_windows.cpp), where the build
// has no OpenSSL.
#ifndef ZELKDB_CLI_MD5_H_
#define ZELKDB_CLI_MD5_H_

#include <cstddef>
#include <memory>
#include <string>

namespace zelkdb::cli {

class Md5 {
 public:
  Md5();
  ~Md5();
  Md5(const Md5&) = delete;
  Md5& operator=(const Md5&) = delete;
  // Adds bytes to the digest; may be called any number of times.
  void update(const void* data, std::size_t size);
  // The digest as 32 lower-case hex digits; the object must not be updated
  // afterwards.
  std::string finishHex();

  static constexpr std::size_t kDigestBytes = 16;

 private:
  // The system's part: the digest's bytes; false when it cannot be had.
  bool finish(unsigned char (&digest)[kDigestBytes]);

  struct Context;
  std::unique_ptr<Context> context_;
};

// Hex digest of a whole text.
std::string md5Hex(const std::string& bytes);

}  // namespace zelkdb::cli

#endif  // ZELKDB_CLI_MD5_H_
