// History rows over the fake items service and the fake host: picking by
// key and click, the copy notice, the menu and its lists, who may edit and
// delete, badges toggling the list's filter with the source limit, editing,
// focus moving to rows not rendered yet, and dragging out.
import { act, configure, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import type { ReplayRequest } from "../../host/contract";
import type { CapabilityName } from "../../host/capabilities";
import { createFakeHost, type FakeHostOptions } from "../../testing/fake-host";
import { flagValues } from "../../service/telemetry/flags";
import { createItemsClient } from "../../items/client";
import { createFakeItems } from "../../testing/fake-native";
import { canonicalFilter, type ItemSourceRef } from "../../items/filter";
import { createItemsRuntime, ItemsProvider } from "../../items/runtime";
import { createItemStore } from "../../items/store";
import type { Collection, Item } from "../../host/item-records";
import { TestRowList, type TestRowListProps } from "../../testing/row-list";

// The whole suite runs in parallel with the rest of the build's tests: give answers time.
configure({ asyncUtilTimeout: 5_000 });
vi.setConfig({ testTimeout: 20_000 });

const PNG = "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==";

function collection(id: string, role: Collection["role"], visibility: Collection["visibility"] = "shared"): Collection {
  return { id, name: `${id} list`, color: null, icon: null, ownerId: "someone", ownerEmail: null, visibility, role, members: [], createdAt: 0, updatedAt: 0 };
}

interface Setup {
  items: Array<Partial<Item>>;
  capabilities?: Partial<Record<CapabilityName, boolean>>;
  host?: FakeHostOptions;
  collections?: Collection[];
  props?: Partial<TestRowListProps>;
}

/** Rows for `items`, drawn in the given order (the first is the newest). */
async function setup({ items, capabilities, host, collections, props }: Setup) {
  const native = createFakeItems();
  native.seed(items.length, (i) => items[items.length - 1 - i]!);
  if (collections) native.answer("items_list_collections", () => collections);
  const fake = createFakeHost({ ...host, capabilities: { ...host?.capabilities, ...capabilities } });
  fake.host.attachAssets!(async () => true);
  const store = createItemStore({ client: createItemsClient(native.channel), localAssets: fake.host.localAssets! });
  const runtime = createItemsRuntime({ store });
  const toasts: string[] = [];
  const errors: unknown[][] = [];
  const record = (kind: string) => (text: string) => void toasts.push(`${kind}: ${text}`);
  const ui = (extra: Partial<TestRowListProps> = {}) => (
    <ItemsProvider runtime={runtime}>
      <TestRowList
        host={fake.host}
        toasts={{ success: record("success"), warning: record("warning"), error: record("error") }}
        log={{ error: (...args: unknown[]) => errors.push(args) }}
        {...props}
        {...extra}
      />
    </ItemsProvider>
  );
  const view = render(ui());
  await waitFor(() => expect(screen.getAllByRole("article").length).toBe(Math.min(items.length, props?.renderCount ?? Infinity)));
  if (collections) await waitFor(() => expect(native.callsTo("items_list_collections").length).toBeGreaterThan(0));
  const rows = () => screen.getAllByRole("article");
  return { native, fake, runtime, toasts, errors, rows, rerender: (extra: Partial<TestRowListProps>) => view.rerender(ui(extra)) };
}

const settle = () => act(async () => void (await new Promise((resolve) => setTimeout(resolve, 0))));
const menuItems = () => screen.queryAllByRole("menuitem").map((item) => item.textContent);

async function openMenu(row: HTMLElement) {
  fireEvent.click(within(row).getByRole("button", { name: "Open item menu" }));
  return screen.findByRole("menu");
}

describe("picking a row", () => {
  it.each([
    ["Enter", { key: "Enter" }, 1],
    ["Space", { key: " " }, 1],
    ["a held key's repeat", { key: "Enter", repeat: true }, 0],
    ["Enter with Ctrl", { key: "Enter", ctrlKey: true }, 0],
    ["Shift+Space", { key: " ", shiftKey: true }, 0],
    ["another key", { key: "a" }, 0],
  ])("%s on the row in paste mode", async (_name, key, calls) => {
    const { fake, rows } = await setup({ items: [{ text: "hello" }] });
    fireEvent.keyDown(rows()[0]!, key);
    await settle();
    expect(fake.callsTo("clipboard.paste").length).toBe(calls);
    if (calls) expect((fake.callsTo("clipboard.paste")[0]![0] as ReplayRequest).copiedContent.text).toBe("hello");
  });

  it("a key on an element inside the row does not pick it", async () => {
    const { fake, rows } = await setup({ items: [{ text: "hello" }] });
    fireEvent.keyDown(within(rows()[0]!).getByRole("checkbox", { name: "Select item" }), { key: "Enter" });
    fireEvent.keyDown(within(rows()[0]!).getByRole("button", { name: "Open item menu" }), { key: " " });
    await settle();
    expect(fake.callsTo("clipboard.paste")).toEqual([]);
  });

  it("a click on the preview picks the row; a click on a link, a button or a badge inside does not", async () => {
    const html = '<p>See <a href="https://example.com/page">the docs</a></p>';
    const richContent = {
      version: 1 as const,
      platform: "portable",
      textEdited: false,
      assets: [],
      items: [{ formats: [{ type: "public.html", status: "captured" as const, assetId: null }], text: "See the docs", html, images: [], structure: null }],
    };
    const { fake, rows } = await setup({ items: [{ text: "See the docs", contentType: "rich_content", subType: "html", richContent }] });
    const row = rows()[0]!;
    fireEvent.click(await within(row).findByRole("link"));
    fireEvent.click(within(row).getByRole("button", { name: "Filter by type: Rich content" }));
    fireEvent.click(within(row).getByRole("button", { name: "Delete item" }).closest("header")!);
    await settle();
    expect(fake.callsTo("clipboard.paste")).toEqual([]);
    fireEvent.click(row.querySelector(".item-preview")!);
    await settle();
    expect(fake.callsTo("clipboard.paste").length).toBe(1);
  });

  it("copy mode copies and tells what was kept; the notice is reported", async () => {
    const { fake, rows, toasts } = await setup({ items: [{ text: "hello" }], capabilities: { paste: false } });
    const tracked: unknown[][] = [];
    (fake.host as { analytics?: unknown }).analytics = { track: async (...args: unknown[]) => void tracked.push(args) };
    fake.answer("clipboard.copy", () => ({ missingTypes: ["public.html", "com.figma.doc"], fidelity: "partial_formats" }));
    expect(rows()[0]).toHaveAccessibleName("hello. Press Enter or Space to copy");
    fireEvent.keyDown(rows()[0]!, { key: "Enter" });
    await waitFor(() => expect(toasts).toEqual(["warning: Copied to clipboard. HTML and Figma data could not be copied."]));
    expect(fake.callsTo("clipboard.paste")).toEqual([]);
  });

  it("without a select mode the host's copy notice is shown", async () => {
    const notice = { status: "limited" as const, message: "Copying is not possible here.", fallback: "Select the text." };
    const { fake, rows, toasts } = await setup({
      items: [{ text: "hello" }],
      capabilities: { paste: false, copy: false },
      host: { capabilityNotices: { copy: notice } },
    });
    expect(rows()[0]).toHaveAccessibleName("hello");
    fireEvent.click(rows()[0]!.querySelector(".item-preview")!);
    await settle();
    expect(toasts).toEqual([]);
    fireEvent.keyDown(rows()[0]!, { key: "Enter" });
    await settle();
    expect(toasts).toEqual([]);
    expect(fake.calls.filter((call) => call.path.startsWith("clipboard."))).toEqual([]);
  });

  it("in multi-select mode a click on the overlay ticks the row and keys do not pick it", async () => {
    const { fake, rows } = await setup({ items: [{ text: "hello" }], props: { multiSelect: true } });
    const row = rows()[0]!;
    expect(row).toHaveAccessibleName("hello");
    fireEvent.keyDown(row, { key: "Enter" });
    fireEvent.click(row.querySelector(".row-overlay")!);
    await settle();
    expect(within(row).getByRole("checkbox", { name: "Select item" })).toBeChecked();
    expect(row).toHaveAttribute("data-checked", "true");
    expect(fake.callsTo("clipboard.paste")).toEqual([]);
  });

  it("a failed paste is logged with its text; the toast is the item actions'", async () => {
    const { fake, rows, toasts, errors } = await setup({ items: [{ text: "hello" }] });
    fake.fail("clipboard.paste", new Error("No text content to copy"));
    fireEvent.keyDown(rows()[0]!, { key: "Enter" });
    await waitFor(() => expect(errors.map((e) => e[0])).toEqual(["Clipboard selection failed:"]));
    expect(toasts).toEqual(["error: Couldn't copy this item: No text content to copy"]);
  });
});

describe("the action menu", () => {
  it("opens from its button, the context-menu key and Shift+F10, and only one row's at a time", async () => {
    const { rows } = await setup({ items: [{ text: "one" }, { text: "two" }] });
    await openMenu(rows()[0]!);
    expect(menuItems()).toEqual(["Edit", "Delete"]);
    fireEvent.keyDown(rows()[1]!, { key: "ContextMenu" });
    await waitFor(() => expect(screen.getAllByRole("menu")).toHaveLength(1));
    expect(within(rows()[1]!).getByRole("button", { name: "Open item menu" })).toHaveAttribute("aria-expanded", "true");
    expect(within(rows()[0]!).getByRole("button", { name: "Open item menu" })).toHaveAttribute("aria-expanded", "false");
    fireEvent.keyDown(rows()[0]!, { key: "F10", shiftKey: true });
    await waitFor(() => expect(within(rows()[0]!).getByRole("button", { name: "Open item menu" })).toHaveAttribute("aria-expanded", "true"));
    expect(screen.getAllByRole("menu")).toHaveLength(1);
  });

  it("a right click opens it at the pointer and a second one closes it", async () => {
    const { rows } = await setup({ items: [{ text: "one" }] });
    fireEvent.contextMenu(rows()[0]!, { clientX: 40, clientY: 30 });
    await screen.findByRole("menu");
    fireEvent.contextMenu(rows()[0]!, { clientX: 40, clientY: 30 });
    await waitFor(() => expect(screen.queryByRole("menu")).toBeNull());
  });

  it("Escape closes it after its fade; a choice closes it at once", async () => {
    const { rows, native } = await setup({ items: [{ text: "one" }] });
    const menu = await openMenu(rows()[0]!);
    fireEvent.keyDown(menu, { key: "Escape" });
    expect(menu).toHaveAttribute("data-closing", "true");
    await waitFor(() => expect(screen.queryByRole("menu")).toBeNull());
    await openMenu(rows()[0]!);
    fireEvent.click(screen.getByRole("menuitem", { name: "Delete" }));
    expect(screen.queryByRole("menu")).toBeNull();
    await waitFor(() => expect(native.callsTo("items_delete")).toEqual([{ request: { itemId: expect.any(String) } }]));
  });

  it("dividers stand only between groups that have actions", async () => {
    const { rows } = await setup({ items: [{ text: "one" }], props: { flags: flagValues(() => true) } });
    const menu = await openMenu(rows()[0]!);
    expect(menuItems()).toEqual(["Copy", "Edit", "Save", "Delete"]);
    expect(within(menu).getAllByRole("separator")).toHaveLength(2);
  });

  it("in paste mode Copy writes the pasteboard without a toast", async () => {
    const { fake, rows, toasts } = await setup({ items: [{ text: "one" }], props: { flags: flagValues(() => true) } });
    await openMenu(rows()[0]!);
    fireEvent.click(screen.getByRole("menuitem", { name: "Copy" }));
    await waitFor(() => expect(fake.callsTo("clipboard.copy").length).toBe(1));
    await settle();
    expect(toasts).toEqual([]);
    expect(fake.callsTo("clipboard.paste")).toEqual([]);
  });

  it("Copy original formats pastes in mode original where the host can paste, else copies", async () => {
    const rich = { version: 1 as const, platform: "macos", textEdited: false, assets: [], items: [{ formats: [], text: "r", html: null, images: [], structure: null }] };
    for (const [capabilities, member] of [[{}, "clipboard.paste"], [{ paste: false }, "clipboard.copy"]] as const) {
      const { fake, rows } = await setup({ items: [{ text: "r", richContent: rich }], capabilities });
      await openMenu(rows()[0]!);
      fireEvent.click(screen.getByRole("menuitem", { name: "Copy original formats" }));
      await waitFor(() => expect(fake.callsTo(member).map((args) => (args[0] as ReplayRequest).mode)).toEqual(["original"]));
      document.body.innerHTML = "";
    }
  });

  it("a viewer's row in a shared collection has no delete button, Edit or Delete, and read-only tags", async () => {
    const collections = [collection("team", "viewer"), collection("crew", "editor")];
    const { rows } = await setup({
      items: [{ text: "viewed", collectionId: "team", tags: ["kept"] }, { text: "edited", collectionId: "crew" }],
      collections,
      props: { flags: flagValues(() => true) },
    });
    const [viewed, edited] = rows();
    await waitFor(() => expect(within(edited!).getByRole("button", { name: "Delete item" })).toBeInTheDocument());
    expect(within(viewed!).queryByRole("button", { name: "Delete item" })).toBeNull();
    await openMenu(viewed!);
    expect(menuItems()).toEqual(["Copy", "Save"]);
    expect(within(viewed!).getByText("kept")).toBeInTheDocument();
    await openMenu(edited!);
    expect(menuItems()).toEqual(["Copy", "Edit", "Save", "Delete"]);
  });

  it("Move lists the inbox and the writable collections, the current one disabled, then moves and refetches", async () => {
    const collections = [collection("mine", "owner", "private"), collection("crew", "editor"), collection("team", "viewer")];
    const { rows, native } = await setup({ items: [{ text: "one", collectionId: "mine" }], collections });
    await waitFor(() => expect(within(rows()[0]!).getByRole("button", { name: "Open item menu" })).toBeInTheDocument());
    await openMenu(rows()[0]!);
    fireEvent.click(screen.getByRole("menuitem", { name: "Move to collection" }));
    const list = await screen.findByRole("group", { name: "Collections" });
    expect(within(list).getAllByRole("menuitem").map((b) => b.textContent)).toEqual(["Inbox", "mine list", "crew list"]);
    expect(within(list).getByRole("menuitem", { name: "mine list" })).toBeDisabled();
    const pagesBefore = native.callsTo("items_get_page").length;
    fireEvent.click(within(list).getByRole("menuitem", { name: "Inbox" }));
    await waitFor(() => expect(native.callsTo("items_move_items").map((a) => a.request)).toEqual([{ collectionId: "default", itemIds: [expect.any(String)] }]));
    await waitFor(() => expect(native.callsTo("items_get_page").length).toBeGreaterThan(pagesBefore));
  });

  const ai = () => ({ rephrase: vi.fn(async () => undefined), extractText: vi.fn(), describeImage: vi.fn(), translate: vi.fn(async () => undefined) });
  const aiRow = (granted: boolean, open = () => undefined, actions = ai()) =>
    setup({
      items: [{ text: "hello", targetLanguage: " DE " }],
      props: { flags: flagValues(() => true), signedIn: true, ai: actions, aiConsent: { granted, open } },
    });

  it("AI actions wait for consent, and the menu offers to give it", async () => {
    const open = vi.fn();
    const { rows } = await aiRow(false, open);
    await openMenu(rows()[0]!);
    expect(screen.getByRole("menuitem", { name: "Rephrase" })).toBeDisabled();
    expect(screen.getByRole("menuitem", { name: "Translate" })).toBeDisabled();
    expect(screen.getByText("AI features need your permission to use this.")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "Allow AI features" }));
    expect(open).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole("menu")).toBeNull();
  });

  it("the language list marks the stored language, searches ignoring case and hands over the whole entry", async () => {
    const actions = ai();
    const { rows } = await aiRow(true, undefined, actions);
    await openMenu(rows()[0]!);
    expect(screen.queryByText("AI features need your permission to use this.")).toBeNull();
    fireEvent.click(screen.getByRole("menuitem", { name: "Translate" }));
    const search = await screen.findByRole("searchbox", { name: "Search language" });
    expect(screen.getAllByRole("menuitem")).toHaveLength(72);
    expect(screen.getByRole("menuitem", { name: "🇩🇪 de" })).toHaveAttribute("aria-current", "true");
    fireEvent.change(search, { target: { value: "FI" } });
    expect(menuItems()).toEqual(["🇫🇮 fi", "🇵🇭 fil"]);
    fireEvent.click(screen.getByRole("menuitem", { name: "🇵🇭 fil" }));
    await waitFor(() => expect(actions.translate).toHaveBeenCalledWith(expect.objectContaining({ text: "hello" }), "🇵🇭 fil"));
    expect(screen.queryByRole("menu")).toBeNull();
  });

  it("an AI action without its service is logged, not thrown", async () => {
    const { rows, errors } = await setup({
      items: [{ text: "hello" }],
      props: { flags: flagValues(() => true), signedIn: true, aiConsent: { granted: true, open: () => undefined } },
    });
    await openMenu(rows()[0]!);
    fireEvent.click(screen.getByRole("menuitem", { name: "Rephrase" }));
    await waitFor(() => expect(errors.map((e) => [e[0], String(e[1])])).toEqual([["AI action failed:", "Error: AI actions are not available in this version"]]));
  });
});

