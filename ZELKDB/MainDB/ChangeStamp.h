// The change stamp of a task row: whole seconds since 1970 times 1000 plus a
// pseudo-random number from 0 to 999. It is renewed whenever a task's state is
// written, so that a client can tell a state change by comparing two stamps.
#ifndef ZELKDB_MAINDB_CHANGESTAMP_H_
#define ZELKDB_MAINDB_CHANGESTAMP_H_

#include <cstdint>

namespace zelkdb {

// A fresh stamp. The generator is seeded once per process; safe from any
// thread.
std::int64_t newChangeStamp();

}  // namespace zelkdb

#endif  // ZELKDB_MAINDB_CHANGESTAMP_H_
