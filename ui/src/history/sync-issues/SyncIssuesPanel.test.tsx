// The sync-issues panel under jsdom over a scripted recovery side: absent
// without records or signed out, each record's text and status line, the
// list read again when a pass ends, Export handing the file to the save,
// Discard removing the record, every button held while an action runs, and
// a failed action's alert with the records kept.
import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { AccountProvider, type AccountContextValue } from "../../account/account-context";
import type { AccountState } from "../../account/account";
import type { RejectedSyncItem } from "../../host/item-records";
import type { RejectedExport } from "../../items/sync/application-sync";
import type { SyncEngine, SyncStatus } from "../../items/sync/engine";
import { SyncEngineProvider } from "../../items/sync/provider";
import { SyncIssuesPanel } from "./SyncIssuesPanel";

const row = (id: string, extra: Record<string, unknown> = {}, item: Record<string, unknown> = {}): RejectedSyncItem => ({
  userId: "user-1",
  item: { id, ...item },
  reason: "too_large",
  recordedAt: 1,
  authorizedItem: null,
  ...extra,
});

function setUp(rows: RejectedSyncItem[], signedIn = true) {
  let shown = [...rows];
  const side = {
    listRejectedSyncItems: vi.fn(async () => shown),
    exportRejectedSyncItem: vi.fn(async (id: string): Promise<RejectedExport> => ({ fileName: `tessaron-rejected-${id}.json`, contentType: "application/json", text: "{}" })),
    discardRejectedSyncItems: vi.fn(async (ids: string[]) => {
      shown = shown.filter((r) => !ids.includes((r.item as { id: string }).id));
    }),
  };
  let status: SyncStatus = { state: "idle", lastSyncedAt: null, lastError: null };
  const listeners = new Set<(s: SyncStatus) => void>();
  const engine = {
    start: async () => undefined,
    stop: () => undefined,
    getStatus: () => status,
    subscribe: (listener: (s: SyncStatus) => void) => (listeners.add(listener), () => void listeners.delete(listener)),
  } as unknown as SyncEngine;
  const setState = (state: SyncStatus["state"]) =>
    act(() => {
      status = { ...status, state };
      for (const listener of listeners) listener(status);
    });
  const state: AccountState = { signedIn, userId: signedIn ? "user-1" : null, user: null, settled: true, isLoading: false, credentialError: false };
  const account = { subscribe: () => () => undefined, getState: () => state, refresh: async () => undefined, listenForSessionTokens: () => () => undefined } as unknown as AccountContextValue["account"];
  const save = vi.fn();
  render(
    <AccountProvider value={{ account } as AccountContextValue}>
      <SyncEngineProvider sync={{ syncEngineFor: () => engine }} userId={state.userId}>
        <SyncIssuesPanel sync={side} save={save} />
      </SyncEngineProvider>
    </AccountProvider>,
  );
  return { side, save, setState, setRows: (next: RejectedSyncItem[]) => (shown = next) };
}

describe("the sync-issues panel", () => {
  it("is absent without records, and for a signed-out user", async () => {
    const empty = setUp([]);
    await waitFor(() => expect(empty.side.listRejectedSyncItems).toHaveBeenCalled());
    expect(screen.queryByRole("heading")).toBeNull();
    const signedOut = setUp([row("a")], false);
    expect(signedOut.side.listRejectedSyncItems).not.toHaveBeenCalled();
    expect(screen.queryByRole("heading")).toBeNull();
  });

  it("shows each record's trimmed text or none, and its reason with what became of the server's copy", async () => {
    setUp([
      row("a", {}, { text: "  kept locally \n" }),
      row("b", { reason: "forbidden" }, { text: "shared", collectionId: "c1" }),
      row("c", { reason: "unsynced", authorizedItem: { id: "c" } }, { text: "   " }),
      row("d", { reason: "invalid" }, { collectionId: "default" }),
    ]);
    expect(await screen.findByRole("heading", { name: "Sync issues (4)" })).toBeTruthy();
    expect(screen.getByText("These local edits were not accepted by the server. Export them or explicitly discard them.")).toBeTruthy();
    const records = screen.getAllByRole("listitem").map((li) => [...li.querySelectorAll("p")].map((p) => p.textContent));
    expect(records).toEqual([
      ["kept locally", "Content exceeded the sync limit · No authorized server version of this item is available."],
      ["shared", "Permission changed · Collection access was removed. This saved item is read-only recovery."],
      ["This item has no text content.", "Not sent before switching accounts · The latest authorized server version of this item is restored in the list."],
      ["This item has no text content.", "The server rejected this content · No authorized server version of this item is available."],
    ]);
    expect(screen.getByRole("button", { name: "Export rejected item a" }).textContent).toBe("Export");
    // Both buttons are named by which record they act on.
    expect(screen.getByRole("button", { name: "Discard rejected item a" }).textContent).toBe("Discard recovery");
  });

  it("reads the list again when a pass ends", async () => {
    const { side, setState, setRows } = setUp([]);
    await waitFor(() => expect(side.listRejectedSyncItems).toHaveBeenCalledTimes(1));
    setRows([row("a", {}, { text: "late" })]);
    setState("syncing");
    expect(side.listRejectedSyncItems).toHaveBeenCalledTimes(1);
    setState("error");
    expect(await screen.findByRole("heading", { name: "Sync issues (1)" })).toBeTruthy();
  });

  it("saves the export file, discards one record, and holds every button while an action runs", async () => {
    const { side, save } = setUp([row("a", {}, { text: "one" }), row("b", {}, { text: "two" })]);
    fireEvent.click(await screen.findByRole("button", { name: "Export rejected item b" }));
    await waitFor(() => expect(save).toHaveBeenCalledWith({ fileName: "tessaron-rejected-b.json", contentType: "application/json", text: "{}" }));

    let finish: () => void = () => undefined;
    side.discardRejectedSyncItems.mockImplementationOnce(async (ids) => {
      await new Promise<void>((resolve) => (finish = resolve));
      side.listRejectedSyncItems.mockResolvedValue([row("b", {}, { text: "two" })]);
      expect(ids).toEqual(["a"]);
    });
    await waitFor(() => expect((screen.getByRole("button", { name: "Discard rejected item a" }) as HTMLButtonElement).disabled).toBe(false));
    fireEvent.click(screen.getByRole("button", { name: "Discard rejected item a" }));
    await waitFor(() => expect(screen.getAllByRole("button").every((b) => (b as HTMLButtonElement).disabled)).toBe(true));
    await act(async () => finish());
    expect(await screen.findByRole("heading", { name: "Sync issues (1)" })).toBeTruthy();
    expect(within(screen.getByRole("list")).getByText("two")).toBeTruthy();
  });

  it("shows the alert when an action fails and keeps the records", async () => {
    const { side } = setUp([row("a", {}, { text: "one" })]);
    side.exportRejectedSyncItem.mockRejectedValueOnce(new Error("Rejected item is not available for this account"));
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    fireEvent.click(await screen.findByRole("button", { name: "Export rejected item a" }));
    expect((await screen.findByRole("alert")).textContent).toBe("Could not complete this recovery action. Try again.");
    expect(screen.getByText("one")).toBeTruthy();
    warn.mockRestore();
  });
});
