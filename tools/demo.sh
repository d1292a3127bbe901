#!/usr/bin/env bash
# The zelkdb tool on a small sample: backs up a tree with nested folders, a
# name with an apostrophe and one item that cannot be read (a dangling
# symbolic link: there are no bytes to copy, whoever runs it), shows the
# status and the error list, restores the version and compares the bytes.
#   tools/demo.sh ZELKDB_BINARY [FOLDER]
set -euo pipefail
zelkdb="$1"
folder="${2:-$PWD/zelkdb-demo}"
rm -rf "$folder"
mkdir -p "$folder"
export XDG_DATA_HOME="$folder/xdg"
src="$folder/photos"
db="$folder/db"

mkdir -p "$src/2023/summer" "$src/2024/Anna's birthday" "$src/notes"
for i in 1 2 3 4 5; do
  head -c $((i * 3000)) /dev/urandom > "$src/2023/summer/img_$i.jpg"
  head -c $((i * 2000)) /dev/urandom > "$src/2024/Anna's birthday/img_$i.jpg"
done
head -c $((6 * 1024 * 1024)) /dev/urandom > "$src/2024/video.mp4"
echo "packing list" > "$src/notes/it's a list.txt"
ln -s /nowhere/gone.jpg "$src/notes/unreadable-link"

echo "== zelkdb backup"
set +e
"$zelkdb" backup "$src" "$folder/backup" --db "$db"
rc=$?
set -e
if [[ $rc -ne 3 ]]; then
  echo "demo: expected exit code 3 (one item failed), got $rc" >&2
  exit 1
fi

echo "== zelkdb status"
"$zelkdb" status --db "$db"

echo "== zelkdb errors photos"
errors="$("$zelkdb" errors photos --db "$db")"
echo "$errors"
grep -q "unreadable-link" <<<"$errors"

echo "== zelkdb restore photos"
"$zelkdb" restore photos "$folder/restored" --db "$db"
diff -r -x unreadable-link "$src" "$folder/restored"
echo "== restored bytes equal the source (the unreadable link excepted)"

echo "== zelkdb check"
"$zelkdb" check --db "$db"
