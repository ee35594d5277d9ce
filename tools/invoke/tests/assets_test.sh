#!/usr/bin/env bash
# The asset commands as the program wires them, through the permission check:
# the length of a kept file, planted links, folders and ".." refused by both
# commands, and (in a test build, whose client can be routed) an upload to the
# object-store stand-in with the bytes it received and the log line.
# Usage: assets_test.sh <tessaron-invoke> <stand-in script> <routing built: ON/OFF>
#                       <bucket> <region> <service domain>
set -euo pipefail

tool=$1 stand_in=$2 routed=$3 bucket=$4 region=$5 domain=$6
source "$(dirname "$0")/tool_lib.sh"
begin_run

clipboard="$XDG_DATA_HOME/app.tessaron.desktop/clipboard"
mkdir -p "$clipboard/copies/item-1/folder" "$work/outside"
printf 'kept bytes' >"$clipboard/copies/item-1/asset-1"  # 10 bytes
printf 'outside secret' >"$work/outside/secret"
ln -s "$work/outside/secret" "$clipboard/copies/item-1/link"

case $routed in
  ON|1|TRUE|true|YES|yes) routed=1 ;;
  *) routed=0 ;;
esac
if ((routed)); then
  python=python3
  [[ -x /usr/bin/python3 ]] && python=/usr/bin/python3
  mkfifo "$work/store.in"
  "$python" "$stand_in" --domain "$domain" <"$work/store.in" >"$work/store.out" 2>/dev/null &
  pids+=($!)
  exec 8>"$work/store.in"
  for _ in $(seq 300); do [[ -s $work/store.out ]] && break; sleep 0.1; done
  ready=$(head -n 1 "$work/store.out")
  port=$(sed -nE 's/.*"port": ([0-9]+).*/\1/p' <<<"$ready")
  ca=$(sed -nE 's/.*"ca": "([^"]+)".*/\1/p' <<<"$ready")
  [[ -n $port && -n $ca ]] || fail "the object-store stand-in did not start"
  export TESSARON_TEST_CONNECT_TO=":443:127.0.0.1:$port" TESSARON_TEST_CA_FILE="$ca"
fi

start_tool
call 1 '{"id":1,"cmd":"describe_clipboard_asset","args":{"source":"item:item-1/asset-1"}}'
[[ $answer == '{"id":1,"ok":10}' ]] || fail "describe: $answer"
id=2
for source in item:item-1/link item:item-1/folder item:item-1/.. item:../outside asset:asset-1; do
  call "$id" '{"id":'"$id"',"cmd":"describe_clipboard_asset","args":{"source":"'"$source"'"}}'
  [[ $answer == '{"id":'"$id"',"err":"unsupported_source"}' ]] || fail "describe $source: $answer"
  id=$((id + 1))
  call "$id" '{"id":'"$id"',"cmd":"upload_clipboard_asset","args":{"source":"'"$source"'","url":"https://'"$bucket.s3.$region$domain"'/k","contentType":"text/plain","headers":{},"maxBytes":100}}'
  [[ $answer == '{"id":'"$id"',"err":"unsupported_source"}' ]] || fail "upload $source: $answer"
  id=$((id + 1))
done

if ((routed)); then
  url="https://$bucket.s3.$region$domain/copies/item-1/asset-1"
  call 50 '{"id":50,"cmd":"upload_clipboard_asset","args":{"source":"item:item-1/asset-1","url":"'"$url"'","contentType":"text/plain","headers":{"if-none-match":"*","content-length":"10"},"maxBytes":10}}' 70
  [[ $answer == '{"id":50,"ok":10}' ]] || fail "upload: $answer"
  echo '{"op":"requests"}' >&8
  for _ in $(seq 300); do (($(wc -l <"$work/store.out") >= 2)) && break; sleep 0.1; done
  log=$(sed -n 2p "$work/store.out")
  # One PUT with the file's bytes ("kept bytes" in Base64): the links and
  # folders above sent nothing.
  [[ $log == *'"connections": 1,'* ]] || fail "the stand-in saw: $log"
  [[ $log == *'"method": "PUT", "target": "/copies/item-1/asset-1"'* ]] || fail "the stand-in saw: $log"
  [[ $log == *'"body": "a2VwdCBieXRlcw=="'* ]] || fail "the stand-in saw: $log"
  [[ $log == *'["If-None-Match", "*"]'* || $log == *'["if-none-match", "*"]'* ]] || fail "the stand-in saw: $log"
fi
stop_tool
if ((routed)); then
  grep -q 'Uploaded clipboard asset (10 bytes)' "$work/stderr" || fail "no upload log line: $(cat "$work/stderr")"
fi
grep -q 'Clipboard asset upload failed: Upload source is unavailable' "$work/stderr" ||
  fail "no refusal log line: $(cat "$work/stderr")"
echo "ok"
