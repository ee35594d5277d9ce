// What every row of one list shares: the host, the item actions with their
// toasts, the rollout flags, the account and AI-consent state, the
// collections, the list's own operations, the one open menu, and the seams
// for the services the rows call but other parts of the interface provide
// (AI actions, the consent dialog, scrolling a row into view).
import { createContext, useContext, useMemo, useState, type ReactNode } from "react";
import type { TessaronHost } from "../../host/contract";
import type { FeatureFlags } from "../../service/telemetry/flags";
import type { ItemActions } from "../../items/replay/actions";
import type { Toasts } from "../../items/capture/messages";
import type { DeleteRequest } from "../../items/client";
import type { Collection, Item } from "../../host/item-records";
import type { TaggedItem } from "../../items/store";

/**
 * The AI actions a row offers (item enrichment through the maker's
 * service). Until that service is wired in, `missingAiActions` stands in.
 */
export interface AiActionsSeam {
  rephrase(item: Item): Promise<void>;
  extractText(item: Item): Promise<void>;
  describeImage(item: Item): Promise<void>;
  /** `language` is the chosen entry's whole text, flag and code. */
  translate(item: Item, language: string): Promise<void>;
}

export const AI_ACTIONS_UNAVAILABLE = "AI actions are not available in this version";

const unavailable = () => Promise.reject(new Error(AI_ACTIONS_UNAVAILABLE));

export const missingAiActions: AiActionsSeam = {
  rephrase: unavailable,
  extractText: unavailable,
  describeImage: unavailable,
  translate: unavailable,
};

export interface RowCollections {
  /** Whether the item store has collections at all. */
  supported: boolean;
  list: readonly Collection[];
  move(itemId: string, collectionId: string): Promise<void>;
}

export interface RowListOperations {
  editItem(edit: { itemId: string; text: string }): Promise<void>;
  deleteItem(request: DeleteRequest): Promise<number>;
  refetchItems(): Promise<void>;
  /** Changes one loaded item in place until the next read. */
  patchLoadedItem?(id: string, change: (item: TaggedItem) => TaggedItem): void;
}

export interface RowEnvironment {
  host: TessaronHost;
  actions: ItemActions;
  toasts: Toasts;
  flags: FeatureFlags;
  signedIn: boolean;
  aiConsent: { granted: boolean; open(): void };
  ai: AiActionsSeam;
  collections: RowCollections;
  list: RowListOperations;
  /** The analytics port's event call; absent where there is none. */
  track?: (event: string, properties: Record<string, unknown>) => void;
  /** The id of the one row whose menu is open. */
  openMenuId: string | null;
  setOpenMenuId(id: string | null): void;
  /** Scrolls the row at `index` to the centre of the list, rendering it (the virtualised list's part). */
  scrollRowIntoView?: (index: number) => void;
  log?: Pick<Console, "error">;
}

const RowEnvironmentContext = createContext<RowEnvironment | null>(null);

/** Provides the rows' environment, holding the one open menu unless the caller does. */
export function RowEnvironmentProvider({
  value,
  children,
}: {
  value: Omit<RowEnvironment, "openMenuId" | "setOpenMenuId"> & Partial<Pick<RowEnvironment, "openMenuId" | "setOpenMenuId">>;
  children: ReactNode;
}) {
  const [ownOpenMenuId, setOwnOpenMenuId] = useState<string | null>(null);
  const openMenuId = value.setOpenMenuId ? (value.openMenuId ?? null) : ownOpenMenuId;
  const setOpenMenuId = value.setOpenMenuId ?? setOwnOpenMenuId;
  // Every row reads it: a new one draws them all again.
  const full: RowEnvironment = useMemo(() => ({ ...value, openMenuId, setOpenMenuId }), [value, openMenuId, setOpenMenuId]);
  return <RowEnvironmentContext.Provider value={full}>{children}</RowEnvironmentContext.Provider>;
}

export function useRowEnvironment(): RowEnvironment {
  const value = useContext(RowEnvironmentContext);
  if (!value) throw new Error("A history row is rendered outside its list's environment");
  return value;
}

/** The analytics port's event call, when the host has one. */
export function trackerOf(host: Pick<TessaronHost, "analytics">): RowEnvironment["track"] {
  const track = (host.analytics as { track?: unknown } | undefined)?.track;
  if (typeof track !== "function") return undefined;
  return (event, properties) => {
    Promise.resolve(track.call(host.analytics, event, properties)).catch((error: unknown) =>
      console.error("Could not record the copy:", error),
    );
  };
}
