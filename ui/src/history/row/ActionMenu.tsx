// A row's action menu in a layer above the page: below the menu button, the
// pointer, or (opened by key while the button is out of view) the top end of
// the part of the row in view, kept inside the window, hidden while its anchor is scrolled
// away, closed with a short fade by focus outside or by a press outside,
// which then does nothing else. It lists the
// offered actions in their groups, the AI consent note, and the language
// and collection lists that translate and move open.
import {
  autoUpdate,
  flip,
  FloatingFocusManager,
  FloatingPortal,
  getOverflowAncestors,
  hide,
  offset,
  shift,
  size,
  useDismiss,
  useFloating,
  useInteractions,
  useRole,
} from "@floating-ui/react";
import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { endClosingPress } from "../../shared/outside-press";
import { history } from "../search/messages";
import type { Collection } from "../../host/item-records";
import { actionLabelKey, AI_ACTIONS, type RowActionId } from "./availability";
import { ActionIcon, SparklesIcon } from "./icons";
import { searchLanguages, shownLanguage } from "./translate-languages";
import { rowText } from "./messages";

/**
 * Where the menu opens: below its button, below the pointer of a right
 * click, or below the top end of the part of the row in view.
 */
export type MenuPlacement = { at: "anchor" } | { at: "pointer"; x: number; y: number } | { at: "row" };

interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

/** The part of `element` not clipped by the boxes that scroll or clip it, nor by the window; none when nothing of it shows. */
export function visiblePart(element: Element): Box | null {
  const rect = element.getBoundingClientRect();
  const part: Box = { left: rect.left, top: rect.top, right: rect.right, bottom: rect.bottom };
  const view = element.ownerDocument.defaultView;
  for (const ancestor of getOverflowAncestors(element)) {
    const clip =
      ancestor instanceof Element
        ? ancestor.getBoundingClientRect()
        : { left: 0, top: 0, right: view?.innerWidth ?? Infinity, bottom: view?.innerHeight ?? Infinity };
    part.left = Math.max(part.left, clip.left);
    part.top = Math.max(part.top, clip.top);
    part.right = Math.min(part.right, clip.right);
    part.bottom = Math.min(part.bottom, clip.bottom);
  }
  return part.right > part.left && part.bottom > part.top ? part : null;
}

/** Whether the whole of `element` is in view. */
export function wholeInView(element: Element): boolean {
  const part = visiblePart(element);
  const rect = element.getBoundingClientRect();
  return part !== null && part.top <= rect.top && part.bottom >= rect.bottom && part.left <= rect.left && part.right >= rect.right;
}

const point = (x: number, y: number) => ({ x, y, left: x, top: y, right: x, bottom: y, width: 0, height: 0 });

export const MENU_CLOSE_FADE_MS = 200;
const INBOX_ID = "default";

export interface ActionMenuProps {
  anchor: HTMLElement | null;
  placement: MenuPlacement;
  groups: RowActionId[][];
  hostKind: string;
  aiConsentGranted: boolean;
  onAllowAi(): void;
  /** The collections the item may move to, and the one it lies in. */
  collections: readonly Collection[];
  currentCollectionId: string | null;
  /** The item's stored target language, marked in the language list. */
  targetLanguage: string | null;
  onChoose(action: RowActionId, choice?: string): void;
  /** The id of the row's menu button, which names the menu of actions. */
  labelledBy: string;
  /** Told once the closing fade has played. */
  onClose(): void;
}

type View = "actions" | "languages" | "collections";

