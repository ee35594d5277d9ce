#!/usr/bin/env bash
# Clipboard capture with the real X11 backends: a private Xvfb, xclip as the
# application that copies, tessaron-invoke --x11 as the program.
# Usage: clipboard_x11_test.sh <path to tessaron-invoke>
set -euo pipefail

tool=$1
command -v Xvfb >/dev/null && command -v xclip >/dev/null || { echo "Xvfb or xclip missing: skipped"; exit 77; }
source "$(dirname "$0")/tool_lib.sh"
begin_run

start_xvfb
clipboard="$work/data/app.tessaron.desktop/clipboard"

xclip_pid=
copy() {  # target, data file; xclip owns the clipboard in the foreground, the previous owner ends
  xclip -selection clipboard -i -quiet -t "$1" <"$2" >/dev/null 2>&1 &
  local pid=$!
  pids+=("$pid")
  # The new owner serves the data before the previous one goes.
  local deadline=$((SECONDS + 60))
  until cmp -s <(timeout 5 xclip -selection clipboard -o -t "$1" 2>/dev/null) "$2"; do
    (( SECONDS < deadline )) || fail "xclip did not take the clipboard"
    sleep 0.05
  done
  if [[ -n $xclip_pid ]]; then kill "$xclip_pid" 2>/dev/null || true; wait "$xclip_pid" 2>/dev/null || true; fi
  xclip_pid=$pid
}
data() { printf '%s' "$2" >"$work/$1"; echo "$work/$1"; }

start_tool --x11

# Content already there when integration comes on is not captured.
copy UTF8_STRING "$(data before before)"
pasteboard_reads 20
call 1 '{"id":1,"cmd":"set_clipboard_integration_enabled","args":{"enabled":true}}'
# Three readings: the start, the first poll and the next one, which begins
# once the first has sent whatever it captured.
pasteboard_reads 2 $((reads + 3))
[[ -z $(events copyCreated) ]] || fail "content present at start was captured"

# A text copy: exactly one event with the exact record.
copy UTF8_STRING "$(data hello hello)"
call 3 '{"id":3,"cmd":"fake:wait_event","args":{"name":"copyCreated","count":1,"timeoutMs":60000}}' 70
call 4 '{"id":4,"cmd":"fake:wait_event","args":{"name":"copyCreated","count":2,"timeoutMs":700}}'
[[ $answer == '{"id":4,"ok":{"count":1}}' ]] || fail "more than one copyCreated for one copy"
expected='{"text":"hello","image":null,"richContent":{"version":1,"platform":"macos","items":[{"formats":[{"type":"public.utf8-plain-text","status":"captured","assetId":"ID"}],"text":"hello","html":null,"images":[],"structure":null}],"assets":[{"id":"ID","kind":"native","contentType":"application/octet-stream","byteLength":5}],"textEdited":false},"captureId":"ID","localAssets":{"ID":"ID"},"sourceApp":null,"sourceWebsite":null,"files":null}'
record=$(events copyCreated | mask_ids)
[[ $record == "$expected" ]] || fail "record differs: $record"
capture_id=$(events copyCreated | sed -E 's/.*"captureId":"([^"]+)".*/\1/')
[[ $(cat "$clipboard/$capture_id"/*) == hello ]] || fail "asset file does not hold the text"

# HTML: its format, derived HTML and the text without markup.
copy text/html "$(data html '<b>bold</b> move')"
call 5 '{"id":5,"cmd":"fake:wait_event","args":{"name":"copyCreated","count":2,"timeoutMs":60000}}' 70
html=$(events copyCreated | sed -n 2p | mask_ids)
[[ $html == '{"text":"bold move","image":null,"richContent":{"version":1,"platform":"macos","items":[{"formats":[{"type":"public.html","status":"captured","assetId":"ID"}],"text":"bold move","html":"<b>bold</b> move",'* ]] \
  || fail "HTML record: $html"

# PNG: the image format and a preview.
base64 -d <<<'iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAYAAABytg0kAAAAEUlEQVR4nGP4z8DwH4QZYAwAR8oH+WdZbrcAAAAASUVORK5CYII=' >"$work/png"
copy image/png "$work/png"
call 6 '{"id":6,"cmd":"fake:wait_event","args":{"name":"copyCreated","count":3,"timeoutMs":60000}}' 70
png=$(events copyCreated | sed -n 3p | mask_ids)
[[ $png == '{"text":null,"image":null,"richContent":{"version":1,"platform":"macos","items":[{"formats":[{"type":"public.png","status":"captured","assetId":"ID"}],"text":null,"html":null,"images":["ID"],'* ]] \
  || fail "PNG record: $png"

# A concealed copy (a password manager's hint): nothing, and no folder left.
folders_before=$(find "$clipboard" -mindepth 1 -maxdepth 1 -type d | wc -l)
copy x-kde-passwordManagerHint "$(data secret secret)"
call 7 '{"id":7,"cmd":"fake:wait_event","args":{"name":"copyCreated","count":4,"timeoutMs":800}}'
[[ $answer == '{"id":7,"ok":{"count":3}}' ]] || fail "a concealed copy was captured"
[[ $(find "$clipboard" -mindepth 1 -maxdepth 1 -type d | wc -l) == "$folders_before" ]] || fail "a folder was left behind"

stop_tool
echo "ok"
