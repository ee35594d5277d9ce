// A command channel over tessaron-invoke: the application core with its
// real dispatcher and item store, run on a private data folder, spoken to in
// JSON lines. Answers come back by id (binary answers as bytes); "items_changed"
// and the other event lines reach the channel's listeners. Every command
// sent is noted in `sent` (and in the record handed in, which several
// channels may share).
import { spawn, type ChildProcess } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";
import type { Channel, InvokeArgs, NativeEvent, UnlistenFn } from "../src/host/channel";

export interface InvokeChannel extends Channel {
  /** The commands sent so far, fake verbs among them. */
  readonly sent: Set<string>;
  /** The private folders of the run: the tool's home, data, cache and item store folders. */
  readonly folders: { home: string; data: string; cache: string; items: string };
  /** What the tool wrote to standard error so far. */
  stderr(): string;
  close(): Promise<void>;
}

export interface InvokeOptions {
  /** More environment for the tool. */
  env?: Record<string, string>;
  /** Also notes every command sent here. */
  record?: Set<string>;
}

export function startInvoke(tool: string, options: InvokeOptions = {}): InvokeChannel {
  const work = mkdtempSync(join(tmpdir(), "tessaron-invoke-"));
  const folders = {
    home: join(work, "home"),
    data: join(work, "data"),
    cache: join(work, "cache"),
    items: join(work, "items"),
  };
  const child: ChildProcess = spawn(tool, [], {
    stdio: ["pipe", "pipe", "pipe"],
    env: {
      ...process.env,
      HOME: folders.home,
      XDG_DATA_HOME: folders.data,
      XDG_CACHE_HOME: folders.cache,
      XDG_STATE_HOME: join(work, "state"),
      TESSARON_DATA_DIR: folders.items,
      ...options.env,
    },
  });
  let stderr = "";
  child.stderr!.on("data", (chunk) => (stderr += String(chunk)));
  const pending = new Map<number, { resolve: (v: unknown) => void; reject: (e: unknown) => void }>();
  const listeners = new Map<number, { event: string; handler: (event: NativeEvent<unknown>) => void }>();
  const sent = new Set<string>();
  let nextId = 1;
  let nextListener = 1;
  const exited = new Promise<number | null>((resolve) => child.on("exit", (code) => resolve(code)));
  void exited.then((code) => {
    for (const call of pending.values()) call.reject(new Error(`tessaron-invoke ended (${code}): ${stderr}`));
    pending.clear();
  });
  createInterface({ input: child.stdout! }).on("line", (line) => {
    const message = JSON.parse(line) as {
      id?: number;
      ok?: unknown;
      okBytes?: string;
      err?: unknown;
      event?: string;
      payload?: unknown;
    };
    if (message.event !== undefined) {
      for (const [id, l] of listeners) if (l.event === message.event) l.handler({ event: message.event, id, payload: message.payload });
      return;
    }
    const call = pending.get(message.id!);
    if (!call) return;
    pending.delete(message.id!);
    if ("err" in message) call.reject(message.err);
    else if (typeof message.okBytes === "string") call.resolve(new Uint8Array(Buffer.from(message.okBytes, "base64")));
    else call.resolve(message.ok);
  });

  const invoke = (<T>(cmd: string, args?: InvokeArgs): Promise<T> =>
    new Promise<T>((resolve, reject) => {
      const id = nextId++;
      sent.add(cmd);
      options.record?.add(cmd);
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
    // The tool runs no command with a progress channel.
    callback: () => 0,
    convertFileSrc: (path) => path,
    platform: () => "linux",
    sent,
    folders,
    stderr: () => stderr,
    /** Ends the input; rejects when the tool then exits other than with 0 (a sanitizer's report, say). */
    async close() {
      child.stdin!.end();
      const code = await exited;
      rmSync(work, { recursive: true, force: true });
      if (code !== 0) throw new Error(`tessaron-invoke exited with ${code}: ${stderr}`);
    },
  };
}
