// Types of the real-program harness (harness.mjs).
export declare const ENTRY_URL: string;
export declare const HISTORY_SHOWN: string;
export declare function missingTools(program?: string, extra?: string[]): string | null;
export declare function waitFor<T>(condition: () => T | Promise<T>, what: string, limit?: number): Promise<T>;
export interface PasteTarget {
  pasted(): string[];
  nextPaste(limit?: number): Promise<string>;
}
export declare class ProgramHarness {
  constructor(program?: string, peer?: string);
  readonly program: string;
  readonly peer: string | undefined;
  readonly display: string;
  readonly home: string;
  readonly env: Record<string, string>;
  readonly dataDir: string;
  startDesktop(options?: { env?: Record<string, string>; keyring?: boolean }): Promise<void>;
  startKeyring(): Promise<void>;
  secretLookup(attributes: Record<string, string>): string | null;
  startProgram(options?: { navigate?: boolean }): Promise<void>;
  stopProgram(): Promise<void>;
  startOnHistory(): Promise<void>;
  command(method: string, path: string, body?: unknown): Promise<unknown>;
  execute(script: string): Promise<unknown>;
  evaluate(expression: string): Promise<{ ok?: unknown; err?: unknown }>;
  waitInPage(expression: string, what: string): Promise<unknown>;
  programPid(): number | null;
  panelViewable(): boolean;
  activeWindowClass(): string | null;
  screenshotRoot(file: string): void;
  webProcessMemory(): { rss: number; anon: number } | null;
  storedItems<T = Record<string, unknown>>(): Promise<T[]>;
  untilCopiesAreStored(): Promise<void>;
  offer(targets: Record<string, string | Uint8Array>): Promise<number>;
  press(...keys: string[]): void;
  summon(...keys: string[]): Promise<void>;
  type(text: string, gap?: number): void;
  openPasteTarget(name: string): Promise<PasteTarget>;
  static startedAt(pid: number): number;
  stop(): Promise<void>;
}
