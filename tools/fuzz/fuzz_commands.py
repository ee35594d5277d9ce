#!/usr/bin/env python3
"""Feeds the command surface hostile lines and checks that it holds.

Runs tessaron-invoke (the application core as start-up builds it, on the
platform fakes, with a real item store in a private home) and writes request
lines to it: well-formed calls of every command with random arguments, and the
same calls broken on purpose (cut short, bytes flipped, NUL and invalid UTF-8
bytes put in, keys given twice, nesting thousands of levels deep, strings and
whole lines of many megabytes). Checks that every line is answered, that the
process lives to the end of its input and exits 0, and that its memory stays
under a bound. Prints the figures of the run.

Bounded in lines and in seconds; the seed makes a run repeatable.

  fuzz_commands.py --tool build/bin/tessaron-invoke [--lines 20000]
                   [--seconds 120] [--seed 1] [--max-rss-mb 2048]
  fuzz_commands.py --print-surface

The command names and argument keys come from config/command-surface.json;
--print-surface prints them as JSON ({"commands": [...], "keys": [...]}).

Exit status: 0 when the surface held, 1 when it did not, 2 on bad usage.
"""

import argparse
import json
import os
import random
import shutil
import subprocess
import sys
import tempfile
import threading
import time

SURFACE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "config", "command-surface.json")

# Left out: restart_app answers nothing and starts the core anew.
SKIPPED = {"restart_app"}

# Names the surface does not know, and plug-in commands.
FOREIGN = ["not_a_command", "plugin:app|version", "plugin:fs|read_file", "plugin:fs|write_file", "plugin:event|emit"]


def described_surface(path=SURFACE):
    """The commands to call (every command with a handler but the skipped
    ones, in the description's order) and the argument keys they read (each
    once, in order of first use), from the description of the command
    surface."""
    with open(path, encoding="utf-8") as f:
        commands = [c for c in json.load(f)["commands"] if c["grant"] is not None and c["name"] not in SKIPPED]
    keys = []
    for command in commands:
        for key, _ in command["args"]:
            key = key.rstrip("?")
            if key not in keys:
                keys.append(key)
    return [c["name"] for c in commands], keys


# The command names and the argument names the commands read, so that random
# arguments reach past the first check.
DESCRIBED, KEYS = described_surface()
COMMANDS = DESCRIBED + FOREIGN

STRINGS = [
    "", " ", "a", "clipboard", "\u00e9", "\U0001F600", "\ud800", "\udc00", "\u0000", "\n", "../../etc/passwd",
    "/etc/passwd", "clipboard/copies/x", "CONTROL+SHIFT+V", "SHIFT+", "https://example.org/", "file:///etc/passwd",
    "0000000000000000000001", "AAAAAAAAAAAAAAAAAAAAA", "eyJ0IjoxfQ", "2026-12-15T00:00:00.000Z", "%00", "\\",
    "\"", "null", "true", "{}", "[]",
]

NUMBERS = [0, 1, -1, 2, 16, 100, 127, 128, 255, 300, 65536, 2 ** 31, 2 ** 63 - 1, 2 ** 63, 2 ** 64, -(2 ** 63),
           5.0, 0.5, -0.0, 1e308, 1e-308]


def random_string(rng):
    roll = rng.random()
    if roll < 0.6:
        return rng.choice(STRINGS)
    if roll < 0.97:
        return "".join(chr(rng.choice([rng.randrange(0x20, 0x7f), rng.randrange(0xa0, 0x3000),
                                       rng.randrange(0x10000, 0x10ffff)])) for _ in range(rng.randrange(1, 40)))
    return "x" * rng.choice([1024, 65536, 524288, 524289])


def random_value(rng, depth=0):
    roll = rng.random()
    if depth > 4 or roll < 0.35:
        return rng.choice([None, True, False, rng.choice(NUMBERS), random_string(rng), random_string(rng)])
    if roll < 0.6:
        return [random_value(rng, depth + 1) for _ in range(rng.randrange(0, 5))]
    return {rng.choice(KEYS + [random_string(rng)]): random_value(rng, depth + 1) for _ in range(rng.randrange(0, 5))}


def random_args(rng):
    if rng.random() < 0.05:
        return random_value(rng)  # not always an object
    return {rng.choice(KEYS): random_value(rng) for _ in range(rng.randrange(0, 6))}


def well_formed(rng, line_id):
    request = {"id": line_id, "cmd": rng.choice(COMMANDS)}
    if rng.random() < 0.9:
        request["args"] = random_args(rng)
    return json.dumps(request, ensure_ascii=rng.random() < 0.5).encode("utf-8", "surrogatepass")


def deep(rng, line_id):
    depth = rng.choice([511, 512, 513, 1000, 60000, 200000])
    opener, closer = rng.choice([(b"[", b"]"), (b'{"a":', b"}")])
    inner = opener * depth + b"1" + closer * depth
    if rng.random() < 0.3:
        inner = opener * depth  # never closed
    return b'{"id":%d,"cmd":"is_auto_update_supported","args":{"x":' % line_id + inner + b"}}"


def huge(rng, line_id):
    size = rng.choice([8 * 1024 * 1024, 40 * 1024 * 1024, 64 * 1024 * 1024 + 1, 70 * 1024 * 1024])
    return b'{"id":%d,"cmd":"items_create","args":{"text":"' % line_id + b"y" * size + b'"}}'


def duplicate_keys(rng, line_id):
    key = rng.choice([b"id", b"cmd", b"args"])
    base = well_formed(rng, line_id)
    return base[:-1] + b',"' + key + b'":' + json.dumps(random_value(rng)).encode() + b"}"


