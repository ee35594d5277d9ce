#!/usr/bin/env bash
# Replay of a stored copy whose kept file is a link planted in the clipboard
# folder, on the fake pasteboard: refused with the same answer whatever the
# outside file's size, and nothing reaches the pasteboard; a real file there
# is replayed.
# Usage: replay_links_test.sh <path to tessaron-invoke>
set -euo pipefail

tool=$1
source "$(dirname "$0")/tool_lib.sh"
begin_run

clipboard="$XDG_DATA_HOME/app.tessaron.desktop/clipboard"
mkdir -p "$clipboard/copies/item" "$work/outside"
printf 'outside secret' >"$work/outside/secret"  # 14 bytes
ln -s "$work/outside/secret" "$clipboard/copies/item/asset"
ln -s "$work/outside" "$clipboard/copies/out-dir"

# The stored copy: one captured plain-text format kept at $1, of $2 bytes.
replay() {  # id, kept file, byte length
  printf '{"id":%s,"cmd":"recopy_clipboard_item","args":{"mode":"original","copiedContent":{"text":"fallback","richContent":{"version":1,"platform":"portable","items":[{"formats":[{"type":"public.utf8-plain-text","status":"captured","assetId":"a1"}],"text":null,"html":null,"images":[],"structure":null}],"assets":[{"id":"a1","kind":"native","contentType":"application/octet-stream","byteLength":%s}],"textEdited":false},"localAssets":{"a1":"%s"}}}}' \
    "$1" "$3" "$2"
}

start_tool
call 1 '{"id":1,"cmd":"fake:pasteboard"}'
before=${answer#*,}
refusal='"err":"Failed opening captured asset public.utf8-plain-text: File is not available"}'
id=2
for kept in copies/item/asset copies/out-dir/secret copies/out-dir/none; do
  for length in 14 3; do
    call "$id" "$(replay "$id" "$kept" "$length")"
    [[ $answer == "{\"id\":$id,$refusal" ]] || fail "$kept ($length bytes): $answer"
    id=$((id + 1))
  done
done
call "$id" "{\"id\":$id,\"cmd\":\"fake:pasteboard\"}"
[[ ${answer#*,} == "$before" ]] || fail "the pasteboard changed: $answer"
[[ $answer != *"outside secret"* ]] || fail "the outside file reached the pasteboard"

# A real file in its place is replayed.
rm "$clipboard/copies/item/asset"
printf 'inside' >"$clipboard/copies/item/asset"
call 20 "$(replay 20 copies/item/asset 6)"
[[ $answer == '{"id":20,"ok":{"fidelity":"original_formats","missingTypes":[]}}' ]] || fail "replay: $answer"
call 21 '{"id":21,"cmd":"fake:pasteboard"}'
[[ $answer == *'"text":"inside"'* ]] || fail "pasteboard: $answer"
[[ -f $work/outside/secret && $(cat "$work/outside/secret") == "outside secret" ]] || fail "the outside file changed"
stop_tool
echo "ok"
