// The rows' environment as the history page assembles it: the page draws
// again with every page of items it loads, handing the list's and the
// collections' operations over as new functions each time. The rows read one
// environment object, and a new one draws every row again, so it stays the
// same through such renders and changes only with what the rows show; its
// operations reach the latest functions.
import { render } from "@testing-library/react";
import type { ReactNode } from "react";
import { describe, expect, it, vi } from "vitest";
import type { Collection } from "../../host/item-records";
import { HistoryRowEnvironment, type HistoryRowsProps } from "./application-environment";
import { useRowEnvironment, type RowEnvironment } from "./environment";

vi.mock("../../account/account-context", () => ({
  useAccount: () => ({ signedIn: false }),
  useAiConsent: () => ({ granted: false }),
}));

const application = {
  host: { kind: "desktop", clipboard: {} },
  assets: { readAsset: async () => null },
  service: { post: async () => null },
} as unknown as HistoryRowsProps["application"];

const listOf = (name: string) => ({
  editItem: vi.fn(async () => undefined),
  deleteItem: vi.fn(async () => 0),
  refetchItems: vi.fn(async () => undefined),
  patchLoadedItem: vi.fn(),
  name,
});

const collectionsOf = (list: Collection[]) => ({ supported: true, collections: list, move: vi.fn(async () => undefined) });

describe("the rows' environment", () => {
  it("stays the same object while the page hands over new operations, which it then calls", () => {
    const seen: RowEnvironment[] = [];
    function Probe() {
      seen.push(useRowEnvironment());
      return null;
    }
    // One element throughout: it draws again only when the environment changes.
    const probe = <Probe />;
    const scroll = () => undefined;
    const shown: Collection[] = [];
    const page = (list: ReturnType<typeof listOf>, collections: ReturnType<typeof collectionsOf>, children: ReactNode = probe) => (
      <HistoryRowEnvironment application={application} list={list} collections={collections} scrollRowIntoView={scroll} runner={null}>
        {children}
      </HistoryRowEnvironment>
    );
    const first = listOf("first");
    const { rerender } = render(page(first, collectionsOf(shown)));
    const latest = listOf("latest");
    const latestCollections = collectionsOf(shown);
    rerender(page(latest, latestCollections));
    rerender(page(latest, latestCollections));
    expect(seen).toHaveLength(1);

    const env = seen[0]!;
    void env.list.editItem({ itemId: "a", text: "b" });
    void env.list.deleteItem({ ids: ["a"] } as never);
    void env.list.refetchItems();
    env.list.patchLoadedItem?.("a", (item) => item);
    void env.collections.move("a", "c");
    for (const operation of ["editItem", "deleteItem", "refetchItems", "patchLoadedItem"] as const) {
      expect(first[operation]).not.toHaveBeenCalled();
      expect(latest[operation]).toHaveBeenCalledTimes(1);
    }
    expect(latestCollections.move).toHaveBeenCalledWith("a", "c");

    // New collections are something the rows show: a new environment.
    const collection = { id: "c", name: "Work", role: "owner" } as Collection;
    rerender(page(latest, collectionsOf([collection])));
    expect(seen).toHaveLength(2);
    expect(seen[1]!.collections.list).toEqual([collection]);
  });
});
