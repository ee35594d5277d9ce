#!/usr/bin/env bash
# The session token and the sign-in listener through tessaron-invoke: the
# token round trip on the in-memory keyring (kept across a restart), and a
# sign-in whose redirect curl brings back to the listener's real port.
# Each call may wait up to a minute: a loaded machine starts the tool slowly.
# Usage: signin_test.sh <path to tessaron-invoke>
set -euo pipefail

tool=$1
source "$(dirname "$0")/tool_lib.sh"
begin_run
command -v curl >/dev/null || { echo "curl is missing"; exit 77; }

start_tool
call 1 '{"id":1,"cmd":"get_session_token"}' 60
[[ $answer == '{"id":1,"ok":null}' ]] || fail "token before any set: $answer"
call 2 '{"id":2,"cmd":"set_session_token","args":{"token":""}}' 60
call 3 '{"id":3,"cmd":"get_session_token"}' 60
[[ $answer == '{"id":3,"ok":""}' ]] || fail "empty token: $answer"
call 4 '{"id":4,"cmd":"set_session_token","args":{"token":"tok-1"}}' 60

call 5 '{"id":5,"cmd":"start_oauth_server","args":{"redirectUrl":"https://app.example.com/x?y"}}' 60
port=$(sed -nE 's/^\{"id":5,"ok":\{"port":([0-9]+),"state":"[0-9a-f]{32}"\}\}$/\1/p' <<<"$answer")
state=$(sed -nE 's/^.*"state":"([0-9a-f]{32})".*$/\1/p' <<<"$answer")
[[ -n $port && -n $state ]] || fail "start answered $answer"

page=$(curl --silent --fail --max-time 10 "http://127.0.0.1:$port/?state=$state&code=c%2B1") ||
  fail "the redirect was not answered"
[[ $page == *"URL='https://app.example.com/sign-in-success'"* ]] || fail "page: $page"
call 6 '{"id":6,"cmd":"fake:wait_event","args":{"name":"oauth_token","timeoutMs":10000}}' 60
[[ $answer == '{"id":6,"ok":{"count":1}}' ]] || fail "no oauth_token event: $answer"
grep -qxF '{"event":"oauth_token","payload":{"code":"c+1"}}' "$work/out" || fail "event payload"
if curl --silent --max-time 5 "http://127.0.0.1:$port/?state=$state&code=again" >/dev/null; then
  fail "the listener answered a second redirect"
fi

# The keyring outlives the core.
# A call that reaches the ending instance is refused as stopped; the new one answers.
printf '%s\n' '{"id":7,"cmd":"restart_app"}' >&"$tool_in"
for attempt in {1..20}; do
  call 8 '{"id":8,"cmd":"get_session_token"}' 60
  [[ $answer == *'the call was stopped"}' ]] || break
  sleep 0.2
done
[[ $answer == '{"id":8,"ok":"tok-1"}' ]] || fail "token after restart: $answer"
call 9 '{"id":9,"cmd":"delete_session_token"}' 60
call 10 '{"id":10,"cmd":"get_session_token"}' 60
[[ $answer == '{"id":10,"ok":null}' ]] || fail "token after delete: $answer"
stop_tool
[[ $(grep -c '"event":"oauth_token"' "$work/out") == 1 ]] || fail "more than one oauth_token event"
echo "PASS"