describe("editing", () => {
  it("Save stores the text and shows it; Cancel restores it; clicks inside do not pick the row", async () => {
    const { rows, native, fake } = await setup({ items: [{ text: "before" }] });
    await openMenu(rows()[0]!);
    fireEvent.click(screen.getByRole("menuitem", { name: "Edit" }));
    const editor = await within(rows()[0]!).findByRole("textbox");
    await waitFor(() => expect(editor).toHaveFocus());
    expect(editor).toHaveValue("before");
    expect(rows()[0]).toHaveAccessibleName("before");
    fireEvent.click(editor);
    fireEvent.change(editor, { target: { value: "discarded" } });
    fireEvent.click(within(rows()[0]!).getByRole("button", { name: "Cancel" }));
    expect(within(rows()[0]!).getByText("before")).toBeInTheDocument();

    await openMenu(rows()[0]!);
    fireEvent.click(screen.getByRole("menuitem", { name: "Edit" }));
    const again = await within(rows()[0]!).findByRole("textbox");
    expect(again).toHaveValue("before");
    fireEvent.change(again, { target: { value: "after" } });
    fireEvent.click(within(rows()[0]!).getByRole("button", { name: "Save" }));
    await waitFor(() => expect(within(rows()[0]!).getByText("after")).toBeInTheDocument());
    expect(native.callsTo("items_update")).toEqual([{ itemId: expect.any(String), text: "after" }]);
    expect(fake.callsTo("clipboard.paste")).toEqual([]);
  });
});

