// A press outside an open popover or menu closes it and does nothing else:
// the rest of that press (its pointer down on the element under it, the
// mouse down and the focus it would move, its click, its context menu, a
// drag it would start) never reaches what lies under the pointer. Popovers
// and menus call this when their dismissal closes them for such a press.

const SWALLOWED = ["mousedown", "mouseup", "click", "auxclick", "dblclick", "contextmenu", "dragstart"] as const;

let ending: (() => void) | null = null;

function swallow(event: Event) {
  event.preventDefault();
  event.stopImmediatePropagation();
}

/** The reason the floating elements give for a close by a press outside them. */
const OUTSIDE_PRESS = "outside-press";

/**
 * When `reason` is a press outside, takes the rest of the press that `event`
 * (its pointer down) began away from the page, up to the events its release
 * sends.
 */
export function endClosingPress(event: Event | undefined, reason: string | undefined): void {
  if (reason !== OUTSIDE_PRESS || !event || !event.type.startsWith("pointer") && event.type !== "mousedown") return;
  ending?.();
  const view = (event.target instanceof Node ? event.target.ownerDocument?.defaultView : null) ?? window;
  event.preventDefault();
  event.stopPropagation();
  for (const type of SWALLOWED) view.addEventListener(type, swallow, true);
  // The release's click and context menu are sent in the same task as the
  // release itself, so the next task ends the press. A key or a new press
  // ends it too.
  let timer: ReturnType<typeof setTimeout> | undefined;
  const released = () => {
    timer ??= setTimeout(end, 0);
  };
  const end = () => {
    if (timer !== undefined) clearTimeout(timer);
    for (const type of SWALLOWED) view.removeEventListener(type, swallow, true);
    view.removeEventListener("pointerup", released, true);
    view.removeEventListener("pointercancel", released, true);
    view.removeEventListener("pointerdown", end, true);
    view.removeEventListener("keydown", end, true);
    if (ending === end) ending = null;
  };
  view.addEventListener("pointerup", released, true);
  view.addEventListener("pointercancel", released, true);
  view.addEventListener("keydown", end, true);
  // Listened for once this press's own pointer down has passed.
  setTimeout(() => {
    if (ending === end) view.addEventListener("pointerdown", end, true);
  }, 0);
  ending = end;
}
