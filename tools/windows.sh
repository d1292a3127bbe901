#!/usr/bin/env bash
# The Windows build: cross-builds the library, the zelkdb tool and their tests
# for 32-bit Windows (x86, i686: the architecture of the client's processes)
# and for 64-bit Windows (x64) with Debian's mingw-w64 GCC, runs the tests
# under wine (the tool's end-to-end tests too), checks the DLL's export table,
# installs the build and runs a client program built against the installed
# package, for each architecture in turn. Exits non-zero on any failure.
#
# Everything comes from Debian 12 packages of the versions pinned below. The
# dependencies are cross-built once per architecture from Debian's sources
# into build/windows-x86-deps/prefix and build/windows-deps/prefix (x64) and
# reused while the pinned versions stay the same. Each architecture has its
# own build folder (build/windows-x86, build/windows) and wine prefix inside it.
#
#   tools/windows.sh [-j N] [--arch x86|x64|both] [deps]
#     --arch: one architecture only, for a quick local run (default: both;
#             the test command and CI always run both)
#     deps:   stop once the dependencies are built
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
jobs="$(nproc)"
only_deps=0
arches=(x86 x64)
usage="usage: tools/windows.sh [-j N] [--arch x86|x64|both] [deps]"
while (($#)); do
  case "$1" in
    -j) jobs="$2"; shift 2 ;;
    --arch)
      case "${2:-}" in
        x86|x64) arches=("$2") ;;
        both) arches=(x86 x64) ;;
        *) echo "$usage" >&2; exit 2 ;;
      esac
      shift 2 ;;
    deps) only_deps=1; shift ;;
    *) echo "$usage" >&2; exit 2 ;;
  esac
done

# ---- pinned versions ----------------------------------------------------------
# Host packages: the cross toolchain, wine, and the tools that unpack and
# prepare the dependency sources.
# wine32 and libwine of the i386 architecture run the 32-bit programs (dpkg
# gets that architecture added first).
host_packages=(
  g++-mingw-w64-x86-64-posix=12.2.0-14+deb12u1+25.2+b1
  gcc-mingw-w64-x86-64-posix=12.2.0-14+deb12u1+25.2+b1
  mingw-w64-x86-64-dev=10.0.0-3
  g++-mingw-w64-i686-posix=12.2.0-14+deb12u1+25.2+b1
  gcc-mingw-w64-i686-posix=12.2.0-14+deb12u1+25.2+b1
  mingw-w64-i686-dev=10.0.0-3
  wine=8.0~repack-4
  wine64=8.0~repack-4
  libwine:amd64=8.0~repack-4
  wine32:i386=8.0~repack-4
  libwine:i386=8.0~repack-4
  dpkg-dev=1.21.22
  tcl8.6=8.6.13+dfsg-2
  googletest=1.12.1-0.2
  libcli11-dev=2.1.2+ds-1
  autoconf=2.71-3
  automake=1:1.16.5-1.3
  libtool=2.4.7-7~deb12u1
)
# Source packages, the versions whose -dev packages the Linux build uses.
sqlite_version=3.40.1-2+deb12u2
jsoncpp_version=1.9.5-4
log4cplus_version=2.0.8-1
sodium_version=1.0.18-1+deb12u1
zstd_version=1.5.4+dfsg2-5+deb12u1
source_packages=(sqlite3="$sqlite_version" libjsoncpp="$jsoncpp_version" log4cplus="$log4cplus_version"
                 libsodium="$sodium_version" libzstd="$zstd_version")

# The folders and tools of one architecture; set by use_arch.
arch="" triplet="" toolchain="" deps="" prefix="" build=""
use_arch() {
  arch="$1"
  case "$arch" in
    x86) triplet=i686-w64-mingw32 toolchain="$root/cmake/mingw-w64-i686.cmake"
         deps="$root/build/windows-x86-deps" build="$root/build/windows-x86" ;;
    x64) triplet=x86_64-w64-mingw32 toolchain="$root/cmake/mingw-w64-x86_64.cmake"
         deps="$root/build/windows-deps" build="$root/build/windows" ;;
  esac
  prefix="$deps/prefix"
}

