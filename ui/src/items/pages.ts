// The loaded pages of a list and the two ways a change notice reaches them:
// applied locally (a delete removes the items and lowers the totals, a touch
// of an item not loaded costs nothing) or by a partial re-read that reads
// only the pages that need it, each page's request recomputed from the
// fresh page before it.
import type { ItemsChange } from "./changes";
import { differsFromScope, nextPageRequest, type FilterInput, type PageRequest } from "./filter";
import type { Revalidate } from "./refresh";
import type { ItemsPage } from "../host/item-records";

/** Loaded pages with the request each was read with (the shape of an infinite query's data). */
export interface LoadedPages<P extends ItemsPage = ItemsPage> {
  pages: P[];
  pageParams: PageRequest[];
}

export interface AppliedChange<P extends ItemsPage> extends Pick<Revalidate, "revalidate"> {
  /** The pages after the change, when it changed them. */
  pages: LoadedPages<P> | null;
  ids: string[];
}

function holdsAny(page: ItemsPage, ids: ReadonlySet<string>): boolean {
  return page.items.some((item) => ids.has(item.id));
}

/** Removes the given items from every page, lowering numeric totals by how many were loaded. */
export function dropItems<P extends ItemsPage>(loaded: LoadedPages<P>, ids: ReadonlySet<string>): { pages: LoadedPages<P>; removed: number } {
  let removed = 0;
  for (const page of loaded.pages) for (const item of page.items) if (ids.has(item.id)) removed++;
  if (removed === 0) return { pages: loaded, removed };
  const pages = loaded.pages.map((page) => ({
    ...page,
    items: page.items.filter((item) => !ids.has(item.id)),
    totalCount: typeof page.totalCount === "number" ? Math.max(0, page.totalCount - removed) : page.totalCount,
  }));
  return { pages: { pages, pageParams: loaded.pageParams }, removed };
}

/**
 * What a notice means for the loaded pages. Upserts and resets re-read
 * everything, and so does any notice while the filter narrows its scope (an
 * item may have started or stopped matching); otherwise touches re-read only
 * pages that hold a touched item and deletes are applied without a read.
 */
export function applyChangeToPages<P extends ItemsPage>(
  loaded: LoadedPages<P> | undefined,
  change: ItemsChange | null | undefined,
  filter: FilterInput,
): AppliedChange<P> {
  const all: AppliedChange<P> = { revalidate: "all", pages: null, ids: [] };
  if (!change || change.kind === "upsert" || change.kind === "reset" || differsFromScope(filter)) return all;
  const ids = new Set(change.itemIds);
  const pages = loaded?.pages ?? [];
  if (change.kind === "touch") {
    return pages.some((page) => holdsAny(page, ids))
      ? { revalidate: "pagesWith", pages: null, ids: change.itemIds }
      : { revalidate: "none", pages: null, ids: [] };
  }
  if (!loaded) return { revalidate: "none", pages: null, ids: [] };
  const dropped = dropItems(loaded, ids);
  return { revalidate: "none", pages: dropped.removed > 0 ? dropped.pages : null, ids: [] };
}

const requestKey = (request: PageRequest) => JSON.stringify(request);

/** Which cached pages a re-read must read again, beside those whose request changed. */
export type PageNeed<P extends ItemsPage> = (cached: P, position: number) => boolean;

/** The pages of a refresh: every one when `all`, else those holding one of `ids`. */
export function pagesWith<P extends ItemsPage>(scope: { all: boolean; ids: ReadonlySet<string> }): PageNeed<P> {
  return (cached) => scope.all || holdsAny(cached, scope.ids);
}

/**
 * Walks the loaded positions in order, recomputing each position's request
 * from the fresh page before it, and reads a page again when `needs` says
 * so or when its request has no cached page; the other pages stay as they
 * are. A position whose request no longer exists (the list got shorter)
 * ends the walk.
 */
export async function rereadPages<P extends ItemsPage>(
  loaded: LoadedPages<P>,
  needs: PageNeed<P>,
  read: (request: PageRequest) => Promise<P>,
): Promise<LoadedPages<P>> {
  const cached = new Map<string, P>();
  loaded.pages.forEach((page, at) => cached.set(requestKey(loaded.pageParams[at] ?? {}), page));
  const pages: P[] = [];
  const pageParams: PageRequest[] = [];
  let request: PageRequest | null = {};
  for (let at = 0; at < loaded.pages.length && request !== null; at++) {
    const old = cached.get(requestKey(request));
    const page: P = old === undefined || needs(old, at) ? await read(request) : old;
    pages.push(page);
    pageParams.push(request);
    request = nextPageRequest(page, at);
  }
  return { pages, pageParams };
}