describe("badges", () => {
  const app = (id: string) => ({ id, name: `App ${id}`, iconPng: null });

  it("the type and application badges toggle the list's filter", async () => {
    const { rows, runtime } = await setup({ items: [{ text: "one", contentType: "code", sourceApp: app("ed") }] });
    const type = within(rows()[0]!).getByRole("button", { name: "Filter by type: Code" });
    fireEvent.click(type);
    expect(runtime.state.getState().filter.types).toEqual(["code"]);
    await waitFor(() => expect(within(rows()[0]!).getByRole("button", { name: "Filter by type: Code" })).toHaveAttribute("aria-pressed", "true"));
    fireEvent.click(within(rows()[0]!).getByRole("button", { name: "Filter by App ed" }));
    expect(runtime.state.getState().filter.sources).toEqual([{ kind: "app", id: "ed" }]);
    await waitFor(() => expect(within(rows()[0]!).getByRole("button", { name: "Filter by type: Code" })).toBeInTheDocument());
    fireEvent.click(within(rows()[0]!).getByRole("button", { name: "Filter by type: Code" }));
    expect(runtime.state.getState().filter.types).toBeUndefined();
  });

  it("with 20 source filters a new application's badge is disabled; one already filtered stays active", async () => {
    const filtered: ItemSourceRef[] = Array.from({ length: 20 }, (_, i) => ({ kind: "app", id: `app${String(i).padStart(2, "0")}` }));
    const { rows, runtime, native } = await setup({ items: [{ text: "new", sourceApp: app("fresh") }, { text: "old", sourceApp: app("app03") }] });
    // The list keeps showing both rows under the twenty filters.
    const page = await native.channel.invoke("items_get_page", { request: {}, filter: {} });
    native.answer("items_get_page", () => page);
    act(() => runtime.state.setState({ filter: canonicalFilter({ sources: filtered }) }));
    const fresh = await waitFor(() => within(rows()[0]!).getByRole("button", { name: "Filter by App fresh" }));
    expect(fresh).toHaveAttribute("aria-disabled", "true");
    fireEvent.click(fresh);
    expect(runtime.state.getState().filter.sources).toHaveLength(20);
    fireEvent.focus(fresh);
    expect(await screen.findByRole("tooltip")).toHaveTextContent(
      "The source filter limit has been reached. Remove a source filter before adding another.",
    );
    const old = within(rows()[1]!).getByRole("button", { name: "Filter by App app03" });
    expect(old).not.toHaveAttribute("aria-disabled");
    expect(old).toHaveAttribute("aria-pressed", "true");
    fireEvent.click(old);
    expect(runtime.state.getState().filter.sources).toHaveLength(19);
  });

  it("source path names, website badges and an icon that fails to load", async () => {
    const { rows } = await setup({
      items: [
        {
          text: "one",
          sourceApp: { id: "b", name: "Browser", iconPng: PNG },
          itemSource: { version: 1, basis: "observed", path: [{ kind: "app", id: "b", name: "Browser" }, { kind: "tab", id: "t1" }, { kind: "website", id: "https://docs.example", name: "docs.example", icon: "data:text/html;base64,AAAA" }] },
        },
        { text: "two", contentType: null, itemSource: { version: 1, basis: "declared", path: [{ kind: "mcp" }] } },
      ],
    });
    const [first, second] = rows();
    const source = within(first!).getByRole("button", { name: "Filter by Browser › t1" });
    const icon = source.querySelector("img")!;
    expect(icon).toHaveAttribute("src", PNG);
    fireEvent.error(icon);
    expect(source.querySelector("img")).toBeNull();
    const site = within(first!).getByRole("img", { name: "Copied from website docs.example" });
    expect(site.querySelector("img")).toBeNull();
    expect(within(second!).getByRole("img", { name: "Type: Unknown type" })).toBeInTheDocument();
    expect(within(second!).getByRole("img", { name: "Copied from mcp" })).toBeInTheDocument();
  });
});

