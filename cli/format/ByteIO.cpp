/*
 * Writes and reads byte ranges held in memory, answering kByteIoOutOfRange in place of a partial
 * result.
 */
#include "ByteIO.h"

namespace zelkdb::cli::format {

unsigned int StringWriter::write(const void* data, std::size_t size) {
  if (failAfter_ >= 0 && bytes_.size() + size > static_cast<std::uint64_t>(failAfter_)) {
    return kByteIoOutOfRange;
  }
  bytes_.append(static_cast<const char*>(data), size);
  return 0;
}

unsigned int StringReaderAt::readAt(std::uint64_t offset, std::size_t size, std::string& out) {
  // Testing offset first keeps the subtraction from wrapping, and offset + size is never formed.
  if (offset > bytes_.size() || size > bytes_.size() - offset) return kByteIoOutOfRange;
  out.assign(bytes_.data() + offset, size);
  return 0;
}

}  // namespace zelkdb::cli::format
