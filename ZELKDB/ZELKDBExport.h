// Export macro of libzelkdb: only what carries ZELKDB_EXPORT is visible to
// clients (NS_ZELK_DB and the two factories).
//   Windows: __declspec(dllexport) while the DLL is built, dllimport for its
//            clients; nothing else leaves the DLL.
//   Linux:   the library is built with hidden visibility; the macro makes the
//            marked names visible.
// ZELKDB_STATIC (the tests' static copy of the sources) marks nothing.
#ifndef ZELKDB_ZELKDBEXPORT_H_
#define ZELKDB_ZELKDBEXPORT_H_

#if defined(ZELKDB_STATIC)
#define ZELKDB_EXPORT
#elif defined(_WIN32)
#if defined(ZELKDB_BUILDING_LIBRARY)
#define ZELKDB_EXPORT __declspec(dllexport)
#else
#define ZELKDB_EXPORT __declspec(dllimport)
#endif
#elif defined(ZELKDB_BUILDING_LIBRARY)
#define ZELKDB_EXPORT __attribute__((visibility("default")))
#else
#define ZELKDB_EXPORT
#endif

#endif  // ZELKDB_ZELKDBEXPORT_H_