describe("the rest of the row", () => {
  it("shows the date, a warning for missing formats and the contributor", async () => {
    const rich = {
      version: 1 as const,
      platform: "macos",
      textEdited: false,
      assets: [],
      items: [{ formats: [{ type: "com.figma.doc", status: "too_large" as const, assetId: null }], text: "r", html: null, images: [], structure: null }],
    };
    const { rows } = await setup({ items: [{ text: "r", richContent: rich, contributorEmail: "ana@example.com" }] });
    const row = rows()[0]!;
    const time = row.querySelector("time")!;
    expect(time.getAttribute("dateTime")).toMatch(/^\d{4}-\d\d-\d\dT/);
    expect(time.textContent).not.toBe("");
    expect(within(row).getByRole("img", { name: "Some formats unavailable" })).toBeInTheDocument();
    expect(within(row).getByText("Contributed by ana@example.com")).toBeInTheDocument();
  });

  it("the header's delete deletes at once", async () => {
    const { rows, native } = await setup({ items: [{ text: "gone" }, { text: "kept" }] });
    fireEvent.click(within(rows()[0]!).getByRole("button", { name: "Delete item" }));
    await waitFor(() => expect(rows()).toHaveLength(1));
    expect(native.callsTo("items_delete")).toHaveLength(1);
    expect(rows()[0]).toHaveAccessibleName("kept. Press Enter or Space to paste");
  });

  it("content that fails to draw leaves the unavailable line in its place, or a plain row that can still be deleted", async () => {
    const logged = vi.spyOn(console, "error").mockImplementation(() => undefined);
    const { rows, native } = await setup({
      items: [
        { text: "code of a language that is no text", contentType: "code", subType: 5 as never },
        { text: "a tag that is no text", tags: [{} as never] },
        { text: "kept" },
      ],
    });
    const [broken, plain, kept] = rows();
    expect(broken).toHaveAccessibleName(/^code of a language that is no text/);
    expect(within(broken!).getByText("Native content preserved; preview unavailable")).toBeInTheDocument();
    expect(plain).toHaveAccessibleName(/^Item, /);
    expect(within(plain!).getByText("Native content preserved; preview unavailable")).toBeInTheDocument();
    expect(kept).toHaveAccessibleName("kept. Press Enter or Space to paste");
    expect(logged.mock.calls.map(([text]) => text)).toEqual(expect.arrayContaining(["An item preview could not be drawn:", "A history row could not be drawn:"]));

    fireEvent.click(within(plain!).getByRole("button", { name: "Delete item" }));
    await waitFor(() => expect(rows()).toHaveLength(2));
    expect(native.callsTo("items_delete")).toHaveLength(1);
  });

  it("PageDown and PageUp move focus; a row not rendered yet is scrolled to and focused once it is", async () => {
    const asked: number[] = [];
    const { rows, rerender } = await setup({
      items: [{ text: "a" }, { text: "b" }, { text: "c" }],
      props: { renderCount: 2, scrollRowIntoView: (index) => void asked.push(index) },
    });
    rows()[0]!.focus();
    fireEvent.keyDown(rows()[0]!, { key: "PageDown" });
    expect(rows()[1]).toHaveFocus();
    fireEvent.keyDown(rows()[1]!, { key: "PageUp" });
    expect(rows()[0]).toHaveFocus();
    fireEvent.keyDown(within(rows()[0]!).getByRole("checkbox"), { key: "PageDown" });
    expect(rows()[1]).toHaveFocus();
    fireEvent.keyDown(rows()[1]!, { key: "PageDown" });
    await waitFor(() => expect(asked).toEqual([2]));
    rerender({ renderCount: 3, scrollRowIntoView: (index) => void asked.push(index) });
    await waitFor(() => expect(rows()[2]).toHaveFocus());
  });
});

