// A command channel over tessaron-invoke: the application core with its
// real dispatcher and item store, run on a private data folder, spoken to in
// JSON lines. Answers come back by id; "items_changed" and the other event
// lines reach the channel's listeners.
import { spawn, type ChildProcess } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";
import type { Channel, InvokeArgs, NativeEvent, UnlistenFn } from "../src/host/channel";

export interface InvokeChannel extends Channel {
  close(): Promise<void>;
}

export function startInvoke(tool: string): InvokeChannel {
  const work = mkdtempSync(join(tmpdir(), "tessaron-invoke-"));
  const child: ChildProcess = spawn(tool, [], {
    stdio: ["pipe", "pipe", "pipe"],
    env: {
      ...process.env,
      HOME: join(work, "home"),
      XDG_DATA_HOME: join(work, "data"),
      XDG_CACHE_HOME: join(work, "cache"),
      XDG_STATE_HOME: join(work, "state"),
      TESSARON_DATA_DIR: join(work, "items"),
    },
  });
  let stderr = "";
  child.stderr!.on("data", (chunk) => (stderr += String(chunk)));
  const pending = new Map<number, { resolve: (v: unknown) => void; reject: (e: unknown) => void }>();
  const listeners = new Map<number, { event: string; handler: (event: NativeEvent<unknown>) => void }>();
  let nextId = 1;
  let nextListener = 1;
  const exited = new Promise<number | null>((resolve) => child.on("exit", (code) => resolve(code)));
  void exited.then((code) => {
    for (const call of pending.values()) call.reject(new Error(`tessaron-invoke ended (${code}): ${stderr}`));
    pending.clear();
  });
  createInterface({ input: child.stdout! }).on("line", (line) => {
    const message = JSON.parse(line) as { id?: number; ok?: unknown; err?: unknown; event?: string; payload?: unknown };
    if (message.event !== undefined) {
      for (const [id, l] of listeners) if (l.event === message.event) l.handler({ event: message.event, id, payload: message.payload });
      return;
    }
    const call = pending.get(message.id!);
    if (!call) return;
    pending.delete(message.id!);
    if ("err" in message) call.reject(message.err);
    else call.resolve(message.ok);
  });

  const invoke = (<T>(cmd: string, args?: InvokeArgs): Promise<T> =>
    new Promise<T>((resolve, reject) => {
      const id = nextId++;
      pending.set(id, { resolve: resolve as (v: unknown) => void, reject });
      child.stdin!.write(`${JSON.stringify({ id, cmd, args: args ?? {} })}\n`);
    })) as Channel["invoke"];

  return {
    invoke,
    async listen<T>(event: string, handler: (event: NativeEvent<T>) => void): Promise<UnlistenFn> {
      const id = nextListener++;
      listeners.set(id, { event, handler: handler as (event: NativeEvent<unknown>) => void });
      return async () => void listeners.delete(id);
    },
    convertFileSrc: (path) => path,
    platform: () => "linux",
    async close() {
      child.stdin!.end();
      await exited;
      rmSync(work, { recursive: true, force: true });
    },
  };
}
