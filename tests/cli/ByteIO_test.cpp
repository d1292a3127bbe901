// The in-memory reader and writer that tests and fuzzers put under the
// formats: reads past the end fail, and the writer's fault seam fails as a
// full volume would.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "format/ByteIO.h"

namespace zelkdb::cli::testing {
namespace {

TEST(ByteIO, MemoryReaderAndWriterKeepTheirBounds) {
  const std::string bytes = "0123456789";
  format::StringReaderAt reader(bytes);
  std::string out;
  EXPECT_EQ(reader.size(), 10u);
  EXPECT_EQ(reader.readAt(2, 3, out), 0u);
  EXPECT_EQ(out, "234");
  EXPECT_EQ(reader.readAt(10, 0, out), 0u);
  EXPECT_EQ(reader.readAt(8, 3, out), format::kByteIoOutOfRange);
  EXPECT_EQ(reader.readAt(11, 0, out), format::kByteIoOutOfRange);
  EXPECT_EQ(reader.readAt(1, std::numeric_limits<std::size_t>::max(), out),
            format::kByteIoOutOfRange);
  format::StringWriter writer(4);
  EXPECT_EQ(writer.write("abc", 3), 0u);
  EXPECT_EQ(writer.write("de", 2), format::kByteIoOutOfRange);
  EXPECT_EQ(writer.bytes(), "abc");
}

}  // namespace
}  // namespace zelkdb::cli::testing
