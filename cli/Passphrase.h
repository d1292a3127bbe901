// Where a store's passphrase comes from: --password-file FILE (its first
// line), else $ZELKDB_PASSWORD, else a prompt on the terminal with the echo
// off. With none of these (a script without a terminal) the command stops
// with a message that names them. The passphrase is never part of a
// message, and the strings that held it are zeroed when they go.
#ifndef ZELKDB_CLI_PASSPHRASE_H_
#define ZELKDB_CLI_PASSPHRASE_H_

#include <string>

namespace zelkdb::cli {

// A string that zeroes its bytes when it goes.
class Secret {
 public:
  Secret() = default;
  ~Secret();
  Secret(const Secret&) = delete;
  Secret& operator=(const Secret&) = delete;
  std::string& text() { return text_; }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

// Which passphrase: a store's own, or the new one of a change.
enum class PassphraseUse { kOpen, kCreate, kChange };

// The passphrase for use: kOpen and kCreate read --password-file or
// $ZELKDB_PASSWORD; kChange reads --new-password-file or
// $ZELKDB_NEW_PASSWORD. Without one the terminal is asked (twice for a new
// passphrase). False with a message when none can be had, or it is empty.
[[nodiscard]] bool passphraseFor(PassphraseUse use, const std::string& what, Secret& out,
                                 std::string& error);

// The file a new passphrase is read from (key passwd --new-password-file).
std::string& newPasswordFile();

}  // namespace zelkdb::cli

#endif  // ZELKDB_CLI_PASSPHRASE_H_
