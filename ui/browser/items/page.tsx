// The history list page of the items benchmark: the item list over the fake
// native items (answers copied as over the bridge) with as many stored items
// as the page is asked for, drawn as plain rows (window.itemsPage).
import "../../src/shared/styles";
import { nanoid } from "nanoid";
import { useEffect } from "react";
import { createRoot } from "react-dom/client";
import { createFakeHost } from "../../src/testing/fake-host";
import { createItemsClient } from "../../src/items/client";
import { createFakeItems } from "../../src/testing/fake-native";
import { useItemList, type ItemList } from "../../src/items/item-list";
import { createItemsRuntime, ItemsProvider } from "../../src/items/runtime";
import { createItemStore } from "../../src/items/store";

export interface ItemsPage {
  /** Stores `count` items and draws the list's first page. */
  open(count: number): Promise<void>;
  /** Another process stores an item and announces it; answers the milliseconds until the first row shows it. */
  timeNotice(): Promise<{ total: number; afterQuiet: number }>;
  /** Loads pages until `pages` are loaded. */
  loadPages(pages: number): Promise<number>;
}

declare global {
  interface Window {
    itemsPage?: ItemsPage;
  }
}

const text = (i: number) => `Copied text number ${i}: ${"lorem ipsum dolor sit amet ".repeat(1 + (i % 8))}`.trim();
const element = document.getElementById("root")!;
const nextFrame = () => new Promise<void>((resolve) => requestAnimationFrame(() => resolve()));
let list: ItemList | null = null;
let firstRead = 0;

function Rows() {
  const current = useItemList();
  useEffect(() => {
    list = current;
  });
  return (
    <ol>
      {current.items.map((item) => (
        <li key={item.id} data-id={item.id}>
          {item.text}
        </li>
      ))}
    </ol>
  );
}

async function until(check: () => boolean) {
  while (!check()) await nextFrame();
}

const native = createFakeItems({ copyAnswers: true });
const client = createItemsClient(native.channel);
const store = createItemStore({ client, localAssets: createFakeHost().host.localAssets! });
const read = store.getItemsPage;
store.getItemsPage = (request, filter) => {
  if (firstRead === 0) firstRead = performance.now();
  return read(request, filter);
};

window.itemsPage = {
  async open(count) {
    native.seed(count, (i) => ({ text: text(i) }));
    const runtime = createItemsRuntime({ store });
    createRoot(element).render(
      <ItemsProvider runtime={runtime}>
        <Rows />
      </ItemsProvider>,
    );
    await until(() => element.querySelectorAll("li").length > 0);
  },
  async timeNotice() {
    const id = nanoid();
    firstRead = 0;
    const started = performance.now();
    await client.createItem({ id, source: "manual", text: "a new copy" });
    await until(() => element.querySelector("li")?.getAttribute("data-id") === id);
    await nextFrame();
    const done = performance.now();
    return { total: done - started, afterQuiet: done - firstRead };
  },
  async loadPages(pages) {
    const rows = () => element.querySelectorAll("li").length;
    while (rows() < pages * 16) {
      const before = rows();
      list!.loadMoreItems();
      await until(() => rows() > before);
    }
    return rows();
  },
};
