#!/usr/bin/env bash
# Clipboard capture on the fake pasteboard and workspace, scripted through
# the fake verbs of tessaron-invoke.
# Usage: clipboard_fake_test.sh <path to tessaron-invoke>
set -euo pipefail

tool=$1
source "$(dirname "$0")/tool_lib.sh"
begin_run

start_tool
call 1 '{"id":1,"cmd":"fake:set_application","args":{"pid":10,"bundleId":"com.example.editor","name":"Editor"}}'
call 2 '{"id":2,"cmd":"fake:set_frontmost","args":{"pid":10}}'
call 3 '{"id":3,"cmd":"set_source_attribution_enabled","args":{"enabled":true}}'
pasteboard_reads 40
call 4 '{"id":4,"cmd":"set_clipboard_integration_enabled","args":{"enabled":true}}'
pasteboard_reads 5 $((reads + 1))  # the monitor has taken the empty pasteboard as its start
call 6 '{"id":6,"cmd":"fake:set_pasteboard","args":{"items":[{"representations":[{"type":"public.utf8-plain-text","text":"hi"},{"type":"com.example.none"}]}]}}'
[[ $answer == '{"id":6,"ok":{"changeCount":1}}' ]] || fail "set_pasteboard: $answer"
call 7 '{"id":7,"cmd":"fake:wait_event","args":{"name":"copyCreated","timeoutMs":60000}}' 70
record=$(events copyCreated | mask_ids)
[[ $record == '{"text":"hi",'*'"formats":[{"type":"public.utf8-plain-text","status":"captured","assetId":"ID"},{"type":"com.example.none","status":"unavailable","assetId":null}]'*'"sourceApp":{"id":"com.example.editor","name":"Editor","iconPng":null},"sourceWebsite":null,"files":null}' ]] \
  || fail "record: $record"
call 8 '{"id":8,"cmd":"fake:set_pasteboard","args":{"items":[{"representations":[{"type":"x","base64":"!"}]}]}}'
[[ $answer == '{"id":8,"err":"invalid args for fake:set_pasteboard: '* ]] || fail "bad Base64 accepted: $answer"

# Selecting an item writes it and pastes it into the remembered application.
call 9 '{"id":9,"cmd":"fake:set_paste_target","args":{"bundleId":"com.example.editor","pasteOnSelect":true}}'
call 10 '{"id":10,"cmd":"select_clipboard_item","args":{"copiedContent":{"text":"picked"},"mode":"text"}}'
[[ $answer == '{"id":10,"ok":{"fidelity":"plain","missingTypes":[]}}' ]] || fail "select: $answer"
call 11 '{"id":11,"cmd":"fake:pasteboard"}'
[[ $answer == '{"id":11,"ok":{"changeCount":2,"items":[{"representations":[{"text":"picked","type":"public.utf8-plain-text"}]}]}}' ]] \
  || fail "pasteboard after select: $answer"
call 12 '{"id":12,"cmd":"fake:keystrokes"}'
[[ $answer == '{"id":12,"ok":{"accessRequests":0,"activations":["com.example.editor"],"chords":1}}' ]] \
  || fail "keystrokes after select: $answer"
# Our own write is not captured again.
call 13 '{"id":13,"cmd":"fake:wait_event","args":{"name":"copyCreated","count":2,"timeoutMs":400}}'
[[ $answer == '{"id":13,"ok":{"count":1}}' ]] || fail "the selected item was captured"
# Without the permission the paste fails and the item stays written.
call 14 '{"id":14,"cmd":"fake:keystrokes","args":{"access":false}}'
call 15 '{"id":15,"cmd":"select_clipboard_item","args":{"copiedContent":{"text":"again"},"mode":"text"}}'
[[ $answer == '{"id":15,"err":"Copied to clipboard, but automatic paste failed: Tessaron needs permission to send keystrokes. Allow it in System Settings under Privacy & Security, then try again. Paste manually in the destination app."}' ]] \
  || fail "select without permission: $answer"
stop_tool
echo "ok"
