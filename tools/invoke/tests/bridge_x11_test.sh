#!/usr/bin/env bash
# The browser-extension bridge on the road to a capture, with the real X11
# backends: a private Xvfb, tessaron-invoke --x11 as the program (its real
# clipboard monitor and bridge), raw HTTP requests on the bridge's loopback
# port as the extension, and tessaron-x11-peer as the application that copies.
# A website report posted just before a copy gives that copy its website; one
# two seconds older than the match window gives none.
# Usage: bridge_x11_test.sh <path to tessaron-invoke> <path to tessaron-x11-peer>
set -euo pipefail
export LC_ALL=C  # lengths in bytes

tool=$1
peer=$2
for needed in Xvfb jq; do
  command -v "$needed" >/dev/null || { echo "$needed missing: skipped"; exit 77; }
done
source "$(dirname "$0")/tool_lib.sh"
begin_run

start_xvfb
start_tool --x11

call 1 '{"id":1,"cmd":"fake:bridge"}'
port=$(jq -r '.ok.port' <<<"$answer")
origin=$(jq -r '.ok.origin' <<<"$answer")
[[ $port =~ ^[0-9]+$ ]] || fail "the bridge does not listen: $answer"

# One request on its own connection; the whole answer lands in $reply.
post() {  # path, body
  local fd
  exec {fd}<>"/dev/tcp/127.0.0.1/$port"
  printf 'POST %s HTTP/1.1\r\nHost: 127.0.0.1:%s\r\nOrigin: %s\r\nContent-Type: application/json\r\nContent-Length: %s\r\n\r\n%s' \
    "$1" "$port" "$origin" "${#2}" "$2" >&"$fd"
  reply=$(timeout 5 cat <&"$fd") || fail "no answer from the bridge to $1"
  exec {fd}>&-
}
status_line() { head -n1 <<<"$reply" | tr -d '\r'; }
body() { sed -n '/^\r$/,$p' <<<"$reply" | tail -n +2; }

pasteboard_reads 2
call 3 '{"id":3,"cmd":"set_clipboard_integration_enabled","args":{"enabled":true}}'
pasteboard_reads 4 $((reads + 3))  # the monitor has taken its starting point

# Detection cannot be switched on before the extension has reported.
call 5 '{"id":5,"cmd":"set_source_website_enabled","args":{"enabled":true}}'
[[ $answer == '{"id":5,"err":"Source website detection needs the Tessaron browser extension with site access."}' ]] \
  || fail "switched on without the extension: $answer"
post /website/extension-status '{"siteAccessGranted":true,"contentScriptRegistered":true}'
[[ $(status_line) == 'HTTP/1.1 204 No Content' ]] || fail "extension status: $reply"
call 6 '{"id":6,"cmd":"set_source_website_enabled","args":{"enabled":true}}'
[[ $answer == '{"id":6,"ok":null}' ]] || fail "switching on: $answer"

# The interface and the extension read the same status.
call 7 '{"id":7,"cmd":"get_clipboard_settings_status"}'
status=$(jq -c '.ok' <<<"$answer")
[[ $status == '{"enabled":true,"clipboardIntegrationEnabled":true,"sourceAttributionEnabled":false,"sourceWebsiteEnabled":true,"extensionConnected":true,"siteAccessGranted":true,"contentScriptRegistered":true,"websiteSetupReady":true,"epoch":2}' ]] \
  || fail "status: $status"
post /website/status ''
[[ $(status_line) == 'HTTP/1.1 200 OK' && $(body) == "$status" ]] || fail "the bridge's status: $reply"

copy() {  # text; the peer owns the clipboard (the previous one ends when it loses it)
  printf '%s' "$1" >"$work/copy"
  "$peer" copy UTF8_STRING "$work/copy" >"$work/peer" 2>&1 &
  pids+=($!)
}

# A report of this very moment, then the copy.
icon='data:image/png;base64,iVBORw0KGgo='
post /website '{"epoch":2,"origin":"https://Shop.EXAMPLE:443/","icon":"'"$icon"'","copiedAt":'"$(date +%s%3N)"'}'
[[ $(status_line) == 'HTTP/1.1 204 No Content' ]] || fail "website report: $reply"
copy "from the shop"
call 8 '{"id":8,"cmd":"fake:wait_event","args":{"name":"copyCreated","count":1,"timeoutMs":60000}}' 70
call 9 '{"id":9,"cmd":"fake:wait_event","args":{"name":"copyCreated","count":2,"timeoutMs":700}}'
[[ $answer == '{"id":9,"ok":{"count":1}}' ]] || fail "more than one copyCreated for one copy"
first=$(events copyCreated | sed -n 1p)
[[ $(jq -r '.text' <<<"$first") == "from the shop" ]] || fail "captured: $first"
[[ $(jq -c '.sourceWebsite' <<<"$first") == '{"origin":"https://shop.example","icon":"'"$icon"'"}' ]] \
  || fail "source website: $first"

# A report copied two seconds before the match window opens: no website.
post /website '{"epoch":2,"origin":"https://old.example","copiedAt":'"$(( $(date +%s%3N) - 4000 ))"'}'
[[ $(status_line) == 'HTTP/1.1 204 No Content' ]] || fail "old website report: $reply"
copy "much later"
call 10 '{"id":10,"cmd":"fake:wait_event","args":{"name":"copyCreated","count":2,"timeoutMs":60000}}' 70
second=$(events copyCreated | sed -n 2p)
[[ $(jq -r '.text' <<<"$second") == "much later" ]] || fail "captured: $second"
[[ $(jq -c '.sourceWebsite' <<<"$second") == null ]] || fail "an old report was attached: $second"

# Switching off refuses later reports at the old epoch.
call 11 '{"id":11,"cmd":"set_source_website_enabled","args":{"enabled":false}}'
post /website '{"epoch":2,"origin":"https://a.example","copiedAt":'"$(date +%s%3N)"'}'
[[ $(status_line) == 'HTTP/1.1 409 Conflict' ]] || fail "a report after switching off: $reply"

stop_tool
echo "ok"
