#!/usr/bin/env python3
"""Lists the methods that ZELKDB/ZELKDBConsole.h declares on NS_ZELK_DB but the
built library does not define. Exit code 1 when any is missing.

For the Windows build (a libzelkdb.dll in BUILD_DIR) it reads the DLL's export
table and also fails when the DLL exports anything but members of NS_ZELK_DB
and the two factories GetZelkdbObj and GetZelkdbMgrObj.

usage: tools/check_exports.py BUILD_DIR
"""
import re
import subprocess
import sys
from pathlib import Path

root = Path(__file__).resolve().parent.parent
build = Path(sys.argv[1] if len(sys.argv) > 1 else root / "build" / "release")
header = (root / "ZELKDB" / "ZELKDBConsole.h").read_text()
body = header[header.index("class ZELKDB_EXPORT NS_ZELK_DB"):]
body = re.sub(r"//[^\n]*", "", body)
declared = set(re.findall(r"\b([A-Za-z_][A-Za-z0-9_]*)\s*\(", body))
declared -= {"NS_ZELK_DB", "GetZelkdbObj", "GetZelkdbMgrObj", "operator"}
FACTORIES = {"GetZelkdbObj", "GetZelkdbMgrObj"}


def dll_triplet(dll):
    """The mingw-w64 triplet of the DLL's machine (PE header)."""
    data = dll.read_bytes()[:4096]
    pe = int.from_bytes(data[0x3C:0x40], "little")
    machine = int.from_bytes(data[pe + 4:pe + 6], "little")
    return {0x14C: "i686-w64-mingw32", 0x8664: "x86_64-w64-mingw32"}[machine]


def dll_exports(dll):
    """The demangled names of the DLL's export table. The names carry no
    leading underscore on either architecture (a 32-bit DLL's table drops the
    one its object files carry), so c++filt must not strip one."""
    triplet = dll_triplet(dll)
    table = subprocess.run([f"{triplet}-objdump", "-p", str(dll)],
                           capture_output=True, text=True, check=True).stdout
    start = table.index("[Ordinal/Name Pointer] Table")
    names = []
    for line in table[start:].splitlines()[1:]:
        match = re.match(r"\s*\[\s*\d+\]\s+(\S+)", line)
        if not match:
            break
        names.append(match.group(1))
    demangled = subprocess.run([f"{triplet}-c++filt", "-n"], input="\n".join(names),
                               capture_output=True, text=True, check=True).stdout
    return demangled.splitlines()


status = 0
dll = build / "libzelkdb.dll"
if dll.exists():
    exports = dll_exports(dll)
    others = sorted(e for e in exports if e not in FACTORIES and not e.startswith("NS_ZELK_DB::"))
    for name in others:
        print(f"exported but not the library's own: {name}")
    missing_factories = sorted(FACTORIES - set(exports))
    for name in missing_factories:
        print(f"factory not exported: {name}")
    members = sum(1 for e in exports if e.startswith("NS_ZELK_DB::"))
    print(f"{dll.name} ({dll_triplet(dll).split('-')[0]}) exports {len(exports)} names: "
          f"{members} members of NS_ZELK_DB, "
          f"{len(FACTORIES) - len(missing_factories)} factories, {len(others)} others",
          file=sys.stderr)
    if others or missing_factories:
        status = 1
    symbols = "\n".join(exports)
else:
    library = next(build.glob("libzelkdb.so.*.*"), None) or build / "libzelkdb.so"
    symbols = subprocess.run(["nm", "-DC", "--defined-only", str(library)],
                             capture_output=True, text=True, check=True).stdout
defined = set(re.findall(r"NS_ZELK_DB::([A-Za-z_][A-Za-z0-9_]*)\(", symbols))
missing = sorted(declared - defined)
for name in missing:
    print(name)
print(f"{len(declared) - len(missing)} of {len(declared)} declared exports defined", file=sys.stderr)
sys.exit(1 if missing or status else 0)
