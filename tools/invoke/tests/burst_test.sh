#!/usr/bin/env bash
# A burst of 20,000 queued calls through tessaron-invoke, item commands that
# go to the store mixed with cheap ones: every call is answered once, the
# program's threads stay within the bounds of its task runtime and blocking
# pool, and its resident memory comes back near where it was before the burst.
# Prints the figures it saw.
# Usage: burst_test.sh <path to tessaron-invoke>
set -euo pipefail

tool=$1
source "$(dirname "$0")/tool_lib.sh"
# Without the sanitizers (which reserve terabytes of address space) the whole
# burst runs under a 1.5 GB address-space limit, as a small machine or a
# service manager may set.
# (ldd is read whole: with pipefail, grep -q ending first would make the pipe
# fail and take a sanitized tool for a plain one.)
[[ $(ldd "$tool") == *libasan* ]] || ulimit -v 1500000
begin_run
export TESSARON_DATA_DIR="$work/items"
# The address sanitizer holds freed memory back on purpose (256 MiB by
# default); a small quarantine keeps that out of what is measured.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}quarantine_size_mb=16:thread_local_quarantine_size_kb=64"
# Tens of thousands of answers: a failure shows the last few.
fail() { echo "FAIL: $*" >&2; [[ -f $work/out ]] && tail -n 5 "$work/out" >&2; exit 1; }

calls=20000
# What the program runs on: the task threads (the blocking lane's 16 and
# four a core, at least 16, for the rest) and the blocking pool's 16.
cores=$(getconf _NPROCESSORS_ONLN)
task_threads=$((16 + (4 * cores > 16 ? 4 * cores : 16)))
pool_threads=16

# The tool reads a pipe held open here and writes to a file, so that its
# answers never wait for a reader.
mkfifo "$work/in"
"$tool" <"$work/in" >"$work/out" 2>"$work/stderr" &
tool_pid=$!
pids+=("$tool_pid")
exec 3>"$work/in"

field() { sed -nE "s/^$1:[[:space:]]+([0-9]+).*/\1/p" "/proc/$tool_pid/status"; }

# Waits (five minutes at most) for the answer with id $1.
await() {
  for _ in $(seq 3000); do
    grep -q "^{\"id\":\"$1\"," "$work/out" && return 0
    kill -0 "$tool_pid" 2>/dev/null || fail "tessaron-invoke ended: $(cat "$work/stderr")"
    sleep 0.1
  done
  fail "no answer with id $1"
}

# Waits (a minute at most) until the idle task threads have ended: no more
# than $1 threads.
await_threads() {
  for _ in $(seq 600); do
    (( $(field Threads) <= $1 )) && return 0
    sleep 0.1
  done
  fail "still $(field Threads) threads, expected at most $1"
}

# $2 calls with ids $1 followed by a number: a tag created, the earliest
# item read, the system access read (a task that leaves the store alone) and
# an inline command, in turn.
calls() {  # id prefix, count
  awk -v p="$1" -v n="$2" 'BEGIN {
    for (i = 1; i <= n; i++) {
      if (i % 4 == 1) printf "{\"id\":\"%s%d\",\"cmd\":\"items_create_tag\",\"args\":{\"tagName\":\"%s%d\"}}\n", p, i, p, i
      else if (i % 4 == 2) printf "{\"id\":\"%s%d\",\"cmd\":\"items_get_earliest\"}\n", p, i
      else if (i % 4 == 3) printf "{\"id\":\"%s%d\",\"cmd\":\"get_system_access\"}\n", p, i
      else printf "{\"id\":\"%s%d\",\"cmd\":\"is_auto_update_supported\"}\n", p, i
    }
  }' >&3
}

printf '%s\n' '{"id":"started","cmd":"fake:wait"}' >&3
await started
threads_started=$(field Threads)

# A small run first, so that what the store and the allocator keep for good
# is in the level the burst is measured against. The blocking pool keeps its
# threads; the task threads end when idle.
calls w 1000
printf '%s\n' '{"id":"warm","cmd":"fake:wait"}' >&3
await warm
await_threads $((threads_started + pool_threads))
threads_idle=$(field Threads)
rss_before=$(field VmRSS)

# The program's threads and resident memory, read every 50 ms.
( while [[ ! -e $work/stop ]]; do
    printf '%s %s\n' "$(field Threads)" "$(field VmRSS)"
    sleep 0.05
  done ) >"$work/samples" 2>/dev/null &
sampler=$!
pids+=("$sampler")

calls b "$calls"
printf '%s\n' '{"id":"burst","cmd":"fake:wait"}' >&3
await burst
touch "$work/stop"
wait "$sampler" || true

answered=$(grep -oE '^\{"id":"b[0-9]+",' "$work/out" | sort -u | wc -l)
answers=$(grep -cE '^\{"id":"b[0-9]+",' "$work/out")
(( answered == calls && answers == calls )) || fail "$answers answers to $answered of the $calls calls"
rejected=$(grep -cE '^\{"id":"[wb][0-9]+","err"' "$work/out" || true)
(( rejected == 0 )) || fail "$rejected calls rejected, as $(grep -m1 -E '^\{"id":"[wb][0-9]+","err"' "$work/out")"

threads_max=$(awk 'BEGIN { m = 0 } $1 > m { m = $1 } END { print m }' "$work/samples")
rss_peak=$(awk 'BEGIN { m = 0 } $2 > m { m = $2 } END { print m }' "$work/samples")
threads_bound=$((threads_started + task_threads + pool_threads))
(( threads_max <= threads_bound )) || fail "$threads_max threads during the burst, bound $threads_bound"

# Once the task threads have ended, the memory the burst took is given back
# but for a margin: half the level before it, and at least 128 MiB.
await_threads "$threads_idle"
rss_after=$(field VmRSS)
margin=$((rss_before / 2 > 131072 ? rss_before / 2 : 131072))
echo "threads: $threads_idle idle, at most $threads_max during the burst (bound $threads_bound)"
echo "VmRSS: $rss_before kB before the burst, $rss_peak kB at its peak, $rss_after kB after it"
(( rss_after <= rss_before + margin )) || fail "VmRSS $rss_after kB after the burst, $rss_before kB before it"

exec 3>&-
wait "$tool_pid" || fail "tessaron-invoke exited with $?: $(cat "$work/stderr")"
