#!/usr/bin/env python3
"""Fails when a public header declares a member, parameter or result with a
type whose width differs between the library's targets: long (32-bit on every
Windows target, 64-bit on Linux x64), size_t, time_t and their kin. The
exported records and signatures use the fixed-width types (std::int32_t,
std::int64_t, ...) and int, which is 32-bit on all of them.

One use is the interface's own and is kept: updateZelkdbBakTaskFileCount has
taken its count as long since its first version (the client's 32-bit long;
the library widens it to 64 bits before it stores it).

usage: tools/check_fixed_widths.py
"""
import re
import sys
from pathlib import Path

root = Path(__file__).resolve().parent.parent
HEADERS = ["ZELKDBConsole.h", "ZELKDBRecords.h", "ZELKDBEnums.h", "IZelkDB.h", "IZelkDBMgr.h",
           "ZELKDBExport.h"]
VARIABLE = re.compile(r"\b(long|size_t|ssize_t|time_t|ptrdiff_t|intptr_t|uintptr_t|off_t)\b")
KEPT = {("ZELKDBConsole.h", "updateZelkdbBakTaskFileCount")}

status = 0
checked = 0
for name in HEADERS:
    text = (root / "ZELKDB" / name).read_text()
    for number, line in enumerate(text.splitlines(), 1):
        code = line.split("//", 1)[0]
        checked += 1
        if not VARIABLE.search(code):
            continue
        if any(header == name and function in code for header, function in KEPT):
            continue
        print(f"ZELKDB/{name}:{number}: width differs between targets: {line.strip()}")
        status = 1
print(f"{checked} lines of {len(HEADERS)} public headers checked for target-dependent widths",
      file=sys.stderr)
sys.exit(status)
