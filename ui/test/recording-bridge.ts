// A stand-in for the shell's page bridge in unit tests: records every
// command with its arguments and options, answers them as a test scripts
// (null by default), keeps event subscriptions like the shell does and
// delivers events to them.
import { createChannel, type Bridge, type InvokeOptions } from "../src/host/channel";

export interface RecordedCall {
  cmd: string;
  args: unknown;
  options: InvokeOptions | undefined;
}

type Answer = (args: any, options: InvokeOptions | undefined) => unknown;

export function recordingBridge(options: { platform?: unknown } = {}) {
  const platform = "platform" in options ? options.platform : "linux";
  const calls: RecordedCall[] = [];
  const answers = new Map<string, Answer>();
  const callbacks = new Map<number, (data: unknown) => void>();
  const subscriptions = new Map<number, { event: string; handler: number }>();
  let nextCallback = 1;
  let nextEvent = 1;

  const defaults: Record<string, Answer> = {
    "plugin:event|listen": (args: { event: string; handler: number }) => {
      const id = nextEvent++;
      subscriptions.set(id, { event: args.event, handler: args.handler });
      return id;
    },
    "plugin:event|unlisten": (args: { eventId: number }) => {
      subscriptions.delete(args.eventId);
      return null;
    },
  };

  const bridge: Bridge = {
    invoke(cmd, args, options) {
      calls.push({ cmd, args, options });
      const answer = answers.get(cmd) ?? defaults[cmd];
      if (!answer) return Promise.resolve(null);
      try {
        return Promise.resolve(answer(args, options));
      } catch (error) {
        return Promise.reject(error);
      }
    },
    transformCallback(fn) {
      const id = nextCallback++;
      callbacks.set(id, fn);
      return id;
    },
    convertFileSrc: (path, protocol = "asset") => `${protocol}://localhost/${encodeURIComponent(path)}`,
    platform,
  };

  return {
    bridge,
    channel: createChannel(bridge),
    calls,
    /** The calls of one command (or all but event plumbing), as [cmd, args]. */
    commands(cmd?: string) {
      return calls.filter((c) => (cmd ? c.cmd === cmd : !c.cmd.startsWith("plugin:event|"))).map((c) => [c.cmd, c.args]);
    },
    answer(cmd: string, answer: Answer) {
      answers.set(cmd, answer);
    },
    fail(cmd: string, error: unknown) {
      answers.set(cmd, () => {
        throw error;
      });
    },
    /** Holds the shell's confirmation of the next subscriptions until `confirm` is called. */
    holdListen() {
      const held: Array<() => void> = [];
      answers.set("plugin:event|listen", (args) => new Promise((resolve) => held.push(() => resolve(defaults["plugin:event|listen"]!(args, undefined)))));
      return {
        confirm() {
          answers.delete("plugin:event|listen");
          held.splice(0).forEach((release) => release());
        },
      };
    },
    emit(event: string, payload: unknown) {
      for (const [id, subscription] of subscriptions)
        if (subscription.event === event) callbacks.get(subscription.handler)?.({ event, id, payload });
    },
    /** Calls the page callback of that id, as the shell does for a command's channel. */
    call(id: number, data: unknown) {
      callbacks.get(id)?.(data);
    },
    /** How many subscriptions to the event the shell holds. */
    listening(event: string) {
      return [...subscriptions.values()].filter((s) => s.event === event).length;
    },
  };
}

/** Lets pending promise callbacks run. */
export async function settle(rounds = 10): Promise<void> {
  for (let i = 0; i < rounds; i++) await Promise.resolve();
}
