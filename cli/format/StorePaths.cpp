/*
 * Maps object and pack names to their paths in the store and back. The first two digits of a name
 * become a folder, which fanOf writes and takeFan reads; the parsers accept what the builders
 * produce and leave name empty for other paths.
 */
#include "StorePaths.h"

#include "BinaryCodec.h"

namespace zelkdb::cli::format {
namespace {

constexpr std::string_view kPackSuffix = ".pack";

// "<folder>/<first 2 digits>/" of a name.
std::string fanOf(const char* folder, std::string_view name) {
  return std::string(folder) + "/" + std::string(name.substr(0, 2)) + "/";
}

// Reads "<folder>/<2 digits>/" at the front of path; false when path does
// not start so.
bool takeFan(std::string_view& path, const char* folder, std::string_view& fan) {
  const std::string prefix = std::string(folder) + "/";
  // The 3 is two digits and a slash: after "objects/" (8 characters) the slash must be at index
  // 10.
  if (path.size() < prefix.size() + 3 || path.substr(0, prefix.size()) != prefix ||
      path[prefix.size() + 2] != '/') {
    return false;
  }
  fan = path.substr(prefix.size(), 2);
  path.remove_prefix(prefix.size() + 3);
  return true;
}

}  // namespace

std::string objectPath(std::string_view name) {
  // The folder already holds the first two digits, so the file name omits them; the size test
  // keeps substr from throwing on a shorter name.
  return fanOf(kObjectsFolder, name) + std::string(name.substr(name.size() < 2 ? name.size() : 2));
}

std::string packPath(std::string_view name) {
  return fanOf(kPacksFolder, name) + std::string(name) + std::string(kPackSuffix);
}

bool parseObjectPath(std::string_view path, std::string& name) {
  std::string_view fan;
  name.clear();
  if (!takeFan(path, kObjectsFolder, fan)) return false;
  const std::string full = std::string(fan) + std::string(path);
  if (!isDigestHex(full)) return false;
  name = full;
  return true;
}

bool parsePackPath(std::string_view path, std::string& name) {
  std::string_view fan;
  name.clear();
  if (!takeFan(path, kPacksFolder, fan) || path.size() != kDigestHexLength + kPackSuffix.size() ||
      path.substr(kDigestHexLength) != kPackSuffix) {
    return false;
  }
  const std::string_view digest = path.substr(0, kDigestHexLength);
  // A pack's file name repeats the folder's digits, so a pack in the wrong folder is refused.
  if (!isDigestHex(digest) || digest.substr(0, 2) != fan) return false;
  name.assign(digest);
  return true;
}

}  // namespace zelkdb::cli::format
