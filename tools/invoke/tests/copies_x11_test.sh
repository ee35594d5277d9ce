#!/usr/bin/env bash
# Copies in quick succession, and a copy after an owner too busy to answer,
# through tessaron-invoke --x11 on a private Xvfb: a burst of 20 copies 50 ms
# apart by the test peer gives 20 captures, in order, each once; a concealed
# copy (a password manager's) replaced 50 ms later gives nothing, the copy
# after it a capture; a GTK 3 program that copies with set_text and then
# blocks its main loop for 3 s, followed 400 ms later by an xclip copy that
# stays, gives that copy with its own formats, and nothing for the busy
# program's copy.
# Usage: copies_x11_test.sh <tessaron-invoke> <tessaron-x11-peer> <gtk_text_owner.py>
set -euo pipefail

tool=$1
peer=$2
gtk_owner=$3
command -v Xvfb >/dev/null && command -v xclip >/dev/null || { echo "Xvfb or xclip missing: skipped"; exit 77; }
/usr/bin/python3 -c 'import gi; gi.require_version("Gtk", "3.0")' 2>/dev/null || { echo "python3-gi missing: skipped"; exit 77; }
source "$(dirname "$0")/tool_lib.sh"
begin_run
start_xvfb

# Waits (30 s at most) until the file holds the line.
wait_line() {  # file, line
  for _ in $(seq 600); do
    grep -qxF "$2" "$1" 2>/dev/null && return 0
    sleep 0.05
  done
  fail "no line \"$2\" in $1: $(cat "$1" 2>/dev/null)"
}
# xclip owning the clipboard with a text, in the foreground.
copy() {
  printf '%s' "$1" | xclip -selection clipboard -i -quiet >/dev/null 2>&1 &
  pids+=($!)
}
# Waits (a minute at most) for the $1-th capture.
captures() {
  call "$2" '{"id":'"$2"',"cmd":"fake:wait_event","args":{"name":"copyCreated","count":'"$1"',"timeoutMs":60000}}' 70
}
texts() { events copyCreated | sed -E 's/^\{"text":"([^"]*)".*/\1/'; }

start_tool --x11
pasteboard_reads 1
call 2 '{"id":2,"cmd":"set_clipboard_integration_enabled","args":{"enabled":true}}'
# The start and one poll: the monitor follows the changes from here on.
pasteboard_reads 3 $((reads + 2))

# Twenty copies 50 ms apart, then one that stays: once it is captured every
# copy before it has had its turn.
"$peer" burst 20 50 "copy " >"$work/burst" 2>&1 &
pids+=($!)
wait_line "$work/burst" done
copy "after the burst"
captures 21 4
expected=$(printf 'copy %s\n' $(seq 20); echo "after the burst")
got=$(texts)
[[ $got == "$expected" ]] || fail "the burst gave $(($(wc -l <<<"$got") - 1)) of its 20 copies: $(tr '\n' ',' <<<"$got")"

# A concealed copy replaced 50 ms later: only the copy after it is kept.
# (The sleeps are the scenarios', not waits for a result.)
printf 'secret password' >"$work/secret.txt"
printf 'secret' >"$work/hint"
"$peer" copy UTF8_STRING "$work/secret.txt" x-kde-passwordManagerHint "$work/hint" >"$work/secret" 2>&1 &
pids+=($!)
wait_line "$work/secret" ready
sleep 0.05
copy "after the secret"
captures 22 5
[[ $(texts | tail -n 2 | tr '\n' ',') == "after the burst,after the secret," ]] \
  || fail "around the concealed copy: $(texts | tail -n 3 | tr '\n' ',')"

# A GTK program busy for 3 s right after its copy; 400 ms later a copy that
# stays.
/usr/bin/python3 "$gtk_owner" "busy" 3000 >"$work/gtk" 2>&1 &
pids+=($!)
wait_line "$work/gtk" ready
sleep 0.4
copy "stays"
captures 23 6
stays=$(events copyCreated | sed -n 23p | mask_ids)
[[ $stays == '{"text":"stays","image":null,"richContent":{"version":1,"platform":"macos","items":[{"formats":[{"type":"public.utf8-plain-text","status":"captured","assetId":"ID"}],"text":"stays",'* ]] \
  || fail "the copy that stays: $stays"
# Once the busy program has answered, a last copy: nothing came between.
wait_line "$work/gtk" idle
copy "last"
captures 24 7
[[ $(texts | tail -n 2 | tr '\n' ',') == "stays,last," ]] || fail "after the busy program: $(texts | tail -n 3 | tr '\n' ',')"

stop_tool
echo "ok"
