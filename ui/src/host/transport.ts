// The shapes of a call to the native side, shared by the channel and the
// typed calls generated from the command surface: a command's options and
// arguments, the invoke function, and the file-system plug-in's options.

export interface InvokeOptions {
  headers?: Record<string, string>;
}

/** Arguments of a command: a JSON object, or bytes sent as the raw body. */
export type InvokeArgs = Record<string, unknown> | Uint8Array | ArrayBuffer;

export type Invoke = <T = unknown>(cmd: string, args?: InvokeArgs, options?: InvokeOptions) => Promise<T>;

// The file-system plug-in's options, described with the other records.
export type { BaseDirectory, FsOptions } from "./generated/records";
