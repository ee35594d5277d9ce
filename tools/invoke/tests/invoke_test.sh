#!/usr/bin/env bash
# Pipes a few calls through tessaron-invoke and compares the answers.
# Usage: invoke_test.sh <path to tessaron-invoke>
set -euo pipefail

tool=$1
source "$(dirname "$0")/tool_lib.sh"
begin_run

check commands '{"id":1,"cmd":"is_auto_update_supported"}
{"id":"two","cmd":"wm_summon"}
{"id":3,"cmd":"not_a_command","args":{}}
{"id":5,"cmd":"set_source_attribution_enabled","args":{"enabled":"yes"}}
{"id":6,"cmd":"set_source_attribution_enabled"}
{"id":7,"cmd":"set_source_attribution_enabled","args":{"enabled":true}}
{"id":8,"cmd":"set_item_select_behavior","args":{"behavior":300}}
{"id":9,"cmd":"set_item_select_behavior","args":{"behavior":5.0}}
{"id":10,"cmd":"set_item_select_behavior","args":{"behavior":-1}}
{"id":11,"cmd":"set_clipboard_integration_enabled","args":{"enabled":false}}
{"id":12,"cmd":"plugin:event|emit","args":{"event":"x"}}

{"id":13,"cmd":"restart_app"}
{"id":14,"cmd":"is_auto_update_supported"}
not json
{"id":15}
{"id":16,"cmd":"set_item_select_behavior","args":[1]}' \
'{"id":1,"ok":true}
{"id":"two","err":"Command wm_summon not allowed by ACL"}
{"id":3,"err":"Command not_a_command not allowed by ACL"}
{"id":5,"err":"invalid args `enabled` for command `set_source_attribution_enabled`: invalid type: string \"yes\", expected a boolean"}
{"id":6,"err":"invalid args `enabled` for command `set_source_attribution_enabled`: command set_source_attribution_enabled missing required key enabled"}
{"id":7,"ok":null}
{"id":8,"err":"invalid args `behavior` for command `set_item_select_behavior`: invalid value: integer `300`, expected i8"}
{"id":9,"err":"invalid args `behavior` for command `set_item_select_behavior`: invalid type: floating point `5.0`, expected i8"}
{"id":10,"ok":null}
{"id":11,"ok":null}
{"id":12,"err":"Command plugin:event|emit not allowed by ACL"}
{"id":14,"ok":true}
{"id":null,"err":"invalid request: [json.exception.parse_error.101] parse error at line 1, column 2: syntax error while parsing value - invalid literal; last read: '"'"'no'"'"'"}
{"id":15,"err":"invalid request: expected an object with a text \"cmd\""}
{"id":16,"err":"invalid request: \"args\" must be an object"}' 0

[[ -f "$work/state/app.tessaron.desktop/logs/tessaron.log" ]] || fail "no log file in the log folder"

check run_loop '{"id":1,"cmd":"fake:close_window","args":{"label":"main"}}
{"id":2,"cmd":"fake:close_window","args":{"label":"other"}}
{"id":3,"cmd":"fake:reopen"}
{"id":4,"cmd":"fake:request_exit"}
{"id":5,"cmd":"is_auto_update_supported"}
{"id":6,"cmd":"fake:request_exit","args":{"code":3}}
{"id":7,"cmd":"is_auto_update_supported"}
{"id":8,"cmd":"fake:nothing"}' \
'{"id":1,"ok":{"prevented":true}}
{"id":2,"ok":{"prevented":false}}
{"id":3,"ok":null}
{"id":4,"ok":{"exit":false}}
{"id":5,"ok":true}
{"id":6,"ok":{"exit":true}}' 3

# The items service: notices come before each reply; times are masked.
export TESSARON_DATA_DIR="$work/items"
id=aaaaaaaaaaaaaaaaaaaaa
actual=$(printf '%s\n' \
  '{"id":1,"cmd":"items_create","args":{"item":{"id":"'$id'","source":"clipboard","text":"hi"}}}' \
  '{"id":2,"cmd":"fake:wait"}' \
  '{"id":3,"cmd":"items_attach_tag","args":{"itemId":"'$id'","tagName":"t"}}' \
  '{"id":4,"cmd":"fake:wait"}' \
  '{"id":5,"cmd":"items_get_page","args":{"request":{"limit":1},"filter":{"tags":["t"]}}}' \
  '{"id":6,"cmd":"fake:wait"}' \
  '{"id":7,"cmd":"items_delete","args":{"request":{"itemId":"'$id'"}}}' \
  | timeout 120 "$tool" 2>"$work/items.stderr" | sed -E 's/"[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:.]{12}Z"/"T"/g')
