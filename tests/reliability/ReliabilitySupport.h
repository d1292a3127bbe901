// Shared pieces of the reliability tests that need no second process: the
// long-run switch, counts and seeds from the environment, the figures line,
// and file records.
//
// Figures for docs/RELIABILITY.md are printed on stdout as one line per test:
// "RELIABILITY <name>: <key>=<value> ...", collected by tools/reliability.sh.
#ifndef ZELKDB_TESTS_RELIABILITY_RELIABILITYSUPPORT_H_
#define ZELKDB_TESTS_RELIABILITY_RELIABILITYSUPPORT_H_

#include <cstdint>
#include <memory>
#include <string>

#include "ZELKDB/ZELKDBRecords.h"

// ZELKDB_UNDER_TSAN: defined in a ThreadSanitizer build, where the thread
// tests run fewer rounds.
#if defined(__SANITIZE_THREAD__)
#define ZELKDB_UNDER_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ZELKDB_UNDER_TSAN 1
#endif
#endif

namespace zelkdb::testing {

// True when ZELKDB_RELIABILITY_LONG is set to anything but "" or "0".
bool reliabilityLongMode();
// The decimal value of an environment variable, or `fallback` when it is
// unset or not a positive number.
long envCount(const char* name, long fallback);
// The seed of a randomised test: ZELKDB_RELIABILITY_SEED when set, else one
// drawn from the clock.
std::uint64_t reliabilitySeed();
// Prints "RELIABILITY <name>: <figures>" on stdout and flushes it.
void printReliabilityLine(const std::string& name, const std::string& figures);

// A backup file record (whole file, state waiting); the name is `name`.
// Records are large (fixed text arrays), so they live on the heap.
std::unique_ptr<_tag_ZELK_FILE_INFO> makeBackupFile(int id, int batch, std::int64_t size,
                                                    const std::wstring& name);
std::unique_ptr<_tag_ZELK_FILE_INFO_Sync> makeSyncFile(int id, int batch, std::int64_t size,
                                                       const std::wstring& name);

}  // namespace zelkdb::testing

#endif  // ZELKDB_TESTS_RELIABILITY_RELIABILITYSUPPORT_H_
