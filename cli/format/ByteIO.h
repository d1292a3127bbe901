// The two byte interfaces the store's formats are written over: a
// sequential Writer and a ReaderAt (n bytes at an offset, and the size), so
// that a format neither knows nor cares whether its bytes lie in a file, in
// memory or on a remote store. Both answer 0 for success, else a code of
// the system (an errno value, a Windows error) or kByteIoOutOfRange.
#ifndef ZELKDB_CLI_FORMAT_BYTEIO_H_
#define ZELKDB_CLI_FORMAT_BYTEIO_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zelkdb::cli::format {

// A read that reaches past the end of what the reader holds.
constexpr unsigned int kByteIoOutOfRange = 0x20001;

class Writer {
 public:
  virtual ~Writer() = default;
  // Appends size bytes; 0 or the failure.
  [[nodiscard]] virtual unsigned int write(const void* data, std::size_t size) = 0;
};

class ReaderAt {
 public:
  virtual ~ReaderAt() = default;
  virtual std::uint64_t size() const = 0;
  // Reads exactly size bytes at offset into out (resized to size): 0,
  // kByteIoOutOfRange when offset + size passes the end, or the failure.
  [[nodiscard]] virtual unsigned int readAt(std::uint64_t offset, std::size_t size,
                                            std::string& out) = 0;
};

// A Writer into a string it owns. failAfter >= 0 makes writes fail (with
// kByteIoOutOfRange) once that many bytes are held: a fault seam for tests.
class StringWriter : public Writer {
 public:
  explicit StringWriter(std::int64_t failAfter = -1) : failAfter_(failAfter) {}
  [[nodiscard]] unsigned int write(const void* data, std::size_t size) override;
  const std::string& bytes() const { return bytes_; }
  std::string take() { return std::move(bytes_); }

 private:
  std::string bytes_;
  std::int64_t failAfter_;
};

// A ReaderAt over bytes the caller keeps alive.
class StringReaderAt : public ReaderAt {
 public:
  explicit StringReaderAt(std::string_view bytes) : bytes_(bytes) {}
  std::uint64_t size() const override { return bytes_.size(); }
  [[nodiscard]] unsigned int readAt(std::uint64_t offset, std::size_t size,
                                    std::string& out) override;

 private:
  std::string_view bytes_;
};

}  // namespace zelkdb::cli::format

#endif  // ZELKDB_CLI_FORMAT_BYTEIO_H_
