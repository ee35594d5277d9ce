#!/usr/bin/env bash
# Replay with the real X11 backends: a private Xvfb, tessaron-x11-peer as the
# application that copies, tessaron-invoke --x11 as the program, xclip as the
# application that pastes.
# Usage: replay_x11_test.sh <path to tessaron-invoke> <path to tessaron-x11-peer>
set -euo pipefail

tool=$1
peer=$2
for needed in Xvfb xclip jq; do
  command -v "$needed" >/dev/null || { echo "$needed missing: skipped"; exit 77; }
done
source "$(dirname "$0")/tool_lib.sh"
begin_run

start_xvfb

paste_out() { timeout 5 xclip -selection clipboard -o -t "$1"; }

start_tool --x11
pasteboard_reads 19
call 1 '{"id":1,"cmd":"set_clipboard_integration_enabled","args":{"enabled":true}}'
call 2 '{"id":2,"cmd":"fake:set_paste_target","args":{"bundleId":null,"pasteOnSelect":false}}'
pasteboard_reads 20 $((reads + 1))  # the monitor takes what is there as seen

# Another application copies HTML with its plain text; the copy is captured.
printf '<p>caf\xc3\xa9 <b>bold</b></p>\n' >"$work/html"
printf 'caf\xc3\xa9 bold' >"$work/text"
"$peer" copy text/html "$work/html" UTF8_STRING "$work/text" >"$work/peer" 2>&1 &
peer_pid=$!
pids+=("$peer_pid")
call 3 '{"id":3,"cmd":"fake:wait_event","args":{"name":"copyCreated","count":1,"timeoutMs":60000}}' 70
[[ $answer == '{"id":3,"ok":{"count":1}}' ]] || fail "the copy was not captured"
# The stored item keeps its files where the capture left them: paths
# relative to the clipboard folder, as the interface sends them.
record=$(events copyCreated | sed -n 1p | jq -c '.captureId as $c | .localAssets |= with_entries(.value = $c + "/" + .value)')
[[ $(jq -c '[.richContent.items[0].formats[].type]' <<<"$record") == '["public.html","public.utf8-plain-text"]' ]] \
  || fail "captured formats: $record"

# The application quits: the pasteboard empties. Replaying the stored copy
# brings both representations back, byte for byte, and is not captured again.
kill "$peer_pid"; wait "$peer_pid" 2>/dev/null || true
request=$(jq -c '{id: 4, cmd: "recopy_clipboard_item", args: {copiedContent: ., mode: "original"}}' <<<"$record")
call 4 "$request"
[[ $answer == '{"id":4,"ok":{"fidelity":"original_formats","missingTypes":[]}}' ]] || fail "original replay: $answer"
cmp <(paste_out text/html) "$work/html" || fail "the HTML differs"
cmp <(paste_out UTF8_STRING) "$work/text" || fail "the text differs"
call 5 '{"id":5,"cmd":"fake:wait_event","args":{"name":"copyCreated","count":2,"timeoutMs":600}}'
[[ $answer == '{"id":5,"ok":{"count":1}}' ]] || fail "our own write was captured"

# A kept file gone: partial fidelity, the missing type listed.
text_asset=$(jq -r '.richContent.items[0].formats[1].assetId' <<<"$record")
rm "$XDG_DATA_HOME/app.tessaron.desktop/clipboard/$(jq -r --arg a "$text_asset" '.localAssets[$a]' <<<"$record")"
request=$(jq -c '{id: 6, cmd: "recopy_clipboard_item", args: {copiedContent: ., mode: "original"}}' <<<"$record")
call 6 "$request"
[[ $answer == '{"id":6,"ok":{"fidelity":"partial_formats","missingTypes":["public.utf8-plain-text"]}}' ]] \
  || fail "partial replay: $answer"
cmp <(paste_out text/html) "$work/html" || fail "the HTML differs after a partial replay"

# Mode "text": only the plain text, and no capture of it.
call 7 '{"id":7,"cmd":"select_clipboard_item","args":{"copiedContent":{"text":"just words \u2713"},"mode":"text"}}'
[[ $answer == '{"id":7,"ok":{"fidelity":"plain","missingTypes":[]}}' ]] || fail "text replay: $answer"
[[ $(paste_out UTF8_STRING) == $'just words \u2713' ]] || fail "xclip read: $(paste_out UTF8_STRING)"
paste_out text/html >/dev/null 2>&1 && fail "HTML offered after a text replay"
call 8 '{"id":8,"cmd":"fake:wait_event","args":{"name":"copyCreated","count":2,"timeoutMs":600}}'
[[ $answer == '{"id":8,"ok":{"count":1}}' ]] || fail "the text replay was captured"

stop_tool
echo "ok"
