// Seams through which the tool's own tests play what a test cannot arrange
// from outside: a writer that appends to a file while a backup reads it,
// a backup into a store of format 1 (which the tool refuses), so that the
// tests have one to restore. They exist only in the test build of the tool
// (compiled with ZELKDB_TEST_HOOKS, a program that is not installed); in
// the installed tool every hook does nothing.
#ifndef ZELKDB_CLI_TESTHOOKS_H_
#define ZELKDB_CLI_TESTHOOKS_H_

#include <memory>
#include <string>

#include "ObjectStore.h"

namespace zelkdb::cli::testhooks {

// After every read of a file (source: its full path) by a backup.
void afterFileRead(const std::string& source);
// Whether a backup may write into a store of format 1.
bool backupWritesFormatOne();
// The store of format 1 at location for such a backup (a writer), or null.
std::unique_ptr<ObjectStore> formatOneStore(const std::string& location);

}  // namespace zelkdb::cli::testhooks

#endif  // ZELKDB_CLI_TESTHOOKS_H_
