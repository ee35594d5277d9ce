// The manual-item dialog over the data layer and the fake native items: the
// focused six-row field, Create disabled while blank or busy, the stored
// item's fields by the item-type rule, the classification step only for an
// untyped item where enrichment is available (its failures and the refresh's
// only logged), and the alert of a failed creation.
import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { useItemList, type ItemList } from "../../items/item-list";
import { fakeRuntime } from "../../testing/fake-runtime";
import { INITIAL_VIEW_STATE, setDialogOpen, useViewState } from "../../app/dialog-flags";
import { ManualItemDialog, type ManualClassification, type ManualItemDialogProps } from "./ManualItemDialog";

beforeEach(() => useViewState.setState({ ...INITIAL_VIEW_STATE }));

function setup(props: Partial<ManualItemDialogProps> = {}) {
  const parts = fakeRuntime();
  parts.native.seed(1, () => ({ text: "older copy" }));
  const errors: unknown[][] = [];
  let list: ItemList | null = null;
  function Page() {
    list = useItemList();
    return <ManualItemDialog list={list} log={{ error: (...args: unknown[]) => errors.push(args) }} {...props} />;
  }
  render(<Page />, { wrapper: parts.wrapper });
  act(() => setDialogOpen("manualItemCreation", true));
  return { ...parts, errors, list: () => list! };
}

const field = () => screen.getByLabelText("Text") as HTMLTextAreaElement;
const create = () => screen.getByRole("button", { name: "Create" });
const type = (text: string) => fireEvent.change(field(), { target: { value: text } });
const isOpen = () => useViewState.getState().manualItemCreation;

describe("the manual-item dialog's form", () => {
  it("opens with its required six-row field focused", () => {
    setup();
    expect(screen.getByRole("dialog", { name: "Create an item" })).toBeVisible();
    expect(field()).toHaveFocus();
    expect(field()).toBeRequired();
    expect(field().rows).toBe(6);
  });

  it("offers Create only for text that is not blank, and not while the item is being created", async () => {
    const { native } = setup();
    expect(create()).toBeDisabled();
    type("  \n\t ");
    expect(create()).toBeDisabled();
    type(" note ");
    expect(create()).toBeEnabled();
    const release = native.hold("items_create");
    fireEvent.click(create());
    await waitFor(() => expect(create()).toBeDisabled());
    // A second submit (Enter in a form) while busy creates nothing more.
    fireEvent.submit(field().form!);
    release();
    await waitFor(() => expect(isOpen()).toBe(false));
    expect(native.callsTo("items_create")).toHaveLength(1);
  });
});

describe("creating the item", () => {
  it.each([
    ["plain words", "Buy milk", null, null],
    ["a web link", "  https://example.com/a?b=1 ", "link", null],
    ["a fenced block", "```ts\nconst a = 1;\n```", "code", "ts"],
    ["a JSON document", '{"a": [1, 2]}', "code", null],
  ])("%s: stored as typed, with the type the rule found", async (_name, text, contentType, subType) => {
    const { native, list } = setup();
    type(text);
    fireEvent.click(create());
    await waitFor(() => expect(isOpen()).toBe(false));
    const [{ item }] = native.callsTo("items_create") as [{ item: Record<string, unknown> }];
    expect(item).toEqual({ id: expect.stringMatching(/^[A-Za-z0-9_-]{21}$/), source: "manual", text, contentType, subType });
    await waitFor(() => expect(list().items.map((i) => i.id)).toContain(item.id));
    // The text is gone when the dialog opens again.
    act(() => setDialogOpen("manualItemCreation", true));
    expect(field().value).toBe("");
  });

  it("a failed creation keeps the dialog and its text, with the alert", async () => {
    const { native } = setup();
    native.fail("items_create", { status: 400, message: "Invalid item" });
    type("my note");
    fireEvent.click(create());
    expect(await screen.findByRole("alert")).toHaveTextContent("Could not create the item. Please try again.");
    expect(isOpen()).toBe(true);
    expect(field().value).toBe("my note");
    expect(create()).toBeEnabled();
  });

  it("a failed refresh afterwards is only logged", async () => {
    const { native, errors, list } = setup();
    await waitFor(() => expect(list().items).toHaveLength(1));
    type("my note");
    native.fail("items_get_page", { status: null, message: "store is busy" });
    fireEvent.click(create());
    await waitFor(() => expect(isOpen()).toBe(false));
    expect(errors.map(([context]) => context)).toEqual(["Failed to refresh the items:"]);
    expect(screen.queryByRole("alert")).toBeNull();
  });
});

describe("classification of an item no rule could type", () => {
  function classification(options: { available?: boolean; status?: string[]; classify?: () => Promise<void> } = {}) {
    const steps: string[] = [];
    const statuses = [...(options.status ?? ["idle", "idle"])];
    const seam: ManualClassification = {
      available: () => options.available ?? true,
      syncNow: vi.fn(async () => void steps.push("sync")),
      state: () => ({ status: statuses.shift() ?? "idle", lastSyncAt: 1, lastError: null }),
      classify: vi.fn(async (id: string) => {
        steps.push(`classify ${id}`);
        await options.classify?.();
      }),
    };
    return { seam, steps };
  }

  it.each<[string, string, Parameters<typeof classification>[0], string[]]>([
    ["an untyped item", "Buy milk", {}, ["sync", "classify item-1", "sync"]],
    ["an untyped item whose engine is busy after the first sync", "Buy milk", { status: ["syncing"] }, ["sync"]],
    ["an untyped item whose engine is busy after classifying", "Buy milk", { status: ["idle", "syncing"] }, ["sync", "classify item-1"]],
    ["a typed item", "https://example.com", {}, []],
    ["enrichment unavailable", "Buy milk", { available: false }, []],
  ])("%s", async (_name, text, options, expected) => {
    const { seam, steps } = classification(options);
    setup({ classification: seam, newId: () => "item-1" });
    type(text);
    fireEvent.click(create());
    await waitFor(() => expect(isOpen()).toBe(false));
    expect(steps).toEqual(expected);
  });

  it("a failed classification is logged and the dialog still closes", async () => {
    const { seam } = classification({ classify: () => Promise.reject(new Error("service down")) });
    const { errors } = setup({ classification: seam, newId: () => "item-1" });
    type("Buy milk");
    fireEvent.click(create());
    await waitFor(() => expect(isOpen()).toBe(false));
    expect(errors).toEqual([["Failed to classify the item:", new Error("service down")]]);
  });
});