SUDO=""
if [[ $(id -u) -ne 0 ]]; then SUDO="sudo"; fi
started=$SECONDS

step() { echo "== windows ${arch:+$arch }[$((SECONDS - started)) s]: $*"; }

install_host_packages() {
  local missing=() pinned name version
  for pinned in "${host_packages[@]}"; do
    name="${pinned%%=*}"
    version="${pinned#*=}"
    if [[ "$(dpkg-query -W -f='${Status} ${Version}' "$name" 2>/dev/null)" != "install ok installed $version" ]]; then
      missing+=("$pinned")
    fi
  done
  if ((${#missing[@]})); then
    step "installing ${missing[*]}"
    if ! dpkg --print-foreign-architectures | grep -qx i386; then
      $SUDO dpkg --add-architecture i386
    fi
    # Others may hold the package lock for a while (another build's setup).
    $SUDO apt-get -o DPkg::Lock::Timeout=900 update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get -o DPkg::Lock::Timeout=900 install -y -qq \
      --no-install-recommends "${missing[@]}" >/dev/null
  fi
}

# The Linux build uses the -dev packages of these sources; say so when the
# machine has moved on from the pinned versions (the pins then want a bump).
check_linux_versions() {
  local pair dev pinned have
  for pair in libsqlite3-dev="$sqlite_version" libjsoncpp-dev="$jsoncpp_version" \
              liblog4cplus-dev="$log4cplus_version"; do
    dev="${pair%%=*}"
    pinned="${pair#*=}"
    have="$(dpkg-query -W -f='${Version}' "$dev" 2>/dev/null || true)"
    if [[ "$have" != "$pinned" ]]; then
      echo "windows.sh: note: the Linux build uses $dev ${have:-(none)}, this build $pinned" >&2
    fi
  done
}

# apt-get with a configuration of its own: the deb-src entries of the Debian
# archive, with lists and caches under build/. The machine's sources stay as
# they are.
private_apt() {
  local dir="$deps/apt"
  apt-get -o Dir::Etc::SourceList="$dir/sources.list" -o Dir::Etc::SourceParts="$dir/none" \
    -o Dir::State::Lists="$dir/lists" -o Dir::Cache="$dir/cache" \
    -o APT::Sandbox::User=root -o Debug::NoLocking=1 "$@"
}

fetch_sources() {
  local dir="$deps/apt"
  mkdir -p "$dir/lists/partial" "$dir/cache/archives/partial" "$dir/none" "$deps/src"
  local keyring=/usr/share/keyrings/debian-archive-keyring.gpg
  cat >"$dir/sources.list" <<EOF
deb-src [signed-by=$keyring] http://deb.debian.org/debian bookworm main
deb-src [signed-by=$keyring] http://deb.debian.org/debian bookworm-updates main
deb-src [signed-by=$keyring] http://deb.debian.org/debian-security bookworm-security main
EOF
  step "fetching the sources of ${source_packages[*]}"
  private_apt update -qq
  rm -rf "$deps/src" && mkdir -p "$deps/src"
  # apt checks the files against the signed archive; dpkg-source then unpacks
  # them with Debian's patches applied.
  (cd "$deps/src" && private_apt source -qq "${source_packages[@]}" 2>&1 |
    grep -v -e '^gpgv:' -e 'cannot verify inline signature' -e '^dpkg-source: info:' || true)
  for p in sqlite3-3.40.1 libjsoncpp-1.9.5 log4cplus-2.0.8 libsodium-1.0.18 libzstd-1.5.4+dfsg2; do
    [[ -d "$deps/src/$p" ]] || { echo "windows.sh: source $p missing" >&2; exit 1; }
  done
}

# wine's wcsftime answers the size of the buffer instead of 0 when the text
# does not fit, so log4cplus's wide build (which formats its time stamps with
# wcsftime into a buffer one unit short at first) cuts the last digit of every
# time stamp. A full buffer is taken as too small, as the C standard and
# Windows' own runtime have it; nothing else changes.
patch_log4cplus() {
  local file="$deps/src/log4cplus-2.0.8/src/timehelper.cxx"
  grep -q '^        if (len == 0)$' "$file" ||
    { echo "windows.sh: log4cplus time formatting not where expected" >&2; exit 1; }
  sed -i 's/^        if (len == 0)$/        if (len >= buffer_size)\n            len = 0;\n        if (len == 0)/' "$file"
}

# One CMake project of a dependency, cross-built and installed into the prefix.
cmake_dependency() {
  local source="$1"; shift
  local name; name="$(basename "$source")"
  cmake -S "$source" -B "$deps/build/$name" -G "Unix Makefiles" \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DZELKDB_WINDOWS_PREFIX="$prefix" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" \
    -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DBUILD_SHARED_LIBS=OFF "$@" >"$deps/build/$name.log" 2>&1 ||
    { cat "$deps/build/$name.log"; exit 1; }
  cmake --build "$deps/build/$name" -j "$jobs" >>"$deps/build/$name.log" 2>&1 ||
    { tail -50 "$deps/build/$name.log"; exit 1; }
  cmake --install "$deps/build/$name" >>"$deps/build/$name.log" 2>&1
}

build_sqlite() {
  local src="$deps/src/sqlite3-3.40.1" out="$deps/build/sqlite"
  mkdir -p "$out" "$prefix/include" "$prefix/lib/pkgconfig"
  # The amalgamation is generated on the host (it needs tclsh), then compiled
  # for Windows with the options of Debian's own build.
  (cd "$out" && "$src/configure" >config.log 2>&1 && make -s sqlite3.c >make.log 2>&1) ||
    { tail -30 "$out/config.log" "$out/make.log"; exit 1; }
  local options
  options="$(sed -n '/^export CFLAGS += /,/^$/p' "$src/debian/rules" |
    grep -o -- '-DSQLITE_[A-Z0-9_]*\(=[0-9]*\)\?' | tr '\n' ' ')"
  # shellcheck disable=SC2086
  "$triplet-gcc-posix" -O2 -fno-strict-aliasing $options -c "$out/sqlite3.c" -o "$out/sqlite3.o"
  rm -f "$prefix/lib/libsqlite3.a"
  "$triplet-gcc-ar-posix" rcs "$prefix/lib/libsqlite3.a" "$out/sqlite3.o"
  cp "$out/sqlite3.h" "$src/src/sqlite3ext.h" "$prefix/include/"
  echo "$options" >"$out/options"
}

# libsodium (BLAKE2b for file names that must be shortened, and the tool's
# object names): its own configure, for the mingw host, static only.
build_sodium() {
  local src="$deps/src/libsodium-1.0.18" out="$deps/build/sodium"
  mkdir -p "$out"
  # Debian's source carries no generated configure: make it as Debian does.
  (cd "$src" && autoreconf -fi >"$out/autoreconf.log" 2>&1) ||
    { tail -30 "$out/autoreconf.log"; exit 1; }
  (cd "$out" && "$src/configure" --host="$triplet" --prefix="$prefix" --disable-shared \
     --enable-static --disable-dependency-tracking CC="$triplet-gcc-posix" \
     AR="$triplet-gcc-ar-posix" RANLIB="$triplet-gcc-ranlib-posix" >config.log 2>&1 &&
   make -s -j "$jobs" >make.log 2>&1 && make -s install >>make.log 2>&1) ||
    { tail -30 "$out/config.log" "$out/make.log"; exit 1; }
}

# zstd (the tool's compression): the library alone, static, with its
# libzstd.pc for pkg-config; multithreading and the legacy formats as in
# Debian's build.
build_zstd() {
  cmake_dependency "$deps/src/libzstd-1.5.4+dfsg2/build/cmake" -DZSTD_BUILD_PROGRAMS=OFF \
    -DZSTD_BUILD_TESTS=OFF -DZSTD_BUILD_CONTRIB=OFF -DZSTD_BUILD_SHARED=OFF \
    -DZSTD_BUILD_STATIC=ON -DZSTD_MULTITHREAD_SUPPORT=ON
  [[ -f "$prefix/lib/pkgconfig/libzstd.pc" && -f "$prefix/lib/libzstd.a" ]] ||
    { echo "windows.sh: zstd installed no libzstd.pc or libzstd.a" >&2; exit 1; }
}

build_dependencies() {
  local stamp="$prefix/zelkdb-deps.stamp"
  local want
  # The pinned versions and the recipe: a change to either builds afresh.
  want="$(printf '%s\n' "$triplet" "${host_packages[@]}" "${source_packages[@]}"
          { declare -f fetch_sources cmake_dependency build_sqlite build_sodium build_zstd \
              patch_log4cplus build_dependencies
            cat "$toolchain" "$root/cmake/mingw-w64-common.cmake"; } | sha256sum | cut -c1-64)"
  if [[ -f "$stamp" && "$(cat "$stamp")" == "$want" ]]; then
    step "dependencies up to date in $prefix"
    return
  fi
  local started=$SECONDS
  rm -rf "$prefix" "$deps/build"
  mkdir -p "$prefix" "$deps/build"
  fetch_sources
  patch_log4cplus
  # The four builds run side by side: each has long single-threaded stretches
  # (SQLite's one source file, the configure checks of the others).
  step "building SQLite $sqlite_version, JsonCpp $jsoncpp_version, log4cplus $log4cplus_version" \
       "(wide-character build), libsodium $sodium_version, zstd $zstd_version and GoogleTest" \
       "(from /usr/src/googletest)"
  local pids=()
  build_sqlite & pids+=($!)
  build_sodium & pids+=($!)
  build_zstd & pids+=($!)
  cmake_dependency "$deps/src/libjsoncpp-1.9.5" -DJSONCPP_WITH_TESTS=OFF \
    -DJSONCPP_WITH_POST_BUILD_UNITTEST=OFF -DBUILD_STATIC_LIBS=ON -DBUILD_OBJECT_LIBS=OFF \
    -DJSONCPP_WITH_PKGCONFIG_SUPPORT=ON -DJSONCPP_WITH_CMAKE_PACKAGE=ON & pids+=($!)
  # Without the thread pool: it serves only asynchronous appenders, which the
  # library does not use, and was seen to crash at exit. Wide file names go
  # straight to the runtime's wide open.
  cmake_dependency "$deps/src/log4cplus-2.0.8" -DUNICODE=ON -DLOG4CPLUS_BUILD_TESTING=OFF \
    -DLOG4CPLUS_BUILD_LOGGINGSERVER=OFF -DWITH_UNIT_TESTS=OFF \
    -DLOG4CPLUS_ENABLE_THREAD_POOL=OFF -DCMAKE_CXX_FLAGS=-DLOG4CPLUS_FSTREAM_ACCEPTS_WCHAR_T &
  pids+=($!)
  cmake_dependency /usr/src/googletest -DBUILD_GMOCK=OFF -DINSTALL_GTEST=ON & pids+=($!)
  local pid failed=0
  for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
  if ((failed)); then echo "windows.sh: a dependency failed to build" >&2; exit 1; fi
  step "copying the CLI11 headers"
  cp -r /usr/include/CLI "$prefix/include/"
  if [[ -d /usr/share/cmake/CLI11 ]]; then
    mkdir -p "$prefix/share/cmake" && cp -r /usr/share/cmake/CLI11 "$prefix/share/cmake/"
  fi
  echo "$want" >"$stamp"
  step "dependencies built in $((SECONDS - started)) s"
}

# ---- wine -----------------------------------------------------------------------
# One prefix per architecture: a 32-bit prefix for x86, a 64-bit one for x64.
# A prefix made by other wine packages (a 64-bit prefix made before wine32
# was installed fails with "could not load kernel32.dll") is made anew.
export WINEDEBUG=-all
wine_started=0

start_wine() {
  export WINEPREFIX="$build/wine"
  if [[ $arch == x86 ]]; then export WINEARCH=win32; else export WINEARCH=win64; fi
  local made_by
  made_by="$WINEARCH $(dpkg-query -W -f='${Package}:${Architecture}=${Version} ' \
    wine wine64 wine32:i386 libwine:amd64 libwine:i386 2>/dev/null || true)"
  if [[ -d "$WINEPREFIX" && "$(cat "$WINEPREFIX/zelkdb-made-by" 2>/dev/null)" != "$made_by" ]]; then
    step "making the wine prefix anew"
    rm -rf "$WINEPREFIX"
  fi
  mkdir -p "$WINEPREFIX"
  wineserver -p
  wine_started=1
  # The first start sets the prefix up and leaves background processes
  # running; they must not inherit the pipes of a test, or ctest waits for
  # them forever.
  wine cmd /c exit </dev/null >/dev/null 2>&1
  echo "$made_by" >"$WINEPREFIX/zelkdb-made-by"
}

stop_wine() {
  if ((wine_started)); then
    wineserver -k 2>/dev/null || true
    wineserver -w 2>/dev/null || true
    wine_started=0
  fi
}
trap stop_wine EXIT

# ---- the library ------------------------------------------------------------------
configure_and_build() {
  step "building the library, the zelkdb tool and their tests"
  export PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig"
  unset PKG_CONFIG_PATH
  cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DZELKDB_WINDOWS_PREFIX="$prefix" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
    -DZELKDB_BUILD_TESTS=ON -DZELKDB_BUILD_CLI=ON >"$build.configure.log" 2>&1 ||
    { cat "$build.configure.log"; exit 1; }
  cmake --build "$build" -j "$jobs"
}

status=0  # of the architecture being built
failed_arches=()

# Under wine every file call goes through the wine server, which makes the
# fault-injection runs about eight times dearer than on Linux: they arm every
# second call here (every call on Linux), and the thread test makes half the
# calls (as under ThreadSanitizer). Now and then wine fails to start a test
# program at all (it ends at once, without a line of output); a test that
# fails is therefore run once more, and only one that fails twice fails the
# run (the Linux runs give no second chance).
run_tests() {
  step "tests under wine"
  ZELKDB_FAULT_STRIDE=2 ZELKDB_THREAD_OPS=50000 \
    ctest --test-dir "$build" --output-on-failure -j "$jobs" --repeat until-pass:2 || status=1
}

check_exports() {
  step "export table of libzelkdb.dll"
  python3 "$root/tools/check_exports.py" "$build" || status=1
}

install_check() {
  step "install check"
  local work="$build/install-check"
  rm -rf "$work"
  cmake --install "$build" --prefix "$work/prefix" >/dev/null
  for f in bin/libzelkdb.dll bin/zelkdb.exe lib/libzelkdb.dll.a include/ZELKDB/ZELKDBConsole.h \
           lib/cmake/zelkdb/zelkdbConfig.cmake; do
    [[ -f "$work/prefix/$f" ]] || { echo "missing in the installed tree: $f"; status=1; }
  done
  # The installed tool finds the DLL beside it.
  wine "$work/prefix/bin/zelkdb.exe" status --help </dev/null >/dev/null 2>&1 ||
    { echo "install check: the installed zelkdb.exe does not start"; status=1; }
  cmake -S "$root/tests/install" -B "$work/build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DZELKDB_WINDOWS_PREFIX="$work/prefix" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$work/build" >/dev/null
  # The program finds the DLL beside itself, as an installed client would.
  cp "$work/prefix/bin/libzelkdb.dll" "$work/build/"
  if wine "$work/build/consumer.exe" "$(winepath -w "$work/data")" </dev/null; then
    echo "install check: 1 passed, 0 failed"
  else
    echo "install check: 0 passed, 1 failed"
    status=1
  fi
}

"$root/tools/setup.sh"
install_host_packages
check_linux_versions
for a in "${arches[@]}"; do
  use_arch "$a"
  build_dependencies
done
if ((only_deps)); then exit 0; fi
for a in "${arches[@]}"; do
  use_arch "$a"
  status=0
  start_wine
  configure_and_build
  run_tests
  check_exports
  install_check
  stop_wine
  if ((status)); then failed_arches+=("$arch"); fi
  step "done"
done
if ((${#failed_arches[@]})); then
  echo "windows.sh: FAILED (${failed_arches[*]})"
  exit 1
fi
exit 0
