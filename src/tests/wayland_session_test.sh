#!/usr/bin/env bash
# The real program in a Wayland-only session: a headless sway (run as the
# unprivileged user "nobody", since sway refuses root) with no X display.
# The program starts there as a Wayland client, a later start hands over to
# it, it says the compositor's protocols run the clipboard, the paste and
# screenshots, a copy made with wl-copy becomes an item of its store (through the
# compositor's data-control protocol, the interface and the items service),
# and SIGTERM ends it with exit code 0. Every process is ended by its id.
# Usage: wayland_session_test.sh <path to tessaron>
set -euo pipefail

program=$1
for needed in sway wl-copy setpriv sqlite3; do
  command -v "$needed" >/dev/null || { echo "$needed missing: skipped"; exit 77; }
done
work=$(mktemp -d)
pids=()
end_run() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap end_run EXIT
fail() {
  echo "FAIL: $*" >&2
  for log in sway app; do [[ -f $work/$log.log ]] && { echo "--- $log.log" >&2; tail -n 40 "$work/$log.log" >&2; }; done
  exit 1
}
wait_for() {  # description, command...
  local what=$1
  shift
  for _ in $(seq 600); do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; done
  fail "$what"
}

mkdir -p "$work/run" "$work/home"
chmod 700 "$work/run"
printf 'output HEADLESS-1 resolution 1280x800\nxwayland disable\n' >"$work/sway.conf"
cp "$program" "$work/tessaron"
as_user=()
if [[ $(id -u) == 0 ]]; then
  chown -R 65534:65534 "$work"
  chmod 755 "$work"
  as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups --)
fi
session=(env -i PATH=/usr/bin:/bin HOME="$work/home" XDG_RUNTIME_DIR="$work/run"
         XDG_DATA_HOME="$work/home/data" XDG_CACHE_HOME="$work/home/cache" XDG_STATE_HOME="$work/home/state"
         XDG_CONFIG_HOME="$work/home/config" DBUS_SESSION_BUS_ADDRESS=disabled: NO_AT_BRIDGE=1
         GSETTINGS_BACKEND=memory WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1
         ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0")

"${session[@]}" WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 \
  "${as_user[@]}" sway -c "$work/sway.conf" >"$work/sway.log" 2>&1 &
pids+=($!)
wait_for "sway did not come up" test -S "$work/run/wayland-1"
client=("${session[@]}" WAYLAND_DISPLAY=wayland-1 "${as_user[@]}")

"${client[@]}" "$work/tessaron" >"$work/app.log" 2>&1 &
app=$!
pids+=($app)
data="$work/home/data/app.tessaron.desktop"
wait_for "the program made no database" test -e "$data/tessaron.db"
# A later start hands over to the running program once it takes requests.
wait_for "a later start did not reach the running program" \
  bash -c '"$@" | grep -q "already running"' _ "${client[@]}" "$work/tessaron"
kill -0 "$app" 2>/dev/null || fail "the program ended in a Wayland-only session"
# What get_linux_support answers, as the program logs it at start: the
# compositor's protocols run the clipboard, the paste and screenshots.
support=$(grep -o 'Desktop session: {.*}' "$work/app.log" || true)
for want in '"sessionType":"wayland"' '"capture":"wayland"' '"autoPaste":true' '"screenshot":true'; do
  [[ $support == *"$want"* ]] || fail "the session description lacks $want: $support"
done

# The interface is up once the store holds what it reads at start; then a
# copy in another application becomes an item.
text="copied in a Wayland window $$"
items() { "${as_user[@]}" sqlite3 -readonly "$data/tessaron.db" "SELECT count(*) FROM items WHERE text = '$text'"; }
copied=0
for _ in $(seq 60); do
  # In the foreground: it serves the copy until replaced, and is ended by its id.
  "${client[@]}" wl-copy --foreground "$text" &
  pids+=($!)
  for _ in $(seq 20); do
    [[ $(items 2>/dev/null) == 1 ]] && { copied=1; break; }
    sleep 0.1
  done
  [[ $copied == 1 ]] && break
done
[[ $copied == 1 ]] || fail "the copy did not become an item"

kill -TERM "$app"
code=0
wait "$app" || code=$?
[[ $code == 0 ]] || fail "SIGTERM ended the program with $code"
echo "wayland session: 1 passed, 0 failed"
