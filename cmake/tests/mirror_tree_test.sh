#!/usr/bin/env bash
# The copy of the sources the interface is built in (cmake/mirror-tree.cmake)
# on a small tree of its own: files copied, edits carried over and unchanged
# copies left alone, files removed from the list (and the folders that leaves
# empty) dropped, stray files dropped, npm's folder kept, and copies of
# read-only sources left writable for the next update.
#   mirror_tree_test.sh <cmake> <mirror-tree.cmake>
set -euo pipefail
cmake=$1
script=$2
work=$(mktemp -d)
trap 'chmod -R u+w "$work"; rm -rf "$work"' EXIT
src=$work/src
copy=$work/copy
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# sync <file>...: the manifest lists the files given; folders ui and tools/standin.
sync() {
  {
    echo "set(mirror_source [==[$src]==])"
    echo "set(mirror_root [==[$copy]==])"
    echo "set(mirror_folders ui tools/standin)"
    echo "set(mirror_files"
    for file in "$@"; do echo "  [==[$file]==]"; done
    echo ")"
  } >"$work/manifest.cmake"
  rm -f "$work/stamp"
  "$cmake" -DMANIFEST="$work/manifest.cmake" -DSTAMP="$work/stamp" -P "$script"
  [[ -f $work/stamp ]] || fail "no stamp after a refresh"
}
same() { cmp -s "$src/$1" "$copy/$1" || fail "$1 is not copied as it is in the source"; }
absent() { [[ ! -e $copy/$1 ]] || fail "$1 is still in the copy"; }

mkdir -p "$src/ui/src/items" "$src/ui/src/old" "$src/tools/standin"
echo 'export const a = 1;' >"$src/ui/src/items/a.ts"
echo 'export const b = 1;' >"$src/ui/src/old/b.ts"
echo '{}' >"$src/ui/package.json"
echo 'export {};' >"$src/tools/standin/index.js"
sync ui/package.json ui/src/items/a.ts ui/src/old/b.ts tools/standin/index.js
for file in ui/package.json ui/src/items/a.ts ui/src/old/b.ts tools/standin/index.js; do same "$file"; done

# An edit is carried over; an unchanged copy keeps its time.
mkdir -p "$copy/ui/node_modules/pkg" "$copy/tools/standin/node_modules"
echo installed >"$copy/ui/node_modules/pkg/index.js"
echo installed >"$copy/tools/standin/node_modules/.package-lock.json"
touch -d '2001-01-01' "$copy/ui/package.json"
echo 'export const a = 2;' >"$src/ui/src/items/a.ts"
# A stray file in the copy and a folder renamed in the source (old/b.ts -> new/b.ts).
echo stray >"$copy/ui/src/stray.ts"
mkdir -p "$src/ui/src/new"
mv "$src/ui/src/old/b.ts" "$src/ui/src/new/b.ts"
rmdir "$src/ui/src/old"
sync ui/package.json ui/src/items/a.ts ui/src/new/b.ts tools/standin/index.js
same ui/src/items/a.ts
same ui/src/new/b.ts
[[ $(stat -c %Y "$copy/ui/package.json") == $(date -d '2001-01-01' +%s) ]] || fail "an unchanged file was copied again"
absent ui/src/stray.ts
absent ui/src/old/b.ts
absent ui/src/old
[[ -f $copy/ui/node_modules/pkg/index.js ]] || fail "npm's folder under ui was touched"
[[ -f $copy/tools/standin/node_modules/.package-lock.json ]] || fail "npm's folder under tools/standin was touched"

# Read-only sources give copies the next update can overwrite.
echo 'export const a = 3;' >"$src/ui/src/items/a.ts"
chmod a-w "$src/ui/src/items/a.ts"
sync ui/package.json ui/src/items/a.ts ui/src/new/b.ts tools/standin/index.js
same ui/src/items/a.ts
[[ $(stat -c %a "$copy/ui/src/items/a.ts") == 644 ]] || fail "the copy of a read-only source is not writable ($(stat -c %a "$copy/ui/src/items/a.ts"))"
chmod u+w "$src/ui/src/items/a.ts"
echo 'export const a = 4;' >"$src/ui/src/items/a.ts"
chmod a-w "$src/ui/src/items/a.ts"
sync ui/package.json ui/src/items/a.ts ui/src/new/b.ts tools/standin/index.js
same ui/src/items/a.ts

# Every file gone from the list: the folders empty out, npm's stay.
sync
absent ui/src
absent ui/package.json
absent tools/standin/index.js
[[ -f $copy/ui/node_modules/pkg/index.js ]] || fail "npm's folder went with the sources"

if ((failures)); then
  echo "$failures failure(s)"
  exit 1
fi
echo "mirror tree: all passed"
