// Types of the stand-in of the maker's service, for the interface's tests.
export declare const DEFAULT_TOKEN: string;
export declare const DEFAULT_USER: { readonly id: string; readonly email: string };
export declare const DESKTOP_CLIENT_ID: string;
/** The S256 challenge of a PKCE verifier. */
export declare function challengeOf(verifier: string): string;

/** A sign-in e-mail the stand-in "sent". */
export interface SentMail {
  email: string;
  /** The callback path the interface asked for. */
  callbackURL: string;
  /** The link in the mail: it verifies and sends the browser on to the callback path. */
  link: string;
}

export interface ScriptedAnswer {
  method?: string;
  /** The whole URL path, such as "/api/sync/push". */
  path: string;
  /** How many of the next matching requests get this answer (1 unless given). */
  times?: number;
  status?: number;
  headers?: Record<string, string>;
  json?: unknown;
  body?: string;
  delayMs?: number;
  stream?: { chunks: string[]; delayMs?: number; destroy?: boolean };
  /** Drops the connection without an answer. */
  destroy?: boolean;
}

export interface HttpLogEntry {
  kind: "http";
  time: number;
  method: string;
  path: string;
  /** The query as sent, with its "?". */
  search: string;
  query: Record<string, string>;
  headers: Record<string, string | string[] | undefined>;
  body: string;
  json: unknown;
  /** For a streamed answer: the bytes written, and whether the client closed the connection before the stream ended. */
  streamed?: { bytes: number; closedByClient: boolean };
}

export interface SocketLogEntry {
  kind: "socket";
  time: number;
  /** A socket opened, a frame it sent, its close, or a change frame the service sent it. */
  event: "open" | "frame" | "close" | "sent";
  connectionId: string;
  data?: string | null;
  code?: number;
  reason?: string;
  headers?: Record<string, string | string[] | undefined>;
}

export type LogEntry = HttpLogEntry | SocketLogEntry;

export interface SocketCommand {
  /** Frames sent as text to every open socket: a string as it is, anything else as JSON. */
  send?: unknown;
  /** Texts sent as binary frames. */
  sendBinary?: string | string[];
  close?: { code?: number; reason?: string };
  terminate?: boolean;
  /** How the next authenticate frame is answered: "ready" (the default), "denied", "silent" or a close. */
  authenticate?: "ready" | "denied" | "silent" | { close: { code?: number; reason?: string } };
}

export interface SyncScript {
  /** Pushes of more items than this are answered 413; null for no limit. */
  pushLimit?: number | null;
  /** Item ids a push rejects, with the reason given. */
  reject?: Record<string, string>;
  /** Waited before every sync answer. */
  delayMs?: number;
  /** Carried by every pull page when set. */
  enterprisePolicy?: unknown;
}

export interface SyncRecords {
  /** The store's last sequence number, the cursor a pull from the start ends at. */
  cursor: string;
  items: Array<Record<string, unknown> & { id: string; rev: string }>;
  collections: Array<Record<string, unknown> & { id: string; rev: string }>;
}

export type EnterpriseRole = "owner" | "admin" | "member";

/** A company sign-in connection as seeded; what is left out takes a draft's values. */
export interface SeedConnection {
  id?: string;
  label?: string;
  status?: "draft" | "pending_review" | "active" | "disabled" | "rejected";
  protocol?: "saml" | "oidc";
  providerId?: string;
  configurationPresent?: boolean;
  reviewedBy?: string | null;
  reviewReference?: string | null;
  reviewNote?: string | null;
  domains?: Array<string | { domain: string; verificationName?: string | null; verificationValue?: string | null; verificationExpiresAt?: string | null }>;
}

/** The enterprise in memory: the viewer is DEFAULT_USER, in the role its member record gives. */
export interface EnterpriseSeed {
  enterprise?: {
    name?: string;
    aiEnabled?: boolean;
    mcpEnabled?: boolean;
    members?: Array<{ userId: string; email: string; role?: EnterpriseRole; external?: boolean }>;
    groups?: Array<{ id?: string; name: string; members?: Array<{ userId: string; role: "admin" | "member" }> }>;
    invitations?: Array<{ id?: string; email: string; role?: "admin" | "member"; groupId?: string | null; external?: boolean }>;
    sso?: { enforced?: boolean; suspendedUntil?: string | null; verifiedDomains?: string[]; connections?: SeedConnection[] };
  } | null;
  pendingInvitation?: { id: string; enterpriseName: string; role?: EnterpriseRole } | null;
}

/** One scripted answer of the chat route (chat.js). */
export interface ChatAnswer {
  /** Each sent as one event: a chunk as JSON, a text as it is. */
  chunks?: Array<Record<string, unknown> | string>;
  /** Waited before each event. */
  delayMs?: number;
  /** Whether "[DONE]" ends the stream (true unless given). */
  done?: boolean;
  /** Drops the connection after the chunks, without "[DONE]". */
  destroy?: boolean;
  /** After the chunks, writes on until the client closes the connection: one line never ended, or text deltas of 64 KiB each (to the last text part begun). */
  endless?: "line" | "deltas";
  /** The answer's status (200 unless given). */
  status?: number;
  /** Answers {"error": error} with the status (500 unless given) instead of a stream. */
  error?: string;
}

/** The chunks of one answer whose text arrives in the given pieces: start, text-start, the deltas, text-end, finish. */
export declare function textChunks(pieces: string[]): Array<Record<string, unknown>>;

export interface Standin {
  /** http://127.0.0.1:{port} */
  readonly url: string;
  readonly port: number;
  /** The API root: url + "/api". */
  readonly api: string;
  /** The analytics client's host on the stand-in. */
  readonly analyticsHost: string;
  readonly linkPreviewHost: string;
  /** A valid error-reporting key whose reports reach the stand-in. */
  readonly reportingKey: string;
  log(filter?: Partial<Record<string, unknown>>): LogEntry[];
  clearLog(): void;
  script(answers: ScriptedAnswer | ScriptedAnswer[]): void;
  setFlags(flags: Record<string, boolean | string>): void;
  socket(command: SocketCommand): void;
  setOrigins(origins: string[]): void;
  reset(): void;
  /** Makes a session token valid, signing in `user` (the default user unless given). */
  issueToken(token?: string, user?: { id: string; email: string }): string;
  /** Scripts the sync store; settings given are merged into the earlier ones. */
  sync(settings: SyncScript): void;
  /** What the sync store holds for an account (the default user's unless given). */
  syncRecords(userId?: string): SyncRecords;
  /** The shared collections the service holds, live ones only, in the order they were made. */
  collections(): Array<Record<string, unknown> & { id: string; rev: string }>;
  /** Where upload tickets point from now on ("…/<itemId>/<assetId>" below it); the configured bucket's host ("/items" below it) for null. */
  setStorageBase(base: string | null): void;
  /** Replaces the enterprise and the pending invitation (none for what is left out). */
  seedEnterprise(seed: EnterpriseSeed): void;
  mail(): SentMail[];
  /** Adds answers for the next chat requests, one a request, in order. */
  chat(answers: ChatAnswer | ChatAnswer[]): void;
  /** A single-use code bound to a challenge and state, as the sign-in page issues it. */
  issueCode(grant: { challenge: string; state: string }): string;
  close(): Promise<void>;
}

/** A WebSocket client, for tests on a Node without one of its own to listen to the change feed. */
export declare const WebSocketClient: typeof WebSocket;

export declare function startStandin(options?: { port?: number; origins?: string[] }): Promise<Standin>;
