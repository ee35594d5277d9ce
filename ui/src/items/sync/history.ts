// The ids of every live item in the local history, read page by page across
// all collections: what a reset that empties the history must also remove
// from the local asset store, since the store's reset leaves files alone.
import { nextPageRequest, type PageRequest } from "../filter";
import type { ItemsClient } from "../client";

export async function historyItemIds(client: Pick<ItemsClient, "getItemsPage">): Promise<string[]> {
  const ids: string[] = [];
  let request: PageRequest | null = { limit: 16 };
  for (let index = 0; request !== null; index += 1) {
    const page = await client.getItemsPage(request, {});
    for (const item of page.items) ids.push(item.id);
    const next = nextPageRequest(page, index);
    request = next === null ? null : { ...next, limit: 16 };
  }
  return ids;
}
