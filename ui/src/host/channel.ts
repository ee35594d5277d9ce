// The command channel to the native side over the shell's page bridge
// (window.tessaronBridge): commands with JSON or byte bodies and byte
// replies, event listening, the shell's plug-in calls in their argument
// shapes, the file-to-asset-URL conversion and the platform name.
import { pluginCalls } from "./generated/commands";
import type { BaseDirectory, FsOptions, Invoke, InvokeArgs, InvokeOptions } from "./transport";

export type { BaseDirectory, FsOptions, Invoke, InvokeArgs, InvokeOptions };

/** What the shell's page script offers (libs/shell/src/bridge.js). */
export interface Bridge {
  invoke(cmd: string, args?: unknown, options?: InvokeOptions): Promise<unknown>;
  transformCallback(fn: (data: unknown) => void, once?: boolean): number;
  convertFileSrc(path: string, protocol?: string): string;
  readonly platform?: unknown;
}

/** An event as the shell delivers it. */
export interface NativeEvent<T> {
  event: string;
  id: number;
  payload: T;
}

export type UnlistenFn = () => Promise<void>;

export interface Channel {
  invoke: Invoke;
  /** Subscribes to a native event; resolves once the shell has confirmed it. */
  listen<T>(event: string, handler: (event: NativeEvent<T>) => void): Promise<UnlistenFn>;
  /** A page callback the native side calls by its id: a command's progress channel. */
  callback<T>(handler: (data: T) => void): number;
  /** The URL under which the asset protocol serves a local file. */
  convertFileSrc(path: string, protocol?: string): string;
  /** The platform name of the shell's OS information. */
  platform(): string;
}

export function bridgeOf(target: unknown = globalThis): Bridge {
  const bridge = (target as { tessaronBridge?: Bridge }).tessaronBridge;
  if (!bridge) throw new Error("The native bridge is unavailable");
  return bridge;
}

export function createChannel(bridge: Bridge): Channel {
  const invoke: Invoke = <T>(cmd: string, args?: InvokeArgs, options?: InvokeOptions) =>
    bridge.invoke(cmd, args, options) as Promise<T>;
  return {
    invoke,
    async listen<T>(event: string, handler: (event: NativeEvent<T>) => void): Promise<UnlistenFn> {
      const callback = bridge.transformCallback((data) => handler(data as NativeEvent<T>));
      const eventId = await pluginCalls({ invoke }).eventListen({ event, target: { kind: "Any" }, handler: callback });
      return () => unlisten(invoke, event, eventId);
    },
    callback: <T>(handler: (data: T) => void) => bridge.transformCallback((data) => handler(data as T)),
    convertFileSrc: (path, protocol = "asset") => bridge.convertFileSrc(path, protocol),
    platform() {
      const name = bridge.platform;
      if (typeof name !== "string" || name === "") throw new Error("The shell reports no platform name");
      return name;
    },
  };
}

export async function unlisten(invoke: Invoke, event: string, eventId: number): Promise<void> {
  await pluginCalls({ invoke }).eventUnlisten({ event, eventId });
}

/**
 * Subscribes to an event with a stop function answered at once. A stop that
 * comes before the shell has confirmed the subscription drops it as soon as
 * the confirmation arrives; no event reaches the handler after a stop. A
 * failed subscription is logged with `failureText` and the error.
 */
export function subscribe<T>(
  channel: Pick<Channel, "listen">,
  event: string,
  handler: (payload: T) => void,
  failureText: string,
): () => void {
  let stopped = false;
  let confirmed: UnlistenFn | null = null;
  const drop = (stop: UnlistenFn) => {
    stop().catch((error: unknown) => console.error(`Failed to stop listening for ${event}:`, error));
  };
  channel
    .listen<T>(event, (delivered) => {
      if (!stopped) handler(delivered.payload);
    })
    .then(
      (stop) => {
        if (stopped) drop(stop);
        else confirmed = stop;
      },
      (error: unknown) => console.error(failureText, error),
    );
  return () => {
    if (stopped) return;
    stopped = true;
    if (confirmed) drop(confirmed);
    confirmed = null;
  };
}

// ---------------------------------------------------------------------------
// The shell's plug-in commands

/** A binary reply as bytes, whichever form the bridge hands it in. */
export function asBytes(value: unknown): Uint8Array {
  if (value instanceof Uint8Array) return value;
  if (value instanceof ArrayBuffer) return new Uint8Array(value);
  if (Array.isArray(value)) return Uint8Array.from(value as number[]);
  throw new Error("The file reply is not bytes");
}

export function fsPlugin(invoke: Invoke) {
  const plugin = pluginCalls({ invoke });
  return {
    /** `mode` (such as 0o700) applies to a folder made without `recursive`. */
    mkdir: (path: string, options: FsOptions & { recursive?: boolean; mode?: number }) => plugin.fsMkdir({ path, options }),
    remove: (path: string, options: FsOptions & { recursive?: boolean }) => plugin.fsRemove({ path, options }),
    exists: (path: string, options: FsOptions) => plugin.fsExists({ path, options }),
    rename: (oldPath: string, newPath: string, options: { oldPathBaseDir?: BaseDirectory; newPathBaseDir?: BaseDirectory }) =>
      plugin.fsRename({ oldPath, newPath, options }),
    copyFile: (fromPath: string, toPath: string, options: { fromPathBaseDir?: BaseDirectory; toPathBaseDir?: BaseDirectory }) =>
      plugin.fsCopyFile({ fromPath, toPath, options }),
    async readFile(path: string, options: FsOptions): Promise<Uint8Array> {
      return asBytes(await plugin.fsReadFile({ path, options }));
    },
    /**
     * The bytes go as the request body; the path and options as headers.
     * `createNew` refuses a file that is there already; `mode` is that of a new file.
     */
    writeFile: (path: string, data: Uint8Array, options: FsOptions & { createNew?: boolean; mode?: number }) =>
      plugin.fsWriteFile(data, {
        headers: { path: encodeURIComponent(path), options: JSON.stringify(options) },
      }),
  };
}

export type FsPlugin = ReturnType<typeof fsPlugin>;