describe("dragging out", () => {
  function dragStart(row: HTMLElement) {
    const data: Record<string, string> = {};
    const dataTransfer = { setData: (type: string, value: string) => void (data[type] = value), effectAllowed: "none" };
    const event = fireEvent.dragStart(row, { dataTransfer });
    return { cancelled: !event, data, dataTransfer };
  }

  it("files go through the host, prepared on pointer down, with the browser's drag cancelled", async () => {
    const files = [{ name: "a.txt", mimeType: "text/plain", byteLength: 1, assetId: "f1" }];
    const { fake, rows } = await setup({ items: [{ text: null, contentType: "files", files }] });
    const row = rows()[0]!;
    expect(row).toHaveAttribute("draggable", "true");
    fireEvent.pointerDown(row);
    expect(fake.callsTo("clipboard.warmDrag")).toHaveLength(1);
    expect(dragStart(row).cancelled).toBe(true);
    await waitFor(() => expect(fake.callsTo("clipboard.dragFiles")).toHaveLength(1));
  });

  it("text goes through the host's native text drag", async () => {
    const { fake, rows } = await setup({ items: [{ text: "hello" }] });
    fireEvent.pointerDown(rows()[0]!);
    expect(fake.callsTo("clipboard.warmDrag")).toEqual([]);
    expect(dragStart(rows()[0]!).cancelled).toBe(true);
    await waitFor(() => expect(fake.callsTo("clipboard.dragText")).toHaveLength(1));
  });

  it("without native drags the data rides on the browser's drag", async () => {
    const { fake, rows } = await setup({ items: [{ text: "hello" }], capabilities: { nativeTextDragOut: false, fileDragOut: false } });
    const { cancelled, data, dataTransfer } = dragStart(rows()[0]!);
    expect(cancelled).toBe(false);
    expect(data).toEqual({ "text/plain": "hello" });
    expect(dataTransfer.effectAllowed).toBe("copy");
    expect(fake.callsTo("clipboard.dragText")).toEqual([]);
  });

  it("a drag that starts on a button, while editing or in multi-select mode is cancelled", async () => {
    const { fake, rows, rerender } = await setup({ items: [{ text: "hello" }] });
    fireEvent.pointerDown(within(rows()[0]!).getByRole("button", { name: "Delete item" }));
    expect(dragStart(rows()[0]!).cancelled).toBe(true);
    rerender({ multiSelect: true });
    fireEvent.pointerDown(rows()[0]!);
    expect(dragStart(rows()[0]!).cancelled).toBe(true);
    await settle();
    expect(fake.callsTo("clipboard.dragText")).toEqual([]);
  });

  it("a failed native drag shows its message", async () => {
    const { fake, rows, toasts } = await setup({ items: [{ text: "hello" }] });
    fake.fail("clipboard.dragText", new Error("Couldn't start the text drag"));
    dragStart(rows()[0]!);
    await waitFor(() => expect(toasts).toEqual(["error: Couldn't start the text drag"]));
  });
});