item='{"id":"'$id'","userId":"local","source":"clipboard","text":"hi","image":null,"createdAt":"T","updatedAt":"T","derivationKind":null,"sourceItemId":null,"sourceLanguage":null,"targetLanguage":null,"contentType":null,"subType":null,"sourceApp":null,"itemSource":null,"files":null,"richContent":null,"collectionId":"default","contributorEmail":null,"tags":'
expected='{"event":"items_changed","payload":{"kind":"upsert","itemIds":["'$id'"]}}
{"id":1,"ok":'$item'[]}}
{"id":2,"ok":null}
{"event":"items_changed","payload":{"kind":"touch","itemIds":["'$id'"]}}
{"id":3,"ok":null}
{"id":4,"ok":null}
{"id":5,"ok":{"items":['$item'["t"]}],"nextCursor":null,"totalCount":null,"pagesCount":null}}
{"id":6,"ok":null}
{"event":"items_changed","payload":{"kind":"delete","itemIds":["'$id'"]}}
{"id":7,"ok":1}'
if [[ "$actual" != "$expected" ]]; then
  diff <(printf '%s\n' "$expected") <(printf '%s\n' "$actual") >&2 || true
  fail "items: answers differ"
fi

# Commits by another process: the poller announces one reset for five of
# them, and none at its first reading. The test waits for the poller's
# readings rather than for time to pass, and holds the store's lock (as an
# item command does) around the commits so that no reading falls between
# them.
if command -v sqlite3 >/dev/null; then
  db="$TESSARON_DATA_DIR/tessaron.db"
  # Waits until the poller has begun $2 readings in all (a busy machine makes
  # this slower, never wrong); $reads is then the number begun.
  await_reads() {  # id, count
    call "$1" '{"id":'"$1"',"cmd":"fake:wait_store_reads","args":{"count":'"$2"',"timeoutMs":60000}}' 70
    reads=$(sed -nE 's/^\{"id":[0-9]+,"ok":\{"count":([0-9]+)\}\}$/\1/p' <<<"$answer")
    [[ -n $reads ]] && (( reads >= $2 )) || fail "poller: no reading $2: $answer"
  }
  start_tool
  call 1 '{"id":1,"cmd":"items_list_tags"}'
  # The first reading, which only sets the baseline, is over once the second
  # has begun.
  await_reads 2 2
  call 3 '{"id":3,"cmd":"fake:hold_store","args":{"held":true}}' 70
  await_reads 4 0
  for n in 1 2 3 4 5; do sqlite3 "$db" "INSERT INTO tags (name) VALUES ('foreign$n')"; done
  call 5 '{"id":5,"cmd":"fake:hold_store","args":{"held":false}}'
  # The first reading after the commits announces; two more begun show that
  # the one after it announced nothing.
  await_reads 6 $((reads + 3))
  stop_tool
  # The answers to the fake verbs (ids 2 to 6) are the test's own.
  actual=$(grep -v '^{"id":[2-6],' "$work/out" || true)
  expected='{"id":1,"ok":["t"]}
{"event":"items_changed","payload":{"kind":"reset"}}'
  [[ "$actual" == "$expected" ]] || fail "poller: $actual"
fi
unset TESSARON_DATA_DIR

# Hostile lines: each is answered, in order, and the tool lives on. The
# invalid UTF-8 complaint quotes what was read, made valid text.
python3 - "$tool" "$work" <<'PY' || fail "hostile lines"
import json, subprocess, sys
tool, work = sys.argv[1], sys.argv[2]
def nested(i, depth):
    return b'{"id":%d,"cmd":"is_auto_update_supported","args":{"a":' % i + b'[' * depth + b']' * depth + b'}}'
limit = 64 * 1024 * 1024
lines = [
    (nested(1, 510), {"id": 1, "ok": True}),
    (nested(2, 511), {"id": None, "err": "invalid request: nesting deeper than 512 levels"}),
    (nested(3, 60000), {"id": None, "err": "invalid request: nesting deeper than 512 levels"}),
    (b'{"id":4,"cmd":"is_auto_update_supported"}\0junk', {"id": None, "err": "invalid request: invalid NUL byte at offset 41"}),
    (b'{"id":5,"cmd":"wm_summon","cmd":"is_auto_update_supported"}', {"id": None, "err": 'invalid request: duplicate key "cmd"'}),
    (b'{"id":6,"cmd":"\xff"}', None),
    (b'[' + b' ' * limit + b']', {"id": None, "err": "invalid request: message larger than 67108864 bytes"}),
    (b'{"id":8,"cmd":"is_auto_update_supported"}', {"id": 8, "ok": True}),
]
run = subprocess.run([tool], input=b"\n".join(line for line, _ in lines) + b"\n", capture_output=True, timeout=300)
answers = [json.loads(line) for line in run.stdout.decode("utf-8").splitlines() if not line.startswith('{"event"')]
ok = run.returncode == 0 and len(answers) == len(lines)
for (line, expected), answer in zip(lines, answers):
    if expected is None:
        good = answer["id"] is None and answer["err"].startswith("invalid request: ") and "\ufffd" in answer["err"]
    else:
        good = answer == expected
    if not good:
        print("unexpected answer to", line[:60], ":", answer, file=sys.stderr)
        ok = False
