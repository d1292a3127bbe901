#!/usr/bin/env python3
"""Lists the methods that ZELKDB/ZELKDBConsole.h declares on NS_ZELK_DB but the
built libzelkdb.so does not define. Exit code 1 when any is missing.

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
library = next(build.glob("libzelkdb.so.*.*"), None) or build / "libzelkdb.so"
symbols = subprocess.run(["nm", "-DC", "--defined-only", str(library)],
                         capture_output=True, text=True, check=True).stdout
defined = set(re.findall(r"NS_ZELK_DB::([A-Za-z_][A-Za-z0-9_]*)\(", symbols))
missing = sorted(declared - defined)
for name in missing:
    print(name)
print(f"{len(declared) - len(missing)} of {len(declared)} declared exports defined", file=sys.stderr)
sys.exit(1 if missing else 0)
