// How a row is dragged out: as its files through the host (when the host
// drags files and the item has them), as text through the host's native
// text drag, or else with its data on the browser's own drag.
import { isOn } from "../../host/capabilities";
import type { TessaronHost, WarmDragRequest } from "../../host/contract";
import { dragFilesOf, dragHtml, textDragFormats } from "../../items/replay/replay";
import { sanitizeHtml } from "../../items/content/sanitize";
import type { Item } from "../../host/item-records";

export type DragPlan = { kind: "files" } | { kind: "text" } | { kind: "browser"; data: Record<string, string> };

/** The browser drag's data: sanitised HTML, the display text or an image address, and that address. */
export function browserDragData(item: Item): Record<string, string> {
  try {
    return textDragFormats(item, sanitizeHtml);
  } catch {
    // No text to offer: only the HTML, when there is any.
    const html = dragHtml(item, sanitizeHtml);
    return html !== "" ? { "text/html": html } : {};
  }
}

/** The assets a file drag of the item will name, for the host to bring here ahead. */
export function warmDragRequest(item: Item): WarmDragRequest {
  return { itemId: item.id, assetIds: dragFilesOf(item).map((file) => file.assetId) };
}

export function fileDragApplies(item: Item, host: Pick<TessaronHost, "capabilities" | "clipboard">): boolean {
  return isOn(host.capabilities, "fileDragOut") && !!host.clipboard?.dragFiles && dragFilesOf(item).length > 0;
}

/** How the row drags, or null when it offers nothing to drag. */
export function dragPlan(item: Item, host: Pick<TessaronHost, "capabilities" | "clipboard">): DragPlan | null {
  if (fileDragApplies(item, host)) return { kind: "files" };
  const data = browserDragData(item);
  if (isOn(host.capabilities, "nativeTextDragOut") && host.clipboard?.dragText && data["text/plain"]) return { kind: "text" };
  return Object.keys(data).length > 0 ? { kind: "browser", data } : null;
}

// A scroll region (a code block wider than the row) takes focus only so that
// the keys can scroll it: a press on it is a press on the row.
const INTERACTIVE =
  "a[href], button, input, textarea, select, label, audio, video, summary, details, iframe, " +
  '[contenteditable=""], [contenteditable="true"], [role="button"], [role="link"], [role="checkbox"], ' +
  '[role="menuitem"], [role="switch"], [role="tab"], [role="textbox"], [tabindex]:not([data-scroll-region])';

/** Whether `target` is, or lies inside, an interactive element below `row` (the row itself does not count). */
export function isInteractiveTarget(target: EventTarget | null, row: Element): boolean {
  if (!(target instanceof Element)) return false;
  const found = target.closest(INTERACTIVE);
  return found !== null && found !== row && row.contains(found);
}

const FIELD =
  'input:not([type="checkbox"], [type="radio"], [type="button"], [type="submit"], [type="reset"]), ' +
  'textarea, select, [contenteditable=""], [contenteditable="true"], [role="textbox"]';

/** Whether `target` lies in a field that takes text (where PageUp and PageDown are the field's). */
export function isFieldTarget(target: EventTarget | null): boolean {
  return target instanceof Element && target.closest(FIELD) !== null;
}
