#include "Passphrase.h"

#include <sodium.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "ObjectStore.h"
#include "SystemCalls.h"

namespace zelkdb::cli {
namespace {

void wipe(std::string& text) {
  if (!text.empty()) sodium_memzero(text.data(), text.size());
  text.clear();
}

// The first line of a file, without its line end.
bool firstLineOf(const std::string& path, std::string& line, std::string& error) {
  sys::File file;
  sys::FileStatus status;
  unsigned int code = file.openRead(path);
  if (code == 0) code = file.status(status);
  if (code == 0 && status.size > 64 * 1024) code = EFBIG;
  std::string text(code == 0 ? static_cast<std::size_t>(status.size) : 0, '\0');
  std::size_t got = 0;
  if (code == 0) code = file.readFull(text.data(), text.size(), got);
  if (code != 0) {
    wipe(text);
    error = "cannot read the password file " + path + ": " + sys::errorText(code);
    return false;
  }
  text.resize(got);
  const std::size_t end = text.find_first_of("\r\n");
  line.assign(text, 0, end);
  wipe(text);
  return true;
}

bool askTerminal(bool twice, const std::string& what, Secret& out, std::string& error) {
  const std::string prompt = "passphrase for " + what + ": ";
  if (unsigned int code = sys::readSecretLine(prompt, out.text())) {
    error = "no passphrase for " + what + ": set ZELKDB_PASSWORD, pass --password-file FILE, "
            "or run on a terminal (" + sys::errorText(code) + ")";
    return false;
  }
  if (!twice) return true;
  Secret again;
  if (sys::readSecretLine("the same passphrase again: ", again.text()) != 0 ||
      again.text() != out.text()) {
    error = "the two passphrases differ";
    return false;
  }
  return true;
}

}  // namespace

Secret::~Secret() { wipe(text_); }

std::string& newPasswordFile() {
  static std::string path;
  return path;
}

bool passphraseFor(PassphraseUse use, const std::string& what, Secret& out,
                   std::string& error) {
  const bool change = use == PassphraseUse::kChange;
  const std::string& file = change ? newPasswordFile() : storeAccess().passwordFile;
  bool ok = true;
  if (!file.empty()) {
    ok = firstLineOf(file, out.text(), error);
  } else if (sys::environmentValue(change ? "ZELKDB_NEW_PASSWORD" : "ZELKDB_PASSWORD",
                                   out.text())) {
    // Taken as it is set.
  } else {
    ok = askTerminal(use != PassphraseUse::kOpen, what, out, error);
  }
  if (ok && out.text().empty()) {
    error = "the passphrase for " + what + " is empty";
    ok = false;
  }
  return ok;
}

}  // namespace zelkdb::cli
