# Helpers for the tests of tessaron-invoke: a private run folder and home, a
# whole run compared with its expected answers, or a running tool as a
# coprocess with calls answered by id and the events it sent; a private Xvfb.
# Needs: $tool; a test calls begin_run first.

# A private folder ($work) that is also the home and the XDG folders of the
# run, removed at exit together with every process whose id joins $pids.
begin_run() {
  work=$(mktemp -d)
  pids=()
  trap end_run EXIT
  export HOME="$work/home" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache" XDG_STATE_HOME="$work/state"
  unset TESSARON_DATA_DIR NATIVE_FORMATS
}

end_run() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}

# Ends the test with the message and what the tool printed so far.
fail() { echo "FAIL: $*" >&2; [[ -f $work/out ]] && cat "$work/out" >&2; exit 1; }

start_tool() {  # extra arguments of the tool
  coproc TOOL { exec timeout 300 "$tool" "$@" 2>"$work/stderr"; }
  tool_pid=$TOOL_PID
  tool_in=${TOOL[1]}
  tool_out=${TOOL[0]}
  : >"$work/out"
}

# Sends one request line and waits (30 s at most, or the seconds given: a
# loaded machine may take that long to start the tool) for
# the answer with its id; every line read on the way is kept in $work/out.
call() {  # id, request line[, seconds]
  local id=$1 line
  printf '%s\n' "$2" >&"$tool_in"
  while IFS= read -r -t "${3:-30}" line <&"$tool_out"; do
    printf '%s\n' "$line" >>"$work/out"
    if [[ $line == "{\"id\":$id,"* ]]; then
      answer=$line
      return 0
    fi
  done
  fail "no answer to $2"
}

stop_tool() {
  eval "exec ${tool_in}>&-"
  local line
  while IFS= read -r -t 10 line <&"$tool_out"; do printf '%s\n' "$line" >>"$work/out"; done
  wait "$tool_pid" || fail "tessaron-invoke exited with $?: $(cat "$work/stderr")"
}

# Waits (60 s at most) until the pasteboard's change count has been read $2
# times in all (0: answers at once); $reads is then the number of readings.
# The clipboard monitor reads it once per poll, and its first reading after
# integration comes on is its starting point.
pasteboard_reads() {  # id[, count]
  call "$1" '{"id":'"$1"',"cmd":"fake:wait_pasteboard_reads","args":{"count":'"${2:-0}"',"timeoutMs":60000}}' 70
  reads=$(sed -nE 's/^\{"id":[0-9]+,"ok":\{"count":([0-9]+)\}\}$/\1/p' <<<"$answer")
  [[ -n $reads ]] && (( reads >= ${2:-0} )) || fail "the pasteboard was not read ${2:-0} times: $answer"
}

# The payloads of the events named $1, one per line.
events() { grep "^{\"event\":\"$1\"" "$work/out" | sed -e 's/^{"event":"[^"]*","payload"://' -e 's/}$//' || true; }

# Ids (captures, assets) replaced by placeholders in order of appearance.
mask_ids() { sed -E 's/"[A-Za-z0-9_-]{21}"/"ID"/g'; }

# Runs the tool once over `input` and compares its output (without event
# lines when $answers_only is set) and its exit code.
check() {  # name, input, expected output, expected exit code
  local name=$1 input=$2 expected=$3 code=$4 actual rc=0
  actual=$(printf '%s\n' "$input" | timeout 120 "$tool" 2>"$work/$name.stderr" |
           { if [[ -n ${answers_only:-} ]]; then grep -v '^{"event":' || true; else cat; fi; }) || rc=$?
  if [[ "$actual" != "$expected" ]]; then
    diff <(printf '%s\n' "$expected") <(printf '%s\n' "$actual") >&2 || true
    fail "$name: answers differ"
  fi
  [[ $rc == "$code" ]] || fail "$name: exit code $rc, expected $code"
}

# A private Xvfb, its display exported; its process id joins $pids, ended
# with the run. The screen is 640x480 unless given, as "<width>x<height>".
start_xvfb() {
  Xvfb -displayfd 3 -nolisten tcp -screen 0 "${1:-640x480}x24" 3>"$work/display" >/dev/null 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do [[ -s $work/display ]] && break; sleep 0.1; done
  [[ -s $work/display ]] || fail "Xvfb did not start"
  export DISPLAY=":$(head -n1 "$work/display")"
}