export function ActionMenu(props: ActionMenuProps) {
  const { anchor, placement, groups, onChoose, onClose } = props;
  const [view, setView] = useState<View>("actions");
  const [closing, setClosing] = useState(false);
  const [search, setSearch] = useState("");
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);

  const fadeOut = () => {
    if (timer.current) return;
    setClosing(true);
    timer.current = setTimeout(onClose, MENU_CLOSE_FADE_MS);
  };
  useEffect(() => () => void (timer.current && clearTimeout(timer.current)), []);

  const { refs, floatingStyles, context, middlewareData } = useFloating({
    open: true,
    onOpenChange: (open, event, reason) => {
      if (open) return;
      endClosingPress(event, reason);
      fadeOut();
    },
    placement: placement.at === "pointer" ? "bottom-start" : "bottom-end",
    strategy: "fixed",
    whileElementsMounted: autoUpdate,
    middleware: [
      offset(8),
      flip({ padding: 8 }),
      shift({ padding: 8 }),
      size({
        padding: 8,
        apply({ availableHeight, availableWidth, elements }) {
          Object.assign(elements.floating.style, { maxHeight: `${Math.max(0, availableHeight)}px`, maxWidth: `${Math.max(0, availableWidth)}px` });
        },
      }),
      hide(),
    ],
  });

  useLayoutEffect(() => {
    if (placement.at === "anchor") {
      refs.setReference(anchor);
      return;
    }
    if (placement.at === "row") {
      // A point just inside the top end of the part of the row in view, so
      // that the menu moves with it and hides once nothing of the row shows.
      refs.setPositionReference({
        getBoundingClientRect() {
          const part = anchor ? visiblePart(anchor) : null;
          if (part) return point(part.right - 1, part.top + 1);
          const row = anchor?.getBoundingClientRect();
          return point(row?.right ?? 0, row?.top ?? 0);
        },
        ...(anchor ? { contextElement: anchor } : {}),
      });
      return;
    }
    // The pointer's point, kept where it lies on the row, so that the menu
    // moves and hides with the row.
    const opened = anchor?.getBoundingClientRect();
    const dx = placement.x - (opened?.left ?? 0);
    const dy = placement.y - (opened?.top ?? 0);
    refs.setPositionReference({
      getBoundingClientRect() {
        const row = anchor?.getBoundingClientRect();
        const x = (row?.left ?? 0) + dx;
        const y = (row?.top ?? 0) + dy;
        return { x, y, left: x, top: y, right: x, bottom: y, width: 0, height: 0 };
      },
      ...(anchor ? { contextElement: anchor } : {}),
    });
  }, [anchor, placement, refs]);

  const { getFloatingProps } = useInteractions([useDismiss(context, { outsidePress: true }), useRole(context, { role: "menu" })]);

  const choose = (action: RowActionId, choice?: string) => {
    if (action === "translate" && choice === undefined) {
      setView("languages");
      return;
    }
    if (action === "moveToCollection" && choice === undefined) {
      setView("collections");
      return;
    }
    // Closes at once, then runs.
    onClose();
    onChoose(action, choice);
  };

  // The list of actions is named by the button that opens it; the lists that
  // take its place by what they hold.
  const name =
    view === "actions"
      ? { "aria-labelledby": props.labelledBy, "aria-label": undefined }
      : { "aria-labelledby": undefined, "aria-label": view === "languages" ? rowText("actionMenu.translate") : rowText("collections.label") };
  const hasAi = groups.some((group) => group.some((action) => AI_ACTIONS.has(action)));
  const hidden = middlewareData.hide?.referenceHidden === true;

  return (
    <FloatingPortal>
      <FloatingFocusManager context={context} modal={false} initialFocus={0} returnFocus>
        <div
          ref={refs.setFloating}
          className="surface-menu row-menu"
          data-closing={closing || undefined}
          data-reference-hidden={hidden || undefined}
          style={floatingStyles}
          {...getFloatingProps({
            ...name,
            onContextMenu: (event) => event.preventDefault(),
            onKeyDown: (event) => {
              if (event.key === "Escape") fadeOut();
            },
          })}
        >
          {view === "actions" && (
            <>
              {groups.map((group, index) => (
                <div key={group.join()} role="group">
                  {index > 0 && <div role="separator" className="menu-divider" />}
                  {group.map((action) => (
                    <button
                      key={action}
                      type="button"
                      role="menuitem"
                      className="menu-item row-menu-item"
                      disabled={AI_ACTIONS.has(action) && !props.aiConsentGranted}
                      onClick={() => choose(action)}
                    >
                      <ActionIcon action={action} download={action === "save" && actionLabelKey(action, props.hostKind) === "menu.download"} />
                      {rowText(actionLabelKey(action, props.hostKind))}
                    </button>
                  ))}
                </div>
              ))}
              {hasAi && !props.aiConsentGranted && (
                <div className="row-menu-consent">
                  <p>{rowText("ai.consentRequired")}</p>
                  <button
                    type="button"
                    className="menu-item row-menu-item"
                    onClick={() => {
                      onClose();
                      props.onAllowAi();
                    }}
                  >
                    <SparklesIcon />
                    {rowText("ai.allow")}
                  </button>
                </div>
              )}
            </>
          )}
          {view === "languages" && (
            <div className="row-menu-list">
              <input
                type="search"
                autoFocus
                className="row-menu-search"
                aria-label={rowText("actionMenu.searchLanguage")}
                placeholder={rowText("actionMenu.searchLanguage")}
                value={search}
                onChange={(event) => setSearch(event.target.value)}
              />
              <div role="group" aria-label={rowText("actionMenu.translate")}>
                {searchLanguages(search).map((entry) => (
                  <button
                    key={entry.code}
                    type="button"
                    role="menuitem"
                    className="menu-item row-menu-item"
                    aria-current={props.targetLanguage !== null && shownLanguage(props.targetLanguage) === entry.text ? "true" : undefined}
                    onClick={() => choose("translate", entry.text)}
                  >
                    {entry.text}
                  </button>
                ))}
              </div>
            </div>
          )}
          {view === "collections" && (
            <div role="group" aria-label={rowText("collections.label")} className="row-menu-list">
              {[{ id: INBOX_ID, name: history("collections.default") }, ...props.collections].map((collection) => {
                const current = (props.currentCollectionId ?? INBOX_ID) === collection.id;
                return (
                  <button
                    key={collection.id}
                    type="button"
                    role="menuitem"
                    className="menu-item row-menu-item"
                    disabled={current}
                    aria-current={current ? "true" : undefined}
                    onClick={() => choose("moveToCollection", collection.id)}
                  >
                    {collection.name}
                  </button>
                );
              })}
            </div>
          )}
        </div>
      </FloatingFocusManager>
    </FloatingPortal>
  );
}
