// Types of the real-program harness (harness.mjs).
export declare const ENTRY_URL: string;
export declare function missingTools(program?: string, extra?: string[]): string | null;
export declare class ProgramHarness {
  constructor(program?: string);
  readonly program: string;
  readonly display: string;
  readonly home: string;
  readonly env: Record<string, string>;
  readonly dataDir: string;
  startDesktop(options?: { env?: Record<string, string>; keyring?: boolean }): Promise<void>;
  startKeyring(): Promise<void>;
  secretLookup(attributes: Record<string, string>): string | null;
  startProgram(options?: { navigate?: boolean }): Promise<void>;
  stopProgram(): Promise<void>;
  command(method: string, path: string, body?: unknown): Promise<unknown>;
  execute(script: string): Promise<unknown>;
  evaluate(expression: string): Promise<{ ok?: unknown; err?: unknown }>;
  waitInPage(expression: string, what: string): Promise<unknown>;
  programPid(): number | null;
  static startedAt(pid: number): number;
  stop(): Promise<void>;
}
