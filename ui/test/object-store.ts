// The object-storage stand-in of libs/test-support, spoken to in JSON lines:
// an HTTPS server on loopback that the native side of a test build
// (TESSARON_TEST_HOOKS) is routed to for the configured bucket's host, and
// that records every request it gets.
import { spawn, type ChildProcess } from "node:child_process";
import { readFileSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";

/**
 * The repository's folder (paths, not URLs: the page's URL class is jsdom's):
 * the build runs the tests in its copy of ui/ and names the sources.
 */
export const REPOSITORY = process.env.TESSARON_SOURCE_DIR ?? resolve(dirname(fileURLToPath(import.meta.url)), "../..");

/** One request the object-store stand-in got; its body in Base64. */
export interface StoredRequest {
  method: string;
  target: string;
  headers: Array<[string, string]>;
  body?: string;
}

export const app = JSON.parse(readFileSync(join(REPOSITORY, "config/app.json"), "utf8")) as {
  settings: { assetBucket: string; assetRegion: string; assetServiceDomain: string };
};
const { assetBucket, assetRegion, assetServiceDomain } = app.settings;
export const STORAGE_HOST = `${assetBucket}.s3.${assetRegion}${assetServiceDomain}`;
const STAND_IN = join(REPOSITORY, "libs/test-support/object-store/stand_in.py");
export const routed = /^(1|on|yes|true)$/i.test(process.env.TESSARON_TEST_HOOKS ?? "");

/** The object-store stand-in, spoken to in JSON lines. */
export class ObjectStore {
  private readonly lines: string[] = [];
  private waiting: ((line: string) => void) | null = null;
  private constructor(private readonly child: ChildProcess) {
    createInterface({ input: child.stdout! }).on("line", (line) => {
      if (this.waiting) {
        const wake = this.waiting;
        this.waiting = null;
        wake(line);
      } else this.lines.push(line);
    });
  }
  /** The environment that sends a tool's storage requests to this stand-in, trusting its authority. */
  routing: Record<string, string> = {};
  static async start(): Promise<ObjectStore> {
    const child = spawn("python3", [STAND_IN, "--domain", assetServiceDomain], { stdio: ["pipe", "pipe", "ignore"] });
    const store = new ObjectStore(child);
    const { port, ca } = JSON.parse(await store.next()) as { port: number; ca: string };
    store.routing = { TESSARON_TEST_CONNECT_TO: `:443:127.0.0.1:${port}`, TESSARON_TEST_CA_FILE: ca };
    return store;
  }
  private next(): Promise<string> {
    const line = this.lines.shift();
    if (line !== undefined) return Promise.resolve(line);
    return new Promise((resolve) => (this.waiting = resolve));
  }
  async ask<T>(request: Record<string, unknown>): Promise<T> {
    this.child.stdin!.write(`${JSON.stringify(request)}\n`);
    return JSON.parse(await this.next()) as T;
  }
  /** Every request the stand-in got. */
  requests(): Promise<{ requests: StoredRequest[] }> {
    return this.ask({ op: "requests" });
  }
  async stop() {
    const ended = new Promise((resolve) => this.child.on("exit", resolve));
    this.child.stdin!.end();
    await ended;
  }
}


