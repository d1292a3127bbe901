# Cross-build for 32-bit Windows (i686, the architecture of the client's own
# processes) with Debian's mingw-w64 GCC (posix thread model: the win32 model
# lacks std::mutex in GCC 12) and run what is built under wine.
#
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake \
#         -DZELKDB_WINDOWS_PREFIX=<dependencies> ...
#
# ZELKDB_WINDOWS_PREFIX (or the environment variable of that name) lists the
# prefixes holding the cross-built dependencies (and, for a client project,
# the installed library). Libraries, headers and packages are searched only
# there and in the mingw root, never on the host.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(ZELKDB_MINGW_TRIPLET i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
