# Helpers for the clipboard tests of tessaron-invoke: a running tool as a
# coprocess, calls answered by id, and the events it sent.
# Needs: $tool, $work; fail() defined by the caller.

start_tool() {  # extra arguments of the tool
  coproc TOOL { exec timeout 90 "$tool" "$@" 2>"$work/stderr"; }
  tool_pid=$TOOL_PID
  tool_in=${TOOL[1]}
  tool_out=${TOOL[0]}
  : >"$work/out"
}

# Sends one request line and waits (10 s at most) for the answer with its id;
# every line read on the way is kept in $work/out.
call() {  # id, request line
  local id=$1 line
  printf '%s\n' "$2" >&"$tool_in"
  while IFS= read -r -t 10 line <&"$tool_out"; do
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

# The payloads of the events named $1, one per line.
events() { grep "^{\"event\":\"$1\"" "$work/out" | sed -e 's/^{"event":"[^"]*","payload"://' -e 's/}$//' || true; }

# Ids (captures, assets) replaced by placeholders in order of appearance.
mask_ids() { sed -E 's/"[A-Za-z0-9_-]{21}"/"ID"/g'; }
