// The list of damaged objects, DEST/damaged: the objects a check (verify, a
// restore's read, a backup's) found missing or failing their check, so that
// the next backup writes them again. One frame, sealed like an object under
// the associated data of its file name, of the object names (64 hex digits
// each) one a line, every line ended by "\n": sorted as written, taken in any
// order (lists written before were not sorted). No file: no damaged object.
//
// The reader refuses any other plaintext, or a frame that does not open,
// with a code and a message; what it allocates is bounded by the frame's
// plaintext bound.
#ifndef ZELKDB_CLI_FORMAT_DAMAGEDLIST_H_
#define ZELKDB_CLI_FORMAT_DAMAGEDLIST_H_

#include <string>
#include <string_view>
#include <vector>

#include "ByteIO.h"
#include "FormatStatus.h"
#include "ObjectCodec.h"

namespace zelkdb::cli::format {

constexpr const char* kDamagedFileName = "damaged";
// The most names of one list (its plaintext stays within an object's bound).
constexpr std::size_t kMaxDamagedNames = kMaxObjectPlainBytes / 65;

// The plaintext of a list (names sorted, a name twice written once), and its
// reader: kOk, kTooLarge or kDamaged with a message (names then empty). The
// names read are those of the text, in its order.
std::string encodeDamagedList(std::vector<std::string> names);
[[nodiscard]] FormatCode decodeDamagedList(std::string_view plain, std::vector<std::string>& names,
                                           std::string& error);

// Writes the sealed list over out: kOk, kInvalidArgument (a name that is not
// an object name, more than kMaxDamagedNames), kWriteFailed, kCryptoFailed.
[[nodiscard]] FormatCode writeDamagedList(Writer& out, ObjectCodec& codec,
                                          const std::vector<std::string>& names,
                                          std::string& error);
// Reads a whole sealed list: kOk, kTooLarge, kDamaged with a message,
// kReadFailed.
[[nodiscard]] FormatCode readDamagedList(ReaderAt& in, ObjectCodec& codec,
                                         std::vector<std::string>& names, std::string& error);

}  // namespace zelkdb::cli::format

#endif  // ZELKDB_CLI_FORMAT_DAMAGEDLIST_H_
