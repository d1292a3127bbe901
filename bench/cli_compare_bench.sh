#!/usr/bin/env bash
# Measures the zelkdb tool beside borg, restic and rsync on generated trees,
# every tool pinned to the same cores, and writes one table per tree into
# docs/PERFORMANCE.md. Run by hand (as root or with sudo for the package
# installs), not by the test command.
#   bench/cli_compare_bench.sh [--trees LIST] [ZELKDB_BINARY]
# LIST (or $ZELKDB_BENCH_TREES): some of "mixed small text random million",
# comma or space separated; default all. Only the tables of the trees run are
# replaced in the document.
#
# Trees:
#   mixed   20,000 random files of 100 B-20 KB in 200 folders, three of 30 MB
#   small   100,000 random files of 100 B-2 KB in 1,000 folders
#   text    8,000 text-like files of 200 B-16 KB in 80 folders, two of 16 MB
#   random  200 random files of 16 KB-2 MB in 10 folders, one of 64 MiB
#   million 1,000,000 random files of 50-500 B in 10,000 folders, and the
#           same shape at 100,000 files (1,000 folders) for the memory ratio
# Steps (mixed, small, text, random; each time the best of the rounds, each
# round on a fresh copy of the tree, a new DEST and no local state):
#   (a) first backup, (b) rerun with nothing changed, (c) rerun after 1% of
#   the small files got new content of the same size (random: and 1 MiB
#   appended to the 64 MiB file), (d) full restore of (c) (compared with the
#   tree in the first round), (e) size of DEST after the three versions,
#   (f) size of the local state (zelkdb's database folder, borg's and
#   restic's caches) after each.
# million: (a), (b), (e) and (f) only, one round.
# Floors, run the same way: an lstat walk of the tree (find -printf %s) for
# (b), a read of every file (cat) for (a).
# Every step runs as /usr/bin/time taskset -c CPUS TOOL ...: the wall time
# (bash's clock around it) and the peak resident memory (%M) of the tool.
# zelkdb: encryption and compression on (its defaults), passphrase from a
# file; borg: --encryption repokey, --compression lz4; restic: its defaults
# (encrypted, not compressed in 0.14); rsync -a for (a), (b), (d).
#
# Environment:
#   ZELKDB_BENCH_ROUNDS   rounds of the four smaller trees (default 3)
#   ZELKDB_BENCH_CPUS     the cores every tool runs on (default 0-3)
#   ZELKDB_BENCH_MILLION_TOOLS  tools at 1,000,000 files (default
#                         "zelkdb restic borg"; borg takes about 4 minutes)
#   ZELKDB_BENCH_SCALE    file counts and sizes times this (default 1); any
#                         other value is a quick try: no document, its raw
#                         figures in build/cli-compare-results-try.txt
#   ZELKDB_BENCH_DOC      the document to write (default docs/PERFORMANCE.md,
#                         "-" for none); the raw figures always go to
#                         build/cli-compare-results.txt
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
trees="${ZELKDB_BENCH_TREES:-mixed small text random million}"
zelkdb=""
while (($#)); do
  case "$1" in
    --trees) trees="$2"; shift 2 ;;
    --trees=*) trees="${1#--trees=}"; shift ;;
    -h|--help) sed -n '2,/^set -euo/p' "$0" | sed '$d'; exit 0 ;;
    *) zelkdb="$1"; shift ;;
  esac
done
trees="${trees//,/ }"
for tree in $trees; do
  case "$tree" in mixed|small|text|random|million) ;; *) echo "bench: unknown tree $tree" >&2; exit 2 ;; esac
done
zelkdb="${zelkdb:-$root/build/release/cli/zelkdb}"
rounds="${ZELKDB_BENCH_ROUNDS:-3}"
cpus="${ZELKDB_BENCH_CPUS:-0-3}"
million_tools="${ZELKDB_BENCH_MILLION_TOOLS:-zelkdb restic borg}"
scale="${ZELKDB_BENCH_SCALE:-1}"
doc="${ZELKDB_BENCH_DOC:-$root/docs/PERFORMANCE.md}"
results="$root/build/cli-compare-results.txt"
[[ $scale == 1 ]] || { doc="-"; results="$root/build/cli-compare-results-try.txt"; }

