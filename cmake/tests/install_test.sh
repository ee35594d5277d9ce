#!/usr/bin/env bash
# The install rules: `cmake --install` of a build into a temporary root
# (DESTDIR, prefix /usr) lays out the program, its launcher entry, its icon
# at every size in the hicolor theme, its AppStream record, its manual page
# and its documentation, and nothing else; the entry passes
# desktop-file-validate and names the installed program and icon, the record
# passes appstreamcli (alone and with the tree it describes), and no
# installed text names the build or source folder. The package's own files
# (its change log and the package-manager marker) are not installed.
# Usage: install_test.sh <cmake> <build folder> <source folder> <application id>
set -euo pipefail
cmake=$1 build=$2 source=$3 id=$4
for needed in desktop-file-validate appstreamcli identify; do
  command -v "$needed" >/dev/null || { echo "FAIL: $needed is missing (scripts/install-deps installs it)" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

DESTDIR="$work/root" "$cmake" --install "$build" --prefix /usr >"$work/install.log" || fail "the install failed: $(cat "$work/install.log")"
root=$work/root/usr

expected=$(sort <<EOF
bin/tessaron
share/applications/$id.desktop
share/doc/tessaron/README.md
share/doc/tessaron/copyright
share/icons/hicolor/128x128/apps/$id.png
share/icons/hicolor/256x256/apps/$id.png
share/icons/hicolor/32x32/apps/$id.png
share/icons/hicolor/512x512/apps/$id.png
share/man/man1/tessaron.1.gz
share/metainfo/$id.metainfo.xml
EOF
)
actual=$(cd "$root" && find . -type f -o -type l | sed 's|^\./||' | sort)
[[ $actual == "$expected" ]] || fail "the installed files differ:
$(diff <(echo "$expected") <(echo "$actual") || true)"
[[ -z $(find "$work/root" -mindepth 1 -maxdepth 1 ! -name usr) ]] || fail "files outside the prefix"

[[ -x $root/bin/tessaron ]] || fail "the program is not executable"
bad_modes=$(find "$root" -type f ! -path "$root/bin/*" ! -perm 644; find "$root" -type d ! -perm 755)
[[ -z $bad_modes ]] || fail "files not 0644 or folders not 0755: $bad_modes"

entry=$root/share/applications/$id.desktop
desktop-file-validate "$entry" || fail "desktop-file-validate refused the entry"
value() { sed -n "s/^$1=//p" "$entry"; }
[[ $(value Exec) == tessaron ]] || fail "the entry starts $(value Exec)"
[[ $(value Icon) == "$id" ]] || fail "the entry's icon is $(value Icon)"
[[ $(value StartupWMClass) == "$id" ]] || fail "the entry's window class is $(value StartupWMClass)"
[[ $(value Name) == Tessaron ]] || fail "the entry's name is $(value Name)"

# Each icon is drawn at the size its folder says.
for size in 32 128 256 512; do
  got=$(identify -format '%wx%h' "$root/share/icons/hicolor/${size}x${size}/apps/$id.png")
  [[ $got == "${size}x${size}" ]] || fail "the ${size}x${size} icon is $got"
done

appstreamcli validate --no-net --pedantic "$root/share/metainfo/$id.metainfo.xml" || fail "appstreamcli refused the record"
appstreamcli validate-tree --no-net --pedantic "$root" || fail "appstreamcli refused the installed tree"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$root/share/metainfo/$id.metainfo.xml" ||
  fail "the record does not launch the entry"

zcat "$root/share/man/man1/tessaron.1.gz" | grep -q '^\.TH TESSARON 1' || fail "the manual page is not one"

# Nothing installed names the folders it was built from.
for folder in "$build" "$source"; do
  if grep -rlF --exclude=tessaron "$folder" "$root" >"$work/named"; then
    fail "installed files name $folder: $(cat "$work/named")"
  fi
done
echo "installed layout checked"
