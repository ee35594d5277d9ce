#!/usr/bin/env bash
# The real program in a user's session: its data, cache, state and log
# folders are the user's alone, also when they were made beforehand more open,
# and so is its log file; after a copy is kept, every folder of its data and
# cache folders is 0700 and every file 0600, on a fresh profile and on one made
# beforehand more open; a data folder that is a symbolic link stops the start
# with a clear error, leaving the folder it leads to alone; one program per user (a later start shows the running
# program's panel at its configured size and ends with 0, with a session bus and
# without one, and a program killed with SIGKILL blocks no later start), and
# SIGTERM and SIGINT end it through its exit steps (exit code 0, the drag-out
# exports gone, the database closed whole). Then the start command's
# launcher (scripts/launch) with neither a display nor a session bus: the
# program runs on a virtual display inside a bus of its own, where its tray
# icon registers. A private Xvfb and session bus, each ended by its process
# id.
# Usage: session_test.sh <path to tessaron>
set -euo pipefail
# Job control: without it, background jobs of a script ignore SIGINT.
set -m

program=$1
for needed in Xvfb xvfb-run xauth dbus-daemon dbus-run-session dbus-send xdotool xclip sqlite3 flock; do
  command -v "$needed" >/dev/null || { echo "$needed missing: skipped"; exit 77; }
done
source "$(dirname "$0")/../../tools/invoke/tests/tool_lib.sh"
begin_run
# Taller than the panel: on a shorter screen a panel sized by its page is cut to the screen's height.
start_xvfb 1280x800
export XDG_CONFIG_HOME="$work/config" NO_AT_BRIDGE=1 GDK_BACKEND=x11 WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1
# Leak reports of the toolkit at exit are not this test's business.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
data="$XDG_DATA_HOME/app.tessaron.desktop"
drag_out="$XDG_CACHE_HOME/app.tessaron.desktop/drag-out"

dbus-daemon --session --nofork --print-address=3 3>"$work/bus" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do [[ -s $work/bus ]] && break; sleep 0.1; done
[[ -s $work/bus ]] || fail "the session bus did not start"
bus=$(head -n1 "$work/bus")

# Waits (60 s at most) until the command succeeds.
wait_for() {  # description, command...
  local what=$1 deadline=$((SECONDS + 60))
  shift
  until "$@"; do
    (( SECONDS < deadline )) || fail "$what"
    sleep 0.05
  done
}

# Starts the program in the background; its process id in $running.
start_program() {  # log name
  "$program" >>"$work/$1.log" 2>&1 &
  running=$!
  pids+=("$running")
}

panel_shown() { xdotool search --onlyvisible --pid "$1" --name '^Tessaron$' >/dev/null 2>&1; }
# The shown panel's size, as "<width>x<height>", in $size. xdotool dies
# when a window it lists goes away before it looks at it (a later start's
# windows as that start ends), so this fails for the caller to try again.
panel_size() {
  local window
  window=$(xdotool search --onlyvisible --pid "$1" --name '^Tessaron$' 2>/dev/null | head -n1) || return 1
  [[ -n $window ]] || return 1
  size=$(xdotool getwindowgeometry "$window" 2>/dev/null | sed -n 's/^ *Geometry: *//p') || return 1
  [[ -n $size ]]
}
# Copies a text until the interface keeps one among the copies (the copies
# made before the interface has switched the clipboard on are not taken, so
# a new one follows every two seconds, 60 s at most); then every folder below
# the data and cache folders given is 0700 and every file 0600 (the web
# view's own files inside its private folder aside).
check_private_after_capture() {  # log name, data folder, cache folder
  local deadline=$((SECONDS + 60)) copies=0 owner=
  until compgen -G "$2/clipboard/copies/*/*" >/dev/null; do
    (( SECONDS < deadline )) || fail "no copy was kept on the $1 profile: $(tail -n 5 "$work/$1.log")"
    [[ -n $owner ]] && kill "$owner" 2>/dev/null
    copies=$((copies + 1))
    printf 'copy %s on the %s profile' "$copies" "$1" | xclip -selection clipboard -i -quiet >/dev/null 2>&1 &
    owner=$!
    pids+=("$owner")
    sleep 2
  done
  local open
  open=$(find "$2" "$3" -path '*/webview/*' -prune -o \( -type d ! -perm 700 -printf '%m %p\n' \) \
           -o \( -type f ! -perm 600 -printf '%m %p\n' \))
  [[ -z $open ]] || fail "open to others on the $1 profile after a copy: $open"
}

has_mode() { [[ $(stat -c %a "$2" 2>/dev/null) == "$1" ]]; }  # mode, path

# Whether a program holds the lock file (flock(1) cannot take it).
lock_held() { [[ -e $1 ]] && ! flock -n "$1" true; }