SUDO=""
if [[ $(id -u) -ne 0 ]]; then SUDO="sudo"; fi
need=()
for p in borgbackup restic rsync python3 time util-linux; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || need+=("$p")
done
if ((${#need[@]})); then
  $SUDO apt-get -o DPkg::Lock::Timeout=900 update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends "${need[@]}"
fi
[[ -x "$zelkdb" ]] || "$root/tools/build.sh" release zelkdb_cli
zelkdb="$(cd "$(dirname "$zelkdb")" && pwd)/$(basename "$zelkdb")"

work="$(mktemp -d "${TMPDIR:-/var/tmp}/zelkdb-bench-XXXXXX")"
trap 'rm -rf "$work"' EXIT
mkdir -p "$(dirname "$results")"
: > "$results"
export XDG_DATA_HOME="$work/xdg"
export BORG_PASSPHRASE=zelkdb-bench-passphrase BORG_DISPLAY_PASSPHRASE=n
export BORG_RELOCATED_REPO_ACCESS_IS_OK=yes BORG_BASE_DIR="$work/borg-home"
export RESTIC_PASSWORD=zelkdb-bench-passphrase RESTIC_CACHE_DIR="$work/restic-cache"
passphrase="$work/passphrase"
(umask 077 && echo zelkdb-bench-passphrase > "$passphrase")
started=$EPOCHSECONDS

# Writes the tree KIND into FOLDER.
make_tree() {  # kind folder
  python3 - "$1" "$2" "$scale" <<'PY'
import itertools, os, random, sys
kind, root, scale = sys.argv[1], sys.argv[2], float(sys.argv[3])
rng = random.Random(20240611)
shapes = {  # files, smallest, largest, folders, large files (name, bytes)
    "mixed": (20000, 100, 20 * 1024, 200, [("large%d.bin" % i, 30 * 1000 * 1000) for i in range(3)]),
    "small": (100000, 100, 2048, 1000, []),
    "text": (8000, 200, 16 * 1024, 80, [("log%d.txt" % i, 16 * 1000 * 1000) for i in range(2)]),
    "random": (200, 16 * 1024, 2 * 1024 * 1024, 10, [("big.bin", 64 * 1024 * 1024)]),
    "million": (1000000, 50, 500, 10000, []),
    "hundredk": (100000, 50, 500, 1000, []),
}
count, low, high, folders, large = shapes[kind]
count, folders = max(1, int(count * scale)), max(1, int(folders * scale))
syllables = "ka to ri men sa lo ve ter in on da ul es ar po ne gi ba chu re".split()
words = ["".join(rng.choice(syllables) for _ in range(rng.randint(1, 4))) for _ in range(6000)]
weights = list(itertools.accumulate(1.0 / (r + 1) for r in range(len(words))))

def text(size):
    lines, total = [], 0
    while total < size:
        line = " ".join(rng.choices(words, cum_weights=weights, k=rng.randint(4, 14)))
        if rng.random() < 0.3:
            line = "2026-%02d-%02d %02d:%02d:%02d %s %d" % (rng.randint(1, 12), rng.randint(1, 28), rng.randint(0, 23),
                                                      rng.randint(0, 59), rng.randint(0, 59), line, rng.randint(0, 99999))
        lines.append(line)
        total += len(line) + 1
    return ("\n".join(lines) + "\n").encode()[:size]

content = text if kind == "text" else rng.randbytes
suffix = ".txt" if kind == "text" else ".dat"
for i in range(count):
    folder = os.path.join(root, "d%05d" % (i % folders))
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "f%07d%s" % (i, suffix)), "wb") as f:
        f.write(content(rng.randint(low, high)))
for name, size in large:
    with open(os.path.join(root, name), "wb") as f:
        f.write(content(max(1, int(size * scale))))
PY
}

# Gives 1% of the small files new content of the same size (the random tree
# also gets 1 MiB appended to its large file); prints the bytes written.
change_tree() {  # kind folder
  python3 - "$1" "$2" <<'PY'
import os, random, sys
kind, root = sys.argv[1], sys.argv[2]
rng = random.Random(99)
files = sorted(os.path.join(d, f) for d, _, fs in os.walk(root) for f in fs if f.startswith("f"))
total = 0
for path in rng.sample(files, max(1, len(files) // 100)):
    size = os.path.getsize(path)
    with open(path, "rb") as f:
        old = f.read()
    if kind == "text":  # the same lines in another order: new content, still text
        lines = old.split(b"\n")
        rng.shuffle(lines)
        new = (b"\n".join(lines) + old)[:size]
    else:
        new = rng.randbytes(size)
    with open(path, "wb") as f:
        f.write(new)
    total += size
if kind == "random":
    with open(os.path.join(root, "big.bin"), "ab") as f:
        f.write(rng.randbytes(1024 * 1024))
    total += 1024 * 1024
print(total)
PY
}

# Turns the raw figures into one table per tree and puts each between its
# markers in the document (a tree not yet there is added at the end).
render_tables() {  # results doc
  python3 - "$1" "$2" <<'PY'
import collections, re, sys
results, doc = sys.argv[1], sys.argv[2]
times = collections.defaultdict(list)   # (tree, tool, step) -> seconds of each round
peaks = collections.defaultdict(list)   # (tree, tool, step) -> KB of each round
state, dest, trees, took, ended, read = {}, {}, {}, {}, {}, {}
meta = {}
for line in open(results):
    f = line.split()
    if not f:
        continue
    if f[0] == "time":
        times[f[1], f[2], f[3]].append(float(f[5]))
        peaks[f[1], f[2], f[3]].append(int(f[6]))
    elif f[0] == "zelkdb":
        read[f[1], f[2]] = (int(f[4]), int(f[5]))
    elif f[0] == "state":
        state[f[1], f[2], int(f[3])] = int(f[4])
    elif f[0] == "dest":
        dest[f[1], f[2]] = int(f[3])
    elif f[0] == "tree":
        trees[f[1]] = dict(files=int(f[2]), bytes=int(f[3]), changed=int(f[4]), rounds=int(f[5]))
    elif f[0] == "took":
        took[f[1]] = int(f[2])
        ended[f[1]] = f[3] if len(f) > 3 else ""
    else:
        meta[f[0]] = line.split(None, 1)[1].strip()

def best(tree, tool, step):
    v = times.get((tree, tool, step))
    return min(v) if v else None

def peak(tree, tool, step):
    v = peaks.get((tree, tool, step))
    return max(v) * 1024 / 1e6 if v else None  # MB, as the sizes

def mb(b):
    return "%.1f MB" % (b / 1e6)

def cell(tree, tool, step):
    t = best(tree, tool, step)
    return "" if t is None else "%.2f s · %.0f MB" % (t, peak(tree, tool, step))

def ratio(a, b):
    return None if a is None or not b else a / b

def fmt(r):
    return "" if r is None else "%.2f" % r

def verdict(ok):
    return "" if ok is None else ("met" if ok else "**not met**")

def check(pairs):  # [(ratio, limit)] -> met when every ratio is within its limit
    if any(r is None for r, _ in pairs):
        return None
    return all(r <= limit for r, limit in pairs)

about = {
    "mixed": "20,000 random files of 100 B–20 KB in 200 folders and three random files of 30 MB",
    "small": "random files of 100 B–2 KB in 1,000 folders",
    "text": "8,000 text-like files (lines of words from a vocabulary of 6,000, some with a date) of 200 B–16 KB "
            "in 80 folders and two text files of 16 MB",
    "random": "200 random files of 16 KB–2 MB in 10 folders and one random file of 64 MiB; (c) also appends "
              "1 MiB to the 64 MiB file",
    "million": "random files of 50–500 B in 10,000 folders; beside it the same shape at 100,000 files in 1,000 folders",
}
steps = [("a", "(a) first backup", "read"), ("b", "(b) rerun, nothing changed", "walk"),
         ("c", "(c) rerun after 1% changed", None), ("d", "(d) full restore", None)]
time_targets = {"a": [("restic", 0.8)], "b": [("restic", 0.5), ("floor", 3.0)], "c": [("restic", 0.5)],
                "d": [("restic", 0.8)]}

def target_text(limits):
    return "; ".join("≤ %.2f × %s" % (l, "lstat walk" if w == "floor" else w) for w, l in limits)

def header(tree, count):
    t = trees[tree]
    return ["### %s: %s files, %s" % (tree, format(count, ","), mb(t["bytes"])), ""]

def tree_section(tree):
    t = trees[tree]
    out = header(tree, t["files"])
    out += ["%s. Best of %d rounds; cells are the best time · the highest peak memory of the rounds. Floors: *read* = `cat` of every file, "
            "*walk* = an lstat walk (`find -printf %%s`). Took %d s, ended %s." %
            (about[tree][0].upper() + about[tree][1:] if tree != "small" else "%s %s" % (format(t["files"], ","), about[tree]),
             t["rounds"], took.get(tree, 0), ended.get(tree, "")), ""]
    out += ["| step | zelkdb | borg | restic | rsync | floor | zelkdb / restic | zelkdb / borg | zelkdb / floor "
            "| target | |", "|---|---|---|---|---|---|---|---|---|---|---|"]
    for key, label, floor in steps:
        z = best(tree, "zelkdb", key)
        rr, rb = ratio(z, best(tree, "restic", key)), ratio(z, best(tree, "borg", key))
        rf = ratio(z, best(tree, floor, key)) if floor else None
        limits = time_targets[key] if tree in ("mixed", "small") else []
        ok = check([(rr if w == "restic" else rf, l) for w, l in limits]) if limits else None
        fl = "%s %s" % (floor, cell(tree, floor, key)) if floor else ""
        zr = read.get((tree, key))
        note = " (%s of %s files read)" % (format(zr[1], ","), format(zr[0], ",")) if zr and key != "d" else ""
        out.append("| %s | %s%s | %s | %s | %s | %s | **%s** | %s | %s | %s | %s |" % (
            label, cell(tree, "zelkdb", key), note, cell(tree, "borg", key), cell(tree, "restic", key),
            cell(tree, "rsync", key), fl, fmt(rr), fmt(rb), fmt(rf), target_text(limits) or "—", verdict(ok)))
    bound = 1.05 * (t["bytes"] + t["changed"])
    z = dest.get((tree, "zelkdb"))
    if tree == "text":
        ok, target = check([(ratio(z, dest.get((tree, "borg"))), 1.0)]), "≤ borg's"
    else:
        ok = check([(ratio(z, bound), 1.0)])
        target = "≤ 1.05 × (source + changed) = %s" % mb(bound)
    out.append("| (e) DEST after (a)–(c) (source %s, changed %s) | %s | %s | %s | %s | %s | **%s** | %s | %s | %s | %s |" % (
        mb(t["bytes"]), mb(t["changed"]), mb(z or 0), mb(dest.get((tree, "borg"), 0)),
        mb(dest.get((tree, "restic"), 0)), mb(dest.get((tree, "rsync"), 0)), "bound %s" % mb(bound),
        fmt(ratio(z, dest.get((tree, "restic")))), fmt(ratio(z, dest.get((tree, "borg")))), fmt(ratio(z, bound)),
        target, verdict(ok)))
    def states(tool):
        v = [state.get((tree, tool, i)) for i in (1, 2, 3)]
        return " / ".join(mb(x) for x in v if x is not None)
    z1, z2 = state.get((tree, "zelkdb", 1)), state.get((tree, "zelkdb", 2))
    growth = ratio(z2, z1)
    out.append("| (f) local state after (a) / (b) / (c): zelkdb's database folder, borg's and restic's caches "
               "| %s (+%.1f %% at (b)) | %s | %s | | | | | | — | |" % (
                   states("zelkdb"), (growth - 1) * 100 if growth else 0, states("borg"), states("restic")))
    return out

def million_section():
    m, h = trees.get("million"), trees.get("hundredk")
    out = header("million", m["files"])
    out += ["%s %s. One round (the floors twice, the better counts); cells are time · peak memory. Floors: *read* = `cat` of every file, "
            "*walk* = an lstat walk (`find -printf %%s`). Took %d s, ended %s." %
            (format(m["files"], ","), about["million"], took.get("million", 0), ended.get("million", "")), ""]
    out += ["| step | zelkdb | borg | restic | floor | zelkdb / restic | zelkdb / borg | zelkdb / floor | target | |",
            "|---|---|---|---|---|---|---|---|---|---|"]
    for tree in ("million", "hundredk"):
        n = format(trees[tree]["files"], ",") + " files"
        for key, label, floor in steps[:2]:
            z = best(tree, "zelkdb", key)
            rr, rb, rf = ratio(z, best(tree, "restic", key)), ratio(z, best(tree, "borg", key)), ratio(z, best(tree, floor, key))
            limits = time_targets[key][:1] if tree == "million" else []
            ok = check([(rr, l) for _, l in limits]) if limits else None
            zr = read.get((tree, key))
            note = " (%s read)" % format(zr[1], ",") if zr else ""
            out.append("| %s, %s | %s%s | %s | %s | %s %s | **%s** | %s | %s | %s | %s |" % (
                label, n, cell(tree, "zelkdb", key), note, cell(tree, "borg", key), cell(tree, "restic", key), floor,
                cell(tree, floor, key), fmt(rr), fmt(rb), fmt(rf), target_text(limits) or "—", verdict(ok)))
    for key, label, _ in steps[:2]:
        pm, ph = peak("million", "zelkdb", key), peak("hundredk", "zelkdb", key)
        flat = ratio(pm, ph)
        ok = check([(pm, 256.0), (flat, 1.25)])
        out.append("| peak memory of %s, 1,000,000 / 100,000 files | %.0f MB / %.0f MB = %s | %s | %s | | | | | "
                   "≤ 256 MB and ≤ 1.25 × | %s |" % (
                       label, pm or 0, ph or 0, fmt(flat),
                       fmt(ratio(peak("million", "borg", key), peak("hundredk", "borg", key))),
                       fmt(ratio(peak("million", "restic", key), peak("hundredk", "restic", key))), verdict(ok)))
    z = dest.get(("million", "zelkdb"))
    out.append("| (e) DEST after (a)–(b) (source %s) | %s | %s | %s | | %s | %s | | — | |" % (
        mb(m["bytes"]), mb(z or 0), mb(dest.get(("million", "borg"), 0)), mb(dest.get(("million", "restic"), 0)),
        fmt(ratio(z, dest.get(("million", "restic")))), fmt(ratio(z, dest.get(("million", "borg"))))))
    z1, z2 = state.get(("million", "zelkdb", 1)), state.get(("million", "zelkdb", 2))
    growth = ratio(z2, z1)
    def states(tool):
        return " / ".join(mb(state[k]) for k in (("million", tool, 1), ("million", tool, 2)) if k in state)
    out.append("| (f) local state after (a) / (b): zelkdb's database folder, borg's and restic's caches | %s "
               "(+%.1f %% at (b)) | %s | %s | | | | | growth at (b) ≤ 10 %% | %s |" % (
                   states("zelkdb"), (growth - 1) * 100 if growth else 0, states("borg"), states("restic"),
                   verdict(check([(growth, 1.10)]))))
    return out

sections = {}
for tree in ("mixed", "small", "text", "random"):
    if tree in trees:
        sections[tree] = tree_section(tree)
if "million" in trees:
    sections["million"] = million_section()
text = "\n".join("\n".join(v) for v in sections.values())
print(text)
print("Versions: %s. Machine: %s." % (meta.get("versions", ""), meta.get("machine", "")))
if doc == "-":
    sys.exit(0)
page = open(doc).read()
for tree, lines in sections.items():
    body = "<!-- cli-compare:%s:begin -->\n%s\n\nVersions: %s. Machine: %s.\n<!-- cli-compare:%s:end -->" % (
        tree, "\n".join(lines), meta.get("versions", ""), meta.get("machine", ""), tree)
    pattern = re.compile(r"<!-- cli-compare:%s:begin -->.*?<!-- cli-compare:%s:end -->" % (tree, tree), re.S)
    if pattern.search(page):
        page = pattern.sub(lambda _: body, page)
    else:
        anchor = "<!-- cli-compare:tables-end -->"
        page = page.replace(anchor, body + "\n\n" + anchor) if anchor in page else page.rstrip() + "\n\n" + body + "\n"
open(doc, "w").write(page)
print("== written into %s" % doc)
PY
}

size_of() { if [[ -e "$1" ]]; then du -sb "$1" | cut -f1; else echo 0; fi; }
record() { echo "$*" >> "$results"; }

# Runs one step pinned to the cores and records its time and peak memory:
#   step TREE TOOL STEP ROUND OUT COMMAND...   (OUT: file for its stdout)
step() {
  local tree="$1" tool="$2" name="$3" round="$4" out="$5"
  shift 5
  local t0=$EPOCHREALTIME
  if ! /usr/bin/time -f %M -o "$work/rss" taskset -c "$cpus" "$@" > "$out" 2> "$work/stderr"; then
    echo "bench: $tree $tool ($name) failed: $*" >&2
    tail -20 "$work/stderr" >&2
    exit 1
  fi
  local t1=$EPOCHREALTIME
  local seconds; seconds=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", b - a }')
  local kb; kb=$(tail -1 "$work/rss")
  record time "$tree" "$tool" "$name" "$round" "$seconds" "$kb"
  printf '  %-7s %-6s round %s: %8.3f s %8d KB\n' "$tool" "$name" "$round" "$seconds" "$kb"
}

# Checks a zelkdb run's summary and records what it read.
zelkdb_summary() {  # tree step round json-file
  python3 - "$@" "$results" <<'PY'
import json, sys
tree, name, round_, path, results = sys.argv[1:6]
s = json.load(open(path))
if s.get("failed") or s.get("failedFolders") or s.get("changedWhileRead"):
    sys.exit("bench: zelkdb %s %s reported failed items: %s" % (tree, name, s))
with open(results, "a") as f:
    print("zelkdb", tree, name, round_, s.get("files", 0), s.get("readFiles", 0), s.get("unchangedFiles", 0),
          s.get("storedBytes", 0), file=f)
PY
}

version_no=0
backup() {  # tree tool step round src repo
  local tree="$1" tool="$2" name="$3" round="$4" src="$5" repo="$6"
  version_no=$((version_no + 1))
  case "$tool" in
    zelkdb)
      step "$tree" zelkdb "$name" "$round" "$work/out.json" "$zelkdb" backup "$src" "$repo" --task bench \
        --db "$repo.db" --password-file "$passphrase" -q --json
      zelkdb_summary "$tree" "$name" "$round" "$work/out.json" ;;
    borg) step "$tree" borg "$name" "$round" /dev/null borg create --compression lz4 "$repo::v$version_no" "$src" ;;
    restic) step "$tree" restic "$name" "$round" /dev/null restic -r "$repo" --quiet backup "$src" ;;
    rsync) step "$tree" rsync "$name" "$round" /dev/null rsync -a --delete "$src/" "$repo/" ;;
  esac
}
init_repo() {  # tool repo
  rm -rf "$2" "$2.db" "$BORG_BASE_DIR" "$RESTIC_CACHE_DIR"
  version_no=0
  case "$1" in
    zelkdb|rsync) mkdir -p "$2" ;;
    borg) borg init --encryption repokey "$2" > "$work/init.log" 2>&1 || { cat "$work/init.log" >&2; exit 1; } ;;
    restic) restic -r "$2" --quiet init >/dev/null ;;
  esac
}
local_state() {  # tool repo: the size of what the tool keeps beside DEST
  case "$1" in
    zelkdb) size_of "$2.db" ;;
    borg) size_of "$BORG_BASE_DIR" ;;
    restic) size_of "$RESTIC_CACHE_DIR" ;;
    *) echo 0 ;;
  esac
}
restore() {  # tree tool round repo target
  local tree="$1" tool="$2" round="$3" repo="$4" target="$5"
  rm -rf "$target" && mkdir -p "$target" && sync
  case "$tool" in
    zelkdb) step "$tree" zelkdb d "$round" /dev/null "$zelkdb" restore bench "$target" --db "$repo.db" \
              --password-file "$passphrase" -q ;;
    borg) step "$tree" borg d "$round" /dev/null env -C "$target" borg extract "$repo::v$version_no" ;;
    restic) step "$tree" restic d "$round" /dev/null restic -r "$repo" --quiet restore latest --target "$target" ;;
    rsync) step "$tree" rsync d "$round" /dev/null rsync -a "$repo/" "$target/" ;;
  esac
}
restored_root() {  # tool target src: where the restored tree lies
  case "$1" in
    zelkdb|rsync) echo "$2" ;;
    borg|restic) echo "$2$3" ;;
  esac
}
floors() {  # tree round src
  step "$1" walk b "$2" /dev/null find "$3" -printf '%s\n'
  step "$1" read a "$2" /dev/null sh -c 'find "$1" -type f -exec cat {} + > /dev/null' sh "$3"
}

