#!/usr/bin/env bash
# The Debian package: builds the release program (the default preset, without
# tests or benchmarks, in a folder of its own), makes the package with CPack
# and checks its contents (dpkg-deb -c: the installed layout plus the
# package's change log and package-manager marker, all root's, nothing else),
# its fields and dependencies (dpkg-deb -f: the libraries dpkg-shlibdeps
# found, the keyring service, no sanitizer run-time), and lintian's verdict
# (no error; its warnings are printed). Then it unpacks the package into a
# temporary root and runs that program under Xvfb through
# ui/program/installed-package.test.ts, traced by strace: no file below the
# source folder or a build folder is opened (the interface and the data come
# from the install).
# Usage: package_test.sh <cmake> <cpack> <source folder> <package build folder>
#                        <test build folder> <node> <x11 peer>
set -euo pipefail
cmake=$1 cpack=$2 source=$3 build=$4 test_build=$5 node=$6 peer=$7
for needed in jq dpkg-deb dpkg-shlibdeps lintian strace file Xvfb WebKitWebDriver; do
  command -v "$needed" >/dev/null || { echo "FAIL: $needed is missing (scripts/install-deps installs it)" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
id=$(jq -r .identifier "$source/config/app.json")
version=$(jq -r .version "$source/config/app.json")
[[ -n $id && -n $version ]] || fail "config/app.json names no identifier or version"

# --- The release program and its package -----------------------------------------
started=$SECONDS
# Paths below the source folder are hashed relative to it, so that a clone
# elsewhere finds the compiler cache's objects.
export CCACHE_BASEDIR=$source CCACHE_NOHASHDIR=1
"$cmake" -S "$source" --preset default -B "$build" -DTESSARON_BUILD_TESTS=OFF -DTESSARON_BUILD_BENCH=OFF \
  >"$work/configure.log" 2>&1 || fail "the release build could not be configured: $(tail -n 30 "$work/configure.log")"
"$cmake" --build "$build" -j "$(nproc)" --target tessaron tessaron_install_files >"$work/build.log" 2>&1 ||
  fail "the release build failed: $(tail -n 40 "$work/build.log")"
rm -f "$build"/*.deb
(cd "$build" && "$cpack" -G DEB >"$work/cpack.log" 2>&1) || fail "cpack failed: $(cat "$work/cpack.log")"
echo "release build and package in $((SECONDS - started)) s"
arch=$(dpkg --print-architecture)
deb=$build/tessaron_${version}_${arch}.deb
[[ -f $deb ]] || fail "no package $deb: $(ls "$build")"

# --- Its contents ----------------------------------------------------------------
expected=$(sort <<EOF
usr/bin/tessaron
usr/share/applications/$id.desktop
usr/share/doc/tessaron/README.md
usr/share/doc/tessaron/changelog.gz
usr/share/doc/tessaron/copyright
usr/share/icons/hicolor/128x128/apps/$id.png
usr/share/icons/hicolor/256x256/apps/$id.png
usr/share/icons/hicolor/32x32/apps/$id.png
usr/share/icons/hicolor/512x512/apps/$id.png
usr/share/man/man1/tessaron.1.gz
usr/share/metainfo/$id.metainfo.xml
usr/share/tessaron/package-manager
EOF
)
dpkg-deb -c "$deb" >"$work/contents"
actual=$(awk '$1 !~ /^d/ { sub(/^\.\//, "", $6); print $6 }' "$work/contents" | sort)
[[ $actual == "$expected" ]] || fail "the package holds other files:
$(diff <(echo "$expected") <(echo "$actual") || true)"
if awk '$2 != "root/root"' "$work/contents" | grep -q .; then fail "files not root's: $(awk '$2 != "root/root"' "$work/contents")"; fi
grep -q '^-rwxr-xr-x .* ./usr/bin/tessaron$' "$work/contents" || fail "the program is not 0755: $(grep usr/bin "$work/contents")"

# --- Its fields and dependencies --------------------------------------------------
field() { dpkg-deb -f "$deb" "$1"; }
[[ $(field Package) == tessaron ]] || fail "the package is named $(field Package)"
[[ $(field Version) == "$version" ]] || fail "the package's version is $(field Version)"
[[ $(field Architecture) == "$arch" ]] || fail "the package's architecture is $(field Architecture)"
[[ $(field Section) == utils && -n $(field Maintainer) && -n $(field Description) ]] || fail "fields missing: $(dpkg-deb -f "$deb")"
depends=$(field Depends)
echo "Depends: $depends"
for package in libwebkit2gtk-4.1-0 libgtk-3-0 libayatana-appindicator3-1 libkeybinder-3.0-0 libsecret-1-0 libx11-6 \
               libxfixes3 libxtst6 libsqlite3-0 libcurl4 libsodium23 gnome-keyring; do
  grep -Eq "(^|, )$package( |,|$)" <<<"$depends" || fail "the package does not depend on $package"
done
if grep -Eq 'libasan|libubsan' <<<"$depends"; then fail "the package depends on a sanitizer run-time"; fi

# --- lintian -----------------------------------------------------------------------
lintian --tag-display-limit 0 "$deb" >"$work/lintian" 2>&1 || true
grep -v '^running with root privileges' "$work/lintian" | sed 's/^/lintian: /' || true
if grep -q '^E: ' "$work/lintian"; then fail "lintian found errors"; fi
echo "lintian: $(grep -c '^W: ' "$work/lintian" || true) warnings, no errors"

# --- The unpacked program under Xvfb ---------------------------------------------
installed=$work/root
dpkg-deb -x "$deb" "$installed"
# Started as a launcher starts it (in the home folder), traced with the
# processes it starts.
cat >"$work/traced-program" <<EOF
#!/usr/bin/env bash
cd "\$HOME"
exec strace -f --seccomp-bpf -qq -e trace=%file -o "$work/opened" "$installed/usr/bin/tessaron" "\$@"
EOF
chmod +x "$work/traced-program"
(cd "$test_build/ui-work/ui" &&
 env TESSARON_PROGRAM="$work/traced-program" TESSARON_X11_PEER="$peer" TESSARON_INSTALLED_ROOT="$installed" NO_COLOR=1 \
   "$node" node_modules/vitest/vitest.mjs run --config vitest.program.config.ts program/installed-package.test.ts) ||
  fail "the unpacked program failed its test"
ls "$work"/opened* >/dev/null 2>&1 || fail "strace recorded nothing"
cat "$work"/opened* >"$work/opened-all"
grep -q "execve(\"$installed/usr/bin/tessaron\"" "$work/opened-all" || fail "the trace does not show the unpacked program"
for folder in "$source" "$build" "$test_build"; do
  if grep -F "\"$folder/" "$work/opened-all" >"$work/named"; then
    fail "the program opened files of $folder: $(head -n 20 "$work/named")"
  fi
done
echo "the unpacked program ran without the source or build folders ($(wc -l <"$work/opened-all") file calls traced)"