# One later start: it hands over and ends with 0; $took is its time.
later_start() {  # log name
  local started=$EPOCHREALTIME code=0
  : >"$work/$1.log"
  timeout 60 "$program" >>"$work/$1.log" 2>&1 || code=$?
  took=$(awk -v a="$started" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.2f", b - a }')
  [[ $code == 0 ]] || fail "the later start ended with $code: $(cat "$work/$1.log")"
  grep -q "already running" "$work/$1.log" || fail "the later start did not hand over: $(cat "$work/$1.log")"
}

# Later starts while $running runs: the first (answered once the running
# program takes requests) makes it show its panel (a profile without a
# shortcut or a tray shows it at start too: the first-start tests tell the
# two apart); the time of the next one is that of a later start against a
# program that is up.
check_later_start() {  # log name
  later_start "$1"
  echo "a later start during start-up ended in $took s"
  wait_for "the running program did not show its panel" panel_shown "$running"
  # Its configured size, however tall the page was laid out while hidden.
  size=
  wait_for "the panel's size could not be read" panel_size "$running"
  [[ $size == 360x520 ]] || fail "the panel is shown at $size"
  later_start "$1-again"
  echo "a later start ended in $took s"
  kill -0 "$running" || fail "the running program ended"
}

# Ends $running with the signal: exit code 0, no drag-out folder, a whole
# database closed in order (no write-ahead log left).
check_signal_ends() {  # signal, log name
  mkdir -p "$drag_out/export1"
  echo dragged >"$drag_out/export1/file.txt"
  kill "-$1" "$running"
  local code=0
  wait "$running" || code=$?
  [[ $code == 0 ]] || fail "SIG$1 ended the program with $code: $(tail -n 20 "$work/$2.log")"
  grep -q "Ending on a termination signal" "$work/$2.log" || fail "SIG$1 did not go through the exit"
  [[ ! -e $drag_out ]] || fail "the drag-out folder is still there after SIG$1"
  [[ $(sqlite3 "$data/tessaron.db" 'PRAGMA integrity_check') == ok ]] || fail "the database is damaged after SIG$1"
  [[ ! -e $data/tessaron.db-wal ]] || fail "the database was not closed after SIG$1"
}

# With a session bus and a runtime folder.
export DBUS_SESSION_BUS_ADDRESS=$bus XDG_RUNTIME_DIR="$work/run"
mkdir -m 0700 "$XDG_RUNTIME_DIR"
socket="$XDG_RUNTIME_DIR/app.tessaron.desktop/instance.sock"

# A data folder that is a link is refused before anything is written there.
mkdir -m 0755 "$work/elsewhere"
ln -s "$work/elsewhere" "$work/linked-data"
code=0
TESSARON_DATA_DIR="$work/linked-data" timeout 60 "$program" >"$work/linked.log" 2>&1 || code=$?
[[ $code == 1 ]] || fail "a linked data folder ended the program with $code: $(tail -n 5 "$work/linked.log")"
grep -q "linked-data is a symbolic link, not a folder" "$work/linked.log" ||
  fail "no clear error for the linked data folder: $(tail -n 5 "$work/linked.log")"
[[ -z $(ls -A "$work/elsewhere") && $(stat -c %a "$work/elsewhere") == 755 ]] ||
  fail "the program wrote where the linked data folder leads"

# A fresh profile of its own: what the program makes is the user's alone.
fresh="$work/fresh"
XDG_DATA_HOME="$fresh/data" XDG_CACHE_HOME="$fresh/cache" XDG_STATE_HOME="$fresh/state" start_program fresh
wait_for "the program did not start on a fresh profile" test -S "$socket"
check_private_after_capture fresh "$fresh/data/app.tessaron.desktop" "$fresh/cache/app.tessaron.desktop"
kill -TERM "$running"
wait "$running" || fail "the program on the fresh profile ended with $?"

# A profile made beforehand with open modes (the data, clipboard and cache
# folders and the log): all become the user's alone.
logs="$XDG_STATE_HOME/app.tessaron.desktop/logs"
mkdir -p -m 0755 "$data/clipboard" "$logs" "$XDG_CACHE_HOME/app.tessaron.desktop"
chmod 0755 "$data" "$XDG_STATE_HOME/app.tessaron.desktop"
echo "an earlier run" >"$logs/tessaron.log"
chmod 0644 "$logs/tessaron.log"
start_program bus
wait_for "the program did not start" test -S "$socket"
for folder in "$data" "$data/clipboard" "$XDG_CACHE_HOME/app.tessaron.desktop" "$XDG_STATE_HOME/app.tessaron.desktop" \
              "$logs"; do
  # The instance socket comes before the folders are seen to.
  wait_for "$folder is open to others" has_mode 700 "$folder"
done
[[ $(stat -c %a "$logs/tessaron.log") == 600 ]] || fail "the log is open to others: $(stat -c %a "$logs/tessaron.log")"
check_private_after_capture bus "$data" "$XDG_CACHE_HOME/app.tessaron.desktop"
wait_for "the program made no database" test -e "$data/tessaron.db"
[[ $(stat -c %a "$data/tessaron.db") == 600 ]] || fail "the database is open to others"
check_later_start bus-later

# Killed: its lock and socket stay behind and block nothing. The next start
# holds the lock: it keeps running and takes the later starts.
killed=$running
kill -KILL "$killed"
wait "$killed" 2>/dev/null || true
[[ -S $socket && -e ${socket%.sock}.lock ]] || fail "the killed program left no lock and socket behind"
start_program bus-next
wait_for "the next program did not take the lock" lock_held "${socket%.sock}.lock"
kill -0 "$running" || fail "the next program ended: $(cat "$work/bus-next.log")"
check_later_start bus-next-later
check_signal_ends TERM bus-next
echo "with a session bus: ok"

# Without a bus or a runtime folder: the private temporary folder.
export DBUS_SESSION_BUS_ADDRESS=disabled: TMPDIR="$work/tmp"
unset XDG_RUNTIME_DIR
mkdir -p "$TMPDIR"
folder="$TMPDIR/app.tessaron.desktop-$(id -u)"

# A fresh history, so that its database shows when the page has opened it.
rm -f "$data"/tessaron.db*
start_program nobus
wait_for "the program did not start" test -S "$folder/instance.sock"
# As after a start at login, the page runs while the panel is hidden: it
# has opened the history once the database is there.
wait_for "the page never opened the history" test -e "$data/tessaron.db"
[[ $(stat -c %a "$folder") == 700 ]] || fail "the instance folder is open to others"
check_later_start nobus-later
check_signal_ends INT nobus
echo "without a session bus: ok"

# The launcher with no display and no bus.
unset DISPLAY TMPDIR
export XDG_RUNTIME_DIR="$work/run-launched"
mkdir -m 0700 "$XDG_RUNTIME_DIR"
"$(dirname "$0")/../../scripts/launch" "$program" >"$work/launched.log" 2>&1 &
launcher=$!
pids+=("$launcher")
wait_for "the launched program did not take the lock" lock_held "$XDG_RUNTIME_DIR/app.tessaron.desktop/instance.lock"
# The program among the launcher's descendants.
descendants() { local child; for child in $(ps -o pid= --ppid "$1"); do echo "$child"; descendants "$child"; done; }
launched=
for pid in $(descendants "$launcher"); do
  [[ $(readlink "/proc/$pid/exe" 2>/dev/null) == "$(readlink -f "$program")" ]] && launched=$pid
done
[[ -n $launched ]] || fail "the launched program is not below the launcher"
environment() { tr '\0' '\n' <"/proc/$launched/environ" | sed -n "s/^$1=//p"; }
[[ -n $(environment DISPLAY) ]] || fail "the launched program has no display"
launched_bus=$(environment DBUS_SESSION_BUS_ADDRESS)
[[ -n $launched_bus && $launched_bus != "$bus" ]] || fail "the launched program has no bus of its own"
on_bus() { dbus-send --bus="$launched_bus" --reply-timeout=5000 --print-reply "$@"; }
# Its tray item on that bus, with the program's icon.
owner_of_item() {
  local name
  for name in $(on_bus --dest=org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus.ListNames |
                grep -o '":[0-9.]*"' | tr -d '"'); do
    on_bus --dest=org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus.GetConnectionUnixProcessID \
      "string:$name" 2>/dev/null | grep -q "uint32 $launched\$" || continue
    icon=$(on_bus --dest="$name" /org/ayatana/NotificationItem/main org.freedesktop.DBus.Properties.Get \
             string:org.kde.StatusNotifierItem string:IconName 2>/dev/null | sed -n 's/.*string "\(.*\)"/\1/p')
    [[ -n $icon ]] && return 0
  done
  return 1
}
wait_for "the tray item of the launched program is not on its bus" owner_of_item
[[ $icon == "$data/icons/hicolor/128x128/apps/tessaron.png" && -s $icon ]] || fail "the tray shows $icon"
! grep -q "Unable to get the session bus" "$work/launched.log" || fail "the tray had no session bus"
kill -TERM "$launched"
code=0
wait "$launcher" || code=$?
[[ $code == 0 ]] || fail "the launcher ended with $code: $(tail -n 20 "$work/launched.log")"
echo "launched without a display and a bus: ok"

echo "ok"