# The four smaller trees: every step of every tool, round after round, the
# tools one after the other within a round.
run_tree() {  # tree
  local tree="$1" orig="$work/$1-orig" src="$work/$1-src" repo="$work/$1-repo"
  make_tree "$tree" "$orig"
  local files; files=$(find "$orig" -type f | wc -l)
  rm -rf "$src" && cp -a "$orig" "$src"
  local changed; changed=$(change_tree "$tree" "$src")
  record tree "$tree" "$files" "$(size_of "$orig")" "$changed" "$rounds"
  echo "  $files files, $(size_of "$orig") B, 1% changed: $changed B"
  for ((r = 0; r < rounds; ++r)); do
    local round_start=$EPOCHSECONDS
    for tool in zelkdb borg restic rsync; do
      rm -rf "$src" && cp -a "$orig" "$src"
      init_repo "$tool" "$repo"
      sync
      backup "$tree" "$tool" a "$r" "$src" "$repo"
      record state "$tree" "$tool" 1 "$(local_state "$tool" "$repo")"
      backup "$tree" "$tool" b "$r" "$src" "$repo"
      record state "$tree" "$tool" 2 "$(local_state "$tool" "$repo")"
      if [[ $tool != rsync ]]; then
        change_tree "$tree" "$src" >/dev/null
        sync
        backup "$tree" "$tool" c "$r" "$src" "$repo"
        record state "$tree" "$tool" 3 "$(local_state "$tool" "$repo")"
      fi
      record dest "$tree" "$tool" "$(size_of "$repo")"
      restore "$tree" "$tool" "$r" "$repo" "$work/restored"
      if ((r == 0)); then
        diff -r -q "$src" "$(restored_root "$tool" "$work/restored" "$src")" >/dev/null ||
          { echo "bench: $tool restored a different tree" >&2; exit 1; }
      fi
      rm -rf "$work/restored" "$repo" "$repo.db"
    done
    floors "$tree" "$r" "$src"
    echo "  round $r took $((EPOCHSECONDS - round_start)) s"
  done
  rm -rf "$orig" "$src"
}