def mutate(rng, line):
    line = bytearray(line)
    for _ in range(rng.randrange(1, 4)):
        if not line:
            break
        roll = rng.random()
        at = rng.randrange(len(line))
        if roll < 0.25:
            del line[at:]
        elif roll < 0.5:
            line[at] = rng.randrange(256)
        elif roll < 0.65:
            line[at:at] = b"\0"
        elif roll < 0.85:
            line[at:at] = rng.choice([b"\xff", b"\xc3", b"\xed\xa0\x80", b"\xf4\x90\x80\x80", b"\xc0\xaf"])
        else:
            line[at:at] = rng.choice([b"{", b"[", b",", b":", b'"', b"\\", b"}}", b"]]"])
    return bytes(line)


SHAPES = [("well formed", well_formed, 0.55), ("mutated", None, 0.30), ("duplicate keys", duplicate_keys, 0.07),
          ("deep", deep, 0.078), ("huge", huge, 0.002)]


def make_line(rng, line_id):
    roll = rng.random()
    for name, build, share in SHAPES:
        if roll < share:
            line = mutate(rng, well_formed(rng, line_id)) if build is None else build(rng, line_id)
            break
        roll -= share
    else:
        name, line = "well formed", well_formed(rng, line_id)
    # One line each: a line feed inside would make two, and a blank line is
    # skipped without an answer.
    line = line.replace(b"\n", b" ")
    if not line.strip(b" \t\r"):
        line = b"x"
    return name, line


def read_status(pid):
    fields = {}
    try:
        with open(f"/proc/{pid}/status") as status:
            for row in status:
                key, _, value = row.partition(":")
                fields[key] = value.strip()
    except OSError:
        return None
    return int(fields.get("VmRSS", "0 kB").split()[0]) // 1024, int(fields.get("Threads", "0"))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--tool", help="path of tessaron-invoke")
    parser.add_argument("--print-surface", action="store_true", help="print the commands and keys called, and stop")
    parser.add_argument("--lines", type=int, default=20000)
    parser.add_argument("--seconds", type=float, default=120)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--max-rss-mb", type=int, default=2048)
    options = parser.parse_args()
    if options.print_surface:
        print(json.dumps({"commands": DESCRIBED, "keys": KEYS}))
        return 0
    if not options.tool or not os.access(options.tool, os.X_OK):
        print(f"not an executable: {options.tool}", file=sys.stderr)
        return 2

    rng = random.Random(options.seed)
    home = tempfile.mkdtemp(prefix="tessaron-fuzz-")
    env = dict(os.environ, HOME=f"{home}/home", XDG_DATA_HOME=f"{home}/data", XDG_CACHE_HOME=f"{home}/cache",
               XDG_STATE_HOME=f"{home}/state")
    for name in ("TESSARON_DATA_DIR", "NATIVE_FORMATS", "DISPLAY"):
        env.pop(name, None)
    stderr = open(f"{home}/stderr", "wb")
    process = subprocess.Popen([options.tool], stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=stderr, env=env)

    answers = 0
    peak = {"rss": 0, "threads": 0}
    start_rss = None
    sent = {"count": 0}
    shapes = {}
    done = threading.Event()

    def read_answers():
        nonlocal answers
        for row in process.stdout:
            if not row.startswith(b'{"event"'):
                answers += 1

    def sample():
        while not done.is_set():
            status = read_status(process.pid)
            if status:
                peak["rss"] = max(peak["rss"], status[0])
                peak["threads"] = max(peak["threads"], status[1])
            done.wait(0.1)

    reader = threading.Thread(target=read_answers, daemon=True)
    sampler = threading.Thread(target=sample, daemon=True)
    reader.start()
    time.sleep(1.0)
    start_rss = (read_status(process.pid) or (0, 0))[0]
    sampler.start()
    began = time.monotonic()
    broken_pipe = False
    try:
        for line_id in range(1, options.lines + 1):
            if time.monotonic() - began > options.seconds:
                break
            name, line = make_line(rng, line_id)
            shapes[name] = shapes.get(name, 0) + 1
            process.stdin.write(line + b"\n")
            sent["count"] += 1
        process.stdin.close()
    except BrokenPipeError:
        broken_pipe = True
    try:
        code = process.wait(timeout=max(60.0, options.seconds))
    except subprocess.TimeoutExpired:
        process.kill()
        code = "killed after waiting"
    done.set()
    reader.join(timeout=10)
    elapsed = time.monotonic() - began
    stderr.close()

    held = (code == 0 and not broken_pipe and answers == sent["count"] and peak["rss"] <= options.max_rss_mb)
    print(f"lines sent: {sent['count']} ({', '.join(f'{k} {v}' for k, v in sorted(shapes.items()))})")
    print(f"answers: {answers}; exit code: {code}; {elapsed:.1f} s ({sent['count'] / max(elapsed, 1e-9):.0f} lines/s)")
    print(f"memory: {start_rss} MiB at start, {peak['rss']} MiB at most (bound {options.max_rss_mb}); "
          f"threads at most: {peak['threads']}")
    if not held:
        with open(f"{home}/stderr", "rb") as log:
            tail = log.read()[-3000:].decode("utf-8", "replace")
        print(f"THE SURFACE DID NOT HOLD (seed {options.seed}); the tool's last words:\n{tail}", file=sys.stderr)
    shutil.rmtree(home, ignore_errors=True)
    return 0 if held else 1


if __name__ == "__main__":
    sys.exit(main())
