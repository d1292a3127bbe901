#!/usr/bin/env bash
# The zelkdb tool on a small sample: backs up a tree (nested folders, a name
# with an apostrophe, a file large enough to be cut into chunks), changes a
# file, backs up again (only the changed file is read), restores both
# versions and compares each with the tree as it was, and verifies the
# stored objects. The store is encrypted with a passphrase kept in a file of
# the demo folder (mode 0600).
#   tools/demo.sh ZELKDB_BINARY [FOLDER]
set -euo pipefail
zelkdb="$1"
folder="${2:-$PWD/zelkdb-demo}"
rm -rf "$folder"
mkdir -p "$folder"
export XDG_DATA_HOME="$folder/xdg"
src="$folder/photos"
store="$folder/backup"
db="$folder/db"
passphrase="$folder/passphrase"
(umask 077 && head -c 24 /dev/urandom | base64 > "$passphrase")

mkdir -p "$src/2023/summer" "$src/2024/Anna's birthday" "$src/notes"
for i in 1 2 3 4 5; do
  head -c $((i * 3000)) /dev/urandom > "$src/2023/summer/img_$i.jpg"
  head -c $((i * 2000)) /dev/urandom > "$src/2024/Anna's birthday/img_$i.jpg"
done
head -c $((6 * 1024 * 1024)) /dev/urandom > "$src/2024/video.mp4"
echo "packing list: tent" > "$src/notes/it's a list.txt"
chmod 600 "$src/notes/it's a list.txt"

echo "== zelkdb backup (version 1)"
"$zelkdb" backup "$src" "$store" --db "$db" --password-file "$passphrase"
cp -a "$src" "$folder/photos-as-of-version-1"

echo "== a file changes; zelkdb backup (version 2) reads only that file"
echo "packing list: tent, stove" > "$src/notes/it's a list.txt"
"$zelkdb" backup "$src" "$store" --db "$db" --password-file "$passphrase"

echo "== zelkdb info (the store: encrypted and compressed)"
"$zelkdb" info "$store" --password-file "$passphrase"
if grep -rq "packing list" "$store"; then
  echo "demo: a stored file's text is readable in the store" >&2
  exit 1
fi
echo "== no stored file's text can be read in the store"

echo "== zelkdb status"
"$zelkdb" status --db "$db"

echo "== zelkdb restore photos --version 1"
"$zelkdb" restore photos "$folder/restored-1" --version 1 --db "$db" --password-file "$passphrase"
diff -r "$folder/photos-as-of-version-1" "$folder/restored-1"
echo "== version 1 restored: the same bytes as the tree had then"

echo "== zelkdb restore photos --version 2"
"$zelkdb" restore photos "$folder/restored-2" --version 2 --db "$db" --password-file "$passphrase"
diff -r "$src" "$folder/restored-2"
echo "== version 2 restored: the same bytes as the tree has now"

echo "== zelkdb verify photos (every object of the last version against its digest)"
"$zelkdb" verify photos --db "$db" --password-file "$passphrase"

echo "== zelkdb check"
"$zelkdb" check --db "$db"
