# The part of the mingw-w64 toolchain files that both Windows architectures
# share: compilers of the triplet that the including file set, the search
# roots, the statically linked GCC runtime and wine as the emulator. Included
# by mingw-w64-i686.cmake and mingw-w64-x86_64.cmake after they set
# CMAKE_SYSTEM_PROCESSOR and ZELKDB_MINGW_TRIPLET.
set(CMAKE_SYSTEM_NAME Windows)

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