if not ok:
    print("exit", run.returncode, "answers", len(answers), run.stderr.decode("utf-8", "replace")[-2000:], file=sys.stderr)
sys.exit(0 if ok else 1)
PY

# A NUL byte after a JSON text refuses it in every strict read: the local
# MCP setting's file, the page cursor and the filter-option cursor (each
# beside the same text without it, which is taken).
mkdir -p "$work/nul"
printf '{"enabled":true}\0junk' >"$work/nul/mcp.json"
TESSARON_DATA_DIR="$work/nul" python3 - "$tool" "$work" <<'PY' || fail "NUL bytes"
import base64, json, subprocess, sys
tool, work = sys.argv[1], sys.argv[2]
def cursor(raw):
    return base64.urlsafe_b64encode(raw).rstrip(b"=").decode()
page = b'{"updatedAt":"2026-12-15T00:00:00.000Z","id":"aaaaaaaaaaaaaaaaaaaaa"}'
option = b'{"after":"t"}'
cases = [
    ({"cmd": "get_local_mcp_settings"},
     {"err": f"Failed to read local MCP settings: {work}/nul/mcp.json is invalid: invalid NUL byte at offset 16"}),
    ({"cmd": "items_get_page", "args": {"request": {"cursor": cursor(page)}, "filter": {}}},
     {"ok": {"items": [], "nextCursor": None, "totalCount": None, "pagesCount": None}}),
    ({"cmd": "items_get_page", "args": {"request": {"cursor": cursor(page + b"\0garbage")}, "filter": {}}},
     {"err": {"status": 400, "message": "Invalid cursor"}}),
    ({"cmd": "items_get_filter_options", "args": {"request": {"dimension": "tags", "cursor": cursor(option)}}},
     {"ok": {"options": [], "selected": [], "nextCursor": None, "totalOptions": 0}}),
    ({"cmd": "items_get_filter_options", "args": {"request": {"dimension": "tags", "cursor": cursor(option + b"\0x")}}},
     {"err": {"status": 400, "message": "Invalid cursor"}}),
]
lines = "".join(json.dumps(dict(request, id=i)) + "\n" for i, (request, _) in enumerate(cases))
run = subprocess.run([tool], input=lines.encode(), capture_output=True, timeout=120)
answers = {}
for line in run.stdout.decode().splitlines():
    answer = json.loads(line)
    if "id" in answer:
        answers[answer.pop("id")] = answer
ok = run.returncode == 0
for i, (request, expected) in enumerate(cases):
    if answers.get(i) != expected:
        print(request, "answered", answers.get(i), file=sys.stderr)
        ok = False
sys.exit(0 if ok else 1)
PY

check unknown_fake '{"id":1,"cmd":"fake:nothing"}' '{"id":1,"err":"Unknown fake verb fake:nothing"}' 0

# Without any usable home the log folder cannot be resolved (the tool logs to
# the console only) and, even with the item store's data folder given, the
# clipboard folder of the application data folder cannot: start-up ends there.
rc=0
err=$(env -u HOME -u XDG_STATE_HOME -u XDG_DATA_HOME -u XDG_CACHE_HOME TESSARON_DATA_DIR="$work/nohome" \
      "$tool" <<<'{"id":1,"cmd":"is_auto_update_supported"}' 2>&1 >/dev/null) || rc=$?
[[ $rc == 1 ]] || fail "no-home: exit code $rc"
[[ "$err" == *"Failed to setup app: App data directory is unavailable: "* ]] || fail "no-home: $err"
# Without any data folder at all start-up ends with the step's text.
rc=0
err=$(env -u HOME -u XDG_STATE_HOME -u XDG_DATA_HOME -u XDG_CACHE_HOME -u TESSARON_DATA_DIR \
      "$tool" </dev/null 2>&1 >/dev/null) || rc=$?
[[ $rc == 1 ]] || fail "no data folder: exit code $rc"
[[ "$err" == *"Failed to setup app: The item store data directory is unavailable"* ]] || fail "no data folder: $err"

echo "tessaron-invoke: all checks passed"
