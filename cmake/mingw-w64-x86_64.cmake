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
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ZELKDB_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ZELKDB_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZELKDB_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${ZELKDB_MINGW_TRIPLET}-windres)
set(CMAKE_AR ${ZELKDB_MINGW_TRIPLET}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${ZELKDB_MINGW_TRIPLET}-gcc-ranlib-posix CACHE FILEPATH "")

if(NOT ZELKDB_WINDOWS_PREFIX AND DEFINED ENV{ZELKDB_WINDOWS_PREFIX})
  set(ZELKDB_WINDOWS_PREFIX "$ENV{ZELKDB_WINDOWS_PREFIX}")
endif()
# try_compile projects read this file again and need the same roots.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ZELKDB_WINDOWS_PREFIX)

set(CMAKE_FIND_ROOT_PATH /usr/${ZELKDB_MINGW_TRIPLET} ${ZELKDB_WINDOWS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The GCC runtime (libgcc, libstdc++, winpthread) is linked into every
# executable and DLL, so that nothing but system DLLs and libzelkdb.dll has
# to sit beside a program.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

# Test discovery and ctest run the programs through wine.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
