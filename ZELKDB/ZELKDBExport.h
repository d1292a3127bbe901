// Export macro of libzelkdb: the library is built with hidden visibility and
// only what carries ZELKDB_EXPORT is visible to clients.
#ifndef ZELKDB_ZELKDBEXPORT_H_
#define ZELKDB_ZELKDBEXPORT_H_

#if defined(ZELKDB_STATIC)
#define ZELKDB_EXPORT
#elif defined(ZELKDB_BUILDING_LIBRARY)
#define ZELKDB_EXPORT __attribute__((visibility("default")))
#else
#define ZELKDB_EXPORT
#endif

#endif  // ZELKDB_ZELKDBEXPORT_H_
