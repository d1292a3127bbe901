#!/usr/bin/env bash
# Measures the zelkdb tool beside borg, restic and rsync on generated trees
# and writes the table into docs/PERFORMANCE.md. Run by hand (as root or
# with sudo for the package installs), not by the test command.
#   bench/cli_compare_bench.sh [ZELKDB_BINARY]
#
# Trees: "mixed" = 20,000 files of 100 B to 20 KB in 200 folders plus three
# 30 MB files; "small" = 100,000 files of 100 B to 2 KB.
# For each tree and tool, in one run on the same tree:
#   (a) first backup, (b) second run with nothing changed, (c) run after 1%
#   of the files changed (new content, same size range), (d) full restore of
#   the last version, (e) size of DEST after (a)-(c).
# borg: --encryption none; restic: a fixed password; rsync: (a), (b), (d)
# only (a plain copy keeps no versions). Each time is the best of
# ZELKDB_BENCH_ROUNDS rounds (default 3) of the same step on a fresh copy
# of its starting state; the page cache is warm for every tool alike.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
zelkdb="${1:-$root/build/release/cli/zelkdb}"
rounds="${ZELKDB_BENCH_ROUNDS:-3}"
doc="$root/docs/PERFORMANCE.md"

SUDO=""
if [[ $(id -u) -ne 0 ]]; then SUDO="sudo"; fi
need=()
for p in borgbackup restic rsync python3; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || need+=("$p")
done
if ((${#need[@]})); then
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${need[@]}"
fi
[[ -x "$zelkdb" ]] || "$root/tools/build.sh" release

work="$(mktemp -d "${TMPDIR:-/var/tmp}/zelkdb-bench-XXXXXX")"
trap 'rm -rf "$work"' EXIT
export XDG_DATA_HOME="$work/xdg"
export BORG_UNKNOWN_UNENCRYPTED_REPO_ACCESS_IS_OK=yes BORG_RELOCATED_REPO_ACCESS_IS_OK=yes
export BORG_BASE_DIR="$work/borg-home"
export RESTIC_PASSWORD=zelkdb-bench RESTIC_CACHE_DIR="$work/restic-cache"

make_tree() {  # kind folder
  python3 - "$1" "$2" <<'PY'
import os, random, sys
kind, root = sys.argv[1], sys.argv[2]
rng = random.Random(20240611)
if kind == "mixed":
    count, low, high, folders = 20000, 100, 20 * 1024, 200
else:
    count, low, high, folders = 100000, 100, 2048, 1000
for i in range(count):
    folder = os.path.join(root, "d%03d" % (i % folders))
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "f%06d.dat" % i), "wb") as f:
        f.write(rng.randbytes(rng.randint(low, high)))
if kind == "mixed":
    for i in range(3):
        with open(os.path.join(root, "large%d.bin" % i), "wb") as f:
            f.write(rng.randbytes(30 * 1000 * 1000))
PY
}

# Rewrites 1% of the small files with new content (same size range); prints
# the bytes written.
change_tree() {
  python3 - "$1" <<'PY'
import os, random, sys
root = sys.argv[1]
rng = random.Random(99)
files = sorted(os.path.join(d, f) for d, _, fs in os.walk(root) for f in fs if f.endswith(".dat"))
changed = rng.sample(files, len(files) // 100)
total = 0
for path in changed:
    size = os.path.getsize(path)
    with open(path, "wb") as f:
        f.write(rng.randbytes(size))
    total += size
print(total)
PY
}

now() { date +%s.%N; }
seconds_of() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }
min_of() { printf '%s\n' "$@" | sort -g | head -1; }
size_of() { du -sb "$1" | cut -f1; }

# One tool's steps on one tree. Commands per tool:
#   init REPO, backup SRC REPO, restore REPO TARGET
backup_cmd() {  # tool src repo
  case "$1" in
    zelkdb) "$zelkdb" backup "$2" "$3" --task bench --db "$3.db" -q >/dev/null ;;
    borg) borg create --compression lz4 "$3::v$(date +%s%N)" "$2" ;;
    restic) restic -r "$3" --quiet backup "$2" >/dev/null ;;
    rsync) rsync -a --delete "$2/" "$3/" ;;
  esac
}
init_cmd() {
  case "$1" in
    zelkdb|rsync) mkdir -p "$2" ;;
    borg) borg init --encryption none "$2" ;;
    restic) restic -r "$2" --quiet init >/dev/null ;;
  esac
}
restore_cmd() {  # tool repo target src
  mkdir -p "$3"
  case "$1" in
    zelkdb) "$zelkdb" restore bench "$3" --db "$2.db" -q >/dev/null ;;
    borg) (cd "$3" && borg extract "$2::$(borg list --short --last 1 "$2")") ;;
    restic) restic -r "$2" --quiet restore latest --target "$3" >/dev/null ;;
    rsync) rsync -a "$2/" "$3/" ;;
  esac
}
restored_root() {  # tool target src: where the restored tree lies
  case "$1" in
    zelkdb|rsync) echo "$2" ;;
    borg|restic) echo "$2$3" ;;
  esac
}