# 1,000,000 files: first backup and unchanged rerun of each tool once, and
# the same at 100,000 files of the same shape.
run_million() {
  local tree
  for tree in hundredk million; do
    local src="$work/$tree-src" repo="$work/$tree-repo"
    echo "== $tree: making the tree"
    make_tree "$tree" "$src"
    local files; files=$(find "$src" -type f | wc -l)
    record tree "$tree" "$files" "$(size_of "$src")" 0 1
    echo "  $files files, $(size_of "$src") B"
    for tool in $million_tools; do
      init_repo "$tool" "$repo"
      sync
      backup "$tree" "$tool" a 0 "$src" "$repo"
      record state "$tree" "$tool" 1 "$(local_state "$tool" "$repo")"
      backup "$tree" "$tool" b 0 "$src" "$repo"
      record state "$tree" "$tool" 2 "$(local_state "$tool" "$repo")"
      record dest "$tree" "$tool" "$(size_of "$repo")"
      rm -rf "$repo" "$repo.db" "$BORG_BASE_DIR" "$RESTIC_CACHE_DIR"
    done
    # Twice: the first read may find the tree's pages evicted by the tools.
    floors "$tree" 0 "$src"
    floors "$tree" 1 "$src"
    rm -rf "$src"
  done
}

# The commit measured is the one checked out when the run starts (a commit
# made while it runs does not rename it).
commit="$(cd "$root" && git rev-parse --short HEAD)$(cd "$root" && git diff --quiet HEAD -- . ':!docs' || echo '+changes')"
for tree in $trees; do
  t0=$EPOCHSECONDS
  echo "== tree $tree"
  if [[ $tree == million ]]; then run_million; else run_tree "$tree"; fi
  record took "$tree" $((EPOCHSECONDS - t0)) "$(date -u +%Y-%m-%dT%H:%MZ)"
  echo "== tree $tree took $((EPOCHSECONDS - t0)) s"
done
record versions "zelkdb $commit, $(borg --version), restic $(restic version | awk '{print $2}'), $(rsync --version | awk 'NR == 1 {print $1, $3}')"
record machine "$(nproc) cores (tools pinned to $cpus), $(awk '/MemTotal/ {printf "%.1f GiB", $2/1048576}' /proc/meminfo), $(df -T "$work" | awk 'NR==2 {print $2}') file system, load average $(cut -d' ' -f1-3 /proc/loadavg) at the end"
record date "$(date -u +%Y-%m-%dT%H:%MZ)"
echo "== raw figures in $results; everything took $((EPOCHSECONDS - started)) s"
render_tables "$results" "$doc"
