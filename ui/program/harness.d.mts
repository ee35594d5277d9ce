// Types of the real-program harness (harness.mjs).
export declare const ENTRY_URL: string;
export declare const HISTORY_SHOWN: string;
export declare function missingTools(program?: string, extra?: string[]): string | null;
export declare function waitFor<T>(condition: () => T | Promise<T>, what: string, limit?: number): Promise<T>;
export interface PasteTarget {
  pasted(): string[];
  nextPaste(limit?: number): Promise<string>;
}
export interface Rect {
  x: number;
  y: number;
  width: number;
  height: number;
}
export interface WindowGeometry extends Rect {
  frame: Rect;
  viewable: boolean;
  fullscreen: boolean;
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
  /** Starts the desktop (with the options of `startDesktop`) and the program on the history page, past sign-in and set-up. */
  startOnHistory(options?: { env?: Record<string, string>; keyring?: boolean }): Promise<void>;
  command(method: string, path: string, body?: unknown): Promise<unknown>;
  execute(script: string): Promise<unknown>;
  evaluate(expression: string): Promise<{ ok?: unknown; err?: unknown }>;
  /** Clicks the shown button labelled `name` (the texts it is labelled by, its aria-label, else its text) through the driver. */
  clickButton(name: string): Promise<void>;
  waitInPage(expression: string, what: string): Promise<unknown>;
  /** Milliseconds until the page runs a script; rejects once `limit` (10 s) has passed. */
  answerTime(limit?: number): Promise<number>;
  /** Asks the page for answers until `done` holds (a minute at most) and answers the slowest. */
  answeringUntil(done: () => Promise<boolean>, what: string): Promise<number>;
  /** Scrolls the element to the middle of its list, waits until it holds still and answers the middle of its box in the page. */
  atRest(css: string): Promise<[number, number]>;
  /** Clicks the middle of the element in the panel with the pointer through XTest once it holds still. */
  clickAtRest(css: string): Promise<void>;
  programPid(): number | null;
  panelViewable(): boolean;
  panelWindow(): string | null;
  windowGeometry(id: string): WindowGeometry | null;
  clientWindow(name: string): string | null;
  startAgain(): void;
  activeWindowClass(): string | null;
  screenshotRoot(file: string): void;
  screenshotPanel(file: string): WindowGeometry;
  webProcessMemory(): { rss: number; anon: number } | null;
  storedItems<T = Record<string, unknown>>(): Promise<T[]>;
  untilCopiesAreStored(): Promise<void>;
  offer(targets: Record<string, string | Uint8Array>): Promise<number>;
  press(...keys: string[]): void;
  summon(...keys: string[]): Promise<void>;
  type(text: string, gap?: number): void;
  pointer(x: number, y: number, click?: boolean): void;
  button(state: "down" | "up"): void;
  showDock(height: number): Promise<{ stop(): Promise<void> }>;
  showTray(): Promise<{ stop(): Promise<void> }>;
  clearProfile(): void;
  startPlain(env?: Record<string, string>): { pid: number; stop(): Promise<void> };
  watchDamage(id: string): Promise<{ times(): number[]; stop(): Promise<void> }>;
  openPasteTarget(name: string): Promise<PasteTarget>;
  showPattern(name: string): Promise<void>;
  peerPath(): string;
  xprop(args: string[]): string;
  static startedAt(pid: number): number;
  stop(): Promise<void>;
}