declare -A T
run_tool() {  # tree tool
  local tree="$1" tool="$2" src="$work/$1-src" base="$work/$1-$2"
  local a=() b=() c=() d=()
  for ((r = 0; r < rounds; ++r)); do
    rm -rf "$base" "$base.db" "$base.db.lock" && rm -rf "$src" && cp -a "$work/$tree-orig" "$src"
    init_cmd "$tool" "$base"
    sync
    local t0; t0=$(now); backup_cmd "$tool" "$src" "$base"; a+=("$(seconds_of "$t0" "$(now)")")
    t0=$(now); backup_cmd "$tool" "$src" "$base"; b+=("$(seconds_of "$t0" "$(now)")")
    if [[ $tool != rsync ]]; then
      change_tree "$src" >/dev/null
      sync
      t0=$(now); backup_cmd "$tool" "$src" "$base"; c+=("$(seconds_of "$t0" "$(now)")")
      T[$tree,$tool,e]=$(size_of "$base")
      if [[ $tool == zelkdb ]]; then T[$tree,$tool,edb]=$(size_of "$base.db"); fi
    fi
    rm -rf "$work/restored" && sync
    t0=$(now); restore_cmd "$tool" "$base" "$work/restored" "$src"; d+=("$(seconds_of "$t0" "$(now)")")
    diff -r -q "$src" "$(restored_root "$tool" "$work/restored" "$src")" >/dev/null ||
      { echo "bench: $tool restored a different tree" >&2; exit 1; }
  done
  T[$tree,$tool,a]=$(min_of "${a[@]}")
  T[$tree,$tool,b]=$(min_of "${b[@]}")
  T[$tree,$tool,d]=$(min_of "${d[@]}")
  [[ $tool == rsync ]] || T[$tree,$tool,c]=$(min_of "${c[@]}")
  echo "  $tool: a ${T[$tree,$tool,a]} s, b ${T[$tree,$tool,b]} s, c ${T[$tree,$tool,c]:--} s," \
       "d ${T[$tree,$tool,d]} s, e ${T[$tree,$tool,e]:--} B${T[$tree,$tool,edb]:+ (+ ${T[$tree,$tool,edb]} B database)}"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }

table=""
for tree in mixed small; do
  echo "== tree $tree"
  make_tree "$tree" "$work/$tree-orig"
  T[$tree,source]=$(size_of "$work/$tree-orig")
  rm -rf "$work/$tree-probe" && cp -a "$work/$tree-orig" "$work/$tree-probe"
  T[$tree,changed]=$(change_tree "$work/$tree-probe")
  rm -rf "$work/$tree-probe"
  echo "  source ${T[$tree,source]} B, 1% changed: ${T[$tree,changed]} B"
  for tool in zelkdb borg restic rsync; do run_tool "$tree" "$tool"; done
  files=$(find "$work/$tree-orig" -type f | wc -l)
  limit=$(awk -v s="${T[$tree,source]}" -v c="${T[$tree,changed]}" 'BEGIN { printf "%.0f", (s + c) * 1.05 }')
  row() {  # label step target-text
    local z="${T[$tree,zelkdb,$1]:-}" bo="${T[$tree,borg,$1]:-}" re="${T[$tree,restic,$1]:-}" rs="${T[$tree,rsync,$1]:-}"
    printf '| %s | %s | %s s | %s s | %s s | %s | **%s** | %s | %s | %s |\n' "$tree" "$2" "$z" "$bo" "$re" \
      "${rs:+$rs s}" "$(ratio "$z" "$bo")" "$(ratio "$z" "$re")" "${rs:+$(ratio "$z" "$rs")}" "$3"
  }
  table+="$(row a "(a) first backup" "≤ 1.00 × borg")"$'\n'
  table+="$(row b "(b) second run, nothing changed" "≤ 0.50 × borg")"$'\n'
  table+="$(row c "(c) run after 1% changed" "≤ 1.00 × borg")"$'\n'
  table+="$(row d "(d) full restore" "≤ 1.00 × borg extract")"$'\n'
  table+="$(printf '| %s | (e) DEST after (a)–(c) | %s MB (+ %s MB database) | %s MB | %s MB | | %s | %s | | ≤ %s MB (source %s MB + changed %s MB, + 5%%) |' \
    "$tree" "$(awk -v v="${T[$tree,zelkdb,e]}" 'BEGIN{printf "%.1f", v/1e6}')" \
    "$(awk -v v="${T[$tree,zelkdb,edb]}" 'BEGIN{printf "%.1f", v/1e6}')" \
    "$(awk -v v="${T[$tree,borg,e]}" 'BEGIN{printf "%.1f", v/1e6}')" \
    "$(awk -v v="${T[$tree,restic,e]}" 'BEGIN{printf "%.1f", v/1e6}')" \
    "$(ratio "${T[$tree,zelkdb,e]}" "${T[$tree,borg,e]}")" "$(ratio "${T[$tree,zelkdb,e]}" "${T[$tree,restic,e]}")" \
    "$(awk -v v="$limit" 'BEGIN{printf "%.1f", v/1e6}')" \
    "$(awk -v v="${T[$tree,source]}" 'BEGIN{printf "%.1f", v/1e6}')" \
    "$(awk -v v="${T[$tree,changed]}" 'BEGIN{printf "%.1f", v/1e6}')")"$'\n'
  T[$tree,files]=$files
  rm -rf "$work/$tree-orig" "$work/$tree-src" "$work"/$tree-*
done

versions="zelkdb $(cd "$root" && git rev-parse --short HEAD), $(borg --version), restic $(restic version | awk '{print $2}'), $(rsync --version | awk 'NR == 1 {print $1, $3}')"
section="$(cat <<EOF
<!-- cli-compare:begin -->
## The zelkdb tool beside borg, restic and rsync

\`bench/cli_compare_bench.sh\` (run by hand; it installs Debian's borgbackup,
restic and rsync). Trees: *mixed* = ${T[mixed,files]} files (20,000 of 100 B–20 KB
in 200 folders and three 30 MB files), *small* = ${T[small,files]} files of 100 B–2 KB.
Every time is the best of $rounds rounds, each round on a fresh copy of the
tree and a new destination, with a warm page cache; (c) rewrites 1% of the
small files with new bytes. borg with \`--encryption none\` (its default lz4
compression), restic with a fixed password, rsync \`-a\`. In (e) DEST is the
store folder; the zelkdb databases (the versions' records, which lie in the
database folder, not in DEST) are shown beside it. Ratios are zelkdb / the
other tool; sizes are apparent bytes (\`du -sb\`).
Versions: $versions. Machine: $(nproc) cores, $(awk '/MemTotal/ {printf "%.1f GiB", $2/1048576}' /proc/meminfo), $(df -T "$work" | awk 'NR==2 {print $2}') file system; run $(date -u +%Y-%m-%dT%H:%MZ).

| tree | step | zelkdb | borg | restic | rsync | zelkdb / borg | zelkdb / restic | zelkdb / rsync | target |
|---|---|---|---|---|---|---|---|---|---|
${table}
<!-- cli-compare:end -->
EOF
)"
echo "$section"
python3 - "$doc" "$section" <<'PY'
import re, sys
path, section = sys.argv[1], sys.argv[2]
text = open(path).read()
pattern = re.compile(r"<!-- cli-compare:begin -->.*?<!-- cli-compare:end -->", re.S)
text = pattern.sub(lambda m: section, text) if pattern.search(text) else text.rstrip() + "\n\n" + section + "\n"
open(path, "w").write(text)
PY
echo "== written into $doc"
