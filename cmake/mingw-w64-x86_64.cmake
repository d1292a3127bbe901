# Cross-build for 64-bit Windows with Debian's mingw-w64 GCC (posix thread
# model: the win32 model lacks std::mutex in GCC 12) and run what is built
# under wine.
#
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#         -DZELKDB_WINDOWS_PREFIX=<dependencies> ...
#
# ZELKDB_WINDOWS_PREFIX (or the environment variable of that name) lists the
# prefixes holding the cross-built dependencies (and, for a client project,
# the installed library). Libraries, headers and packages are searched only
# there and in the mingw root, never on the host.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(ZELKDB_MINGW_TRIPLET x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
