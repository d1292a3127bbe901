/*
 * Turns a list of object names into one sealed frame and back. Writing checks the count and every
 * name first, then sorts, seals and hands the finished frame to the Writer in one call, so a
 * refused list or a failed seal writes nothing. Reading bounds the frame's size before fetching
 * it, opens it, and passes the plaintext to the line parser. When either reader fails, the caller
 * gets an empty list, not the names parsed so far.
 */
#include "DamagedList.h"

#include <algorithm>

#include "BinaryCodec.h"

namespace zelkdb::cli::format {
namespace {

FormatCode refuse(FormatCode code, const std::string& why, std::vector<std::string>& names,
                  std::string& error) {
  names.clear();
  error = why;
  return code;
}

}  // namespace

std::string encodeDamagedList(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  // std::unique drops only neighbours that are equal, so the sort has to come first.
  names.erase(std::unique(names.begin(), names.end()), names.end());
  std::string plain;
  plain.reserve(names.size() * (kDigestHexLength + 1));
  for (const auto& name : names) plain.append(name).push_back('\n');
  return plain;
}

FormatCode decodeDamagedList(std::string_view plain, std::vector<std::string>& names,
                             std::string& error) {
  names.clear();
  // With 64-digit names a line takes 65 bytes, so 258111 names make 16777215 bytes, one less than
  // the 16 MiB an object may hold.
  if (plain.size() > kMaxDamagedNames * (kDigestHexLength + 1)) {
    return refuse(FormatCode::kTooLarge, "the list of damaged objects is longer than a list can be",
                  names, error);
  }
  // An empty text skips the loop and is a valid list of no names.
  for (std::size_t at = 0; at < plain.size();) {
    const std::size_t end = plain.find('\n', at);
    if (end == std::string_view::npos) {
      return refuse(FormatCode::kDamaged, "the list of damaged objects ends inside a line", names,
                    error);
    }
    const std::string_view name = plain.substr(at, end - at);
    if (!isDigestHex(name)) {
      return refuse(FormatCode::kDamaged,
                    "line " + std::to_string(names.size() + 1) +
                        " of the list of damaged objects is not an object name",
                    names, error);
    }
    names.emplace_back(name);
    at = end + 1;
  }
  return FormatCode::kOk;
}

FormatCode writeDamagedList(Writer& out, ObjectCodec& codec, const std::vector<std::string>& names,
                            std::string& error) {
  if (names.size() > kMaxDamagedNames) {
    error = "more damaged objects than a list holds";
    return FormatCode::kInvalidArgument;
  }
  // encodeDamagedList joins names unchecked; a bad one would yield a list that decodeDamagedList
  // refuses as a whole.
  for (const auto& name : names) {
    if (!isDigestHex(name)) {
      error = "not an object name: " + name;
      return FormatCode::kInvalidArgument;
    }
  }
  std::string frame;
  if (const FormatCode code = codec.seal(kDamagedFileName, encodeDamagedList(names), frame);
      code != FormatCode::kOk) {
    error = std::string("cannot seal the list of damaged objects: ") + formatCodeText(code);
    return code;
  }
  if (out.write(frame.data(), frame.size()) != 0) {
    error = "cannot write the list of damaged objects";
    return FormatCode::kWriteFailed;
  }
  return FormatCode::kOk;
}

FormatCode readDamagedList(ReaderAt& in, ObjectCodec& codec, std::vector<std::string>& names,
                           std::string& error) {
  names.clear();
  // The 64 spare bytes cover the frame's overhead (40 sealed, 16 unencrypted) and the short header
  // inside it.
  constexpr std::uint64_t kMaxFrame = kMaxObjectPlainBytes + 64;
  if (in.size() > kMaxFrame) {
    return refuse(FormatCode::kTooLarge, "the list of damaged objects is larger than a list can be",
                  names, error);
  }
  std::string frame, plain;
  if (in.readAt(0, static_cast<std::size_t>(in.size()), frame) != 0) {
    return refuse(FormatCode::kReadFailed, "cannot read the list of damaged objects", names,
                  error);
  }
  const FormatCode code =
      codec.open(kDamagedFileName, frame, kMaxDamagedNames * (kDigestHexLength + 1), plain, error);
  if (code != FormatCode::kOk) {
    return refuse(code, "the list of damaged objects does not open: " + error, names, error);
  }
  return decodeDamagedList(plain, names, error);
}

}  // namespace zelkdb::cli::format
