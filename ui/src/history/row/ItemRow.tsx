// One row of the history list: the multi-select overlay, the header with
// its checkbox, badges, delete and menu buttons, the provenance slot, the
// meta line with the date, the content preview or the text editor, the AI
// status line, the footer with the contributor and the tags, and the
// dimming layer while the row's menu is open. The row is picked by Enter,
// Space or a click on its preview, moves focus with PageUp and PageDown,
// opens its menu by key, right click or button, and drags out its files,
// its text or its data. A row that fails to draw is replaced by a plain row
// with its date and its delete button.
import { useEffect, useId, useMemo, useRef, useState, type DragEvent, type RefObject, type KeyboardEvent, type MouseEvent, type PointerEvent, type ReactNode } from "react";
import { formatMessage } from "../../shared/catalogue";
import { RenderGuard } from "../../shared/RenderGuard";
import { ItemPreview } from "../render/ItemPreview";
import { clipboardMessages } from "../render/messages";
import { ActionMenu, wholeInView, type MenuPlacement } from "./ActionMenu";
import { availableActions, itemConditions, type RowActionId } from "./availability";
import { RowBadges } from "./Badges";
import { dateLabel, derivationState, displayText, drawnOnOneLine, formatsUnavailable, isKnownDerivation, mayChange, previewInput, rowLabel, selectModeOf, type RowItem } from "./display";
import { dragPlan, fileDragApplies, isFieldTarget, isInteractiveTarget, warmDragRequest } from "./drag";
import { useRowEnvironment } from "./environment";
import { focusRow, hasModifier } from "./focus";
import { MoreIcon, TagPlusIcon, TrashIcon, WarningIcon } from "./icons";
import { setNewTagFor } from "../../app/dialog-flags";
import { tagText } from "../tags/messages";
import { rowText } from "./messages";
import { createRowActions, FAILURE_TEXTS } from "./row-actions";
import "./row.css";

export interface ItemRowProps {
  item: RowItem;
  /** The row's place in the list, from 0. */
  index: number;
  /** The size of the set the row is in (-1 while unknown); the row then announces its place in it. */
  setSize?: number;
  multiSelect: boolean;
  checked: boolean;
  onCheckedChange(checked: boolean): void;
  /** Told after the row was picked (the list scrolls it to the centre). */
  onPicked?(index: number): void;
  /** The provenance label of a derived item. */
  provenance?: ReactNode;
  /** The status line of AI actions running on the item. */
  aiStatus?: ReactNode;
  /** The tag footer; `editable` is false where the user may not change the item. With it, the header offers to add a tag. */
  renderTags?(item: RowItem, options: { editable: boolean }): ReactNode;
}

function ReadOnlyTags({ item }: { item: RowItem }) {
  const names = item.itemsToTags?.map((tag) => tag.tagName) ?? item.tags;
  if (names.length === 0) return null;
  return (
    <ul className="row-tags">
      {names.map((name) => (
        <li key={name}>{name}</li>
      ))}
    </ul>
  );
}

function RowEditor({ initial, onSave, onCancel }: { initial: string; onSave(text: string): void; onCancel(): void }) {
  const [draft, setDraft] = useState(initial);
  const field = useRef<HTMLTextAreaElement>(null);
  useEffect(() => {
    // The menu that opened the editor hands focus back to its button on the
    // next frame; the editor takes it after that.
    field.current?.focus();
    const frame = requestAnimationFrame(() => field.current?.focus());
    return () => cancelAnimationFrame(frame);
  }, []);
  return (
    <div className="row-editor" onClick={(event) => event.stopPropagation()}>
      <textarea
        ref={field}
        className="row-editor-text"
        value={draft}
        onChange={(event) => setDraft(event.target.value)}
        onKeyDown={(event) => event.stopPropagation()}
      />
      <div className="row-editor-buttons">
        <button type="button" onClick={onCancel}>
          {rowText("itemEntry.cancel")}
        </button>
        <button type="button" className="button-primary" onClick={() => onSave(draft)}>
          {rowText("itemEntry.save")}
        </button>
      </div>
    </div>
  );
}

/**
 * Whether the row's buttons are shown: while the pointer is over the row,
 * focus is inside it or its menu is open (the styles draw them then, and in
 * no colour at rest). Kept in the buttons' own component, so that a row the
 * pointer passes over draws its buttons again and nothing else.
 */
function useShown(row: RefObject<HTMLElement>, menuOpen: boolean): boolean {
  const [hovered, setHovered] = useState(false);
  const [focused, setFocused] = useState(false);
  useEffect(() => {
    const element = row.current;
    if (!element) return;
    const enter = () => setHovered(true);
    const leave = () => setHovered(false);
    const focusIn = () => setFocused(true);
    const focusOut = (event: FocusEvent) => {
      if (!(event.relatedTarget instanceof Node && element.contains(event.relatedTarget))) setFocused(false);
    };
    // A web view whose content moves under a still pointer updates the
    // row's hover with a made-up mouse move: mouse events, not pointer ones;
    // or with none at all, when the list moved the row there: then only the
    // date's transition (row.css) says that the hover changed.
    const restyled = () => setHovered(element.matches(":hover"));
    for (const kind of ["pointerenter", "mouseenter"] as const) element.addEventListener(kind, enter);
    for (const kind of ["pointerleave", "mouseleave"] as const) element.addEventListener(kind, leave);
    element.addEventListener("transitionrun", restyled);
    element.addEventListener("focusin", focusIn);
    element.addEventListener("focusout", focusOut);
    // A row drawn under the pointer or around the focus shows them at once.
    setHovered(element.matches(":hover"));
    setFocused(element.matches(":focus-within"));
    return () => {
      for (const kind of ["pointerenter", "mouseenter"] as const) element.removeEventListener(kind, enter);
      for (const kind of ["pointerleave", "mouseleave"] as const) element.removeEventListener(kind, leave);
      element.removeEventListener("transitionrun", restyled);
      element.removeEventListener("focusin", focusIn);
      element.removeEventListener("focusout", focusOut);
    };
  }, [row]);
  return hovered || focused || menuOpen;
}

interface RowButtonsProps {
  row: RefObject<HTMLElement>;
  menuOpen: boolean;
  /** Each button's action, or null where the row has no such button. */
  addTag: (() => void) | null;
  remove: (() => void) | null;
  menu: { button: RefObject<HTMLButtonElement>; id: string; toggle(): void } | null;
}

/**
 * The buttons at the end of the row's first line. They are always there
 * (reachable by Tab and pointer, in their places), but their icons are drawn
 * only while the buttons are shown: a scroll through thousands of rows would
 * otherwise build and throw away three hidden icons with every row.
 */
function RowButtons({ row, menuOpen, addTag, remove, menu }: RowButtonsProps) {
  const shown = useShown(row, menuOpen);
  return (
    <div className="row-header-actions">
      {addTag && (
        <button type="button" className="icon-button row-add-tag" aria-label={tagText("itemTags.add")} onClick={addTag}>
          {shown && <TagPlusIcon />}
        </button>
      )}
      {remove && (
        <button type="button" className="icon-button row-delete" aria-label={rowText("itemEntry.deleteItem")} onClick={remove}>
          {shown && <TrashIcon />}
        </button>
      )}
      {menu && (
        <button
          ref={menu.button}
          id={menu.id}
          type="button"
          className="icon-button"
          aria-label={rowText("itemEntry.openMenu")}
          aria-haspopup="menu"
          aria-expanded={menuOpen}
          onClick={menu.toggle}
        >
          {shown && <MoreIcon />}
        </button>
      )}
    </div>
  );
}

/**
 * The row, or a plain row in its place when the item fails to draw: one
 * item never takes the list down, and it can still be deleted.
 */
export function ItemRow(props: ItemRowProps) {
  return (
    <RenderGuard fallback={<PlainRow {...props} />} log="A history row could not be drawn:" retryKey={props.item}>
      <FullRow {...props} />
    </RenderGuard>
  );
}

function PlainRow({ item, index, setSize }: ItemRowProps) {
  const env = useRowEnvironment();
  const runner = useMemo(() => createRowActions(env), [env]);
  const changeable = mayChange(item, env.collections.list);
  return (
    <article
      className="item-row"
      tabIndex={0}
      aria-label={rowText("copy.plainDated", { date: dateLabel(item.createdAt) })}
      data-row-index={index}
      aria-posinset={setSize === undefined ? undefined : index + 1}
      aria-setsize={setSize}
      data-item-id={item.id}
      data-unreadable
    >
      <header className="row-header">
        <div className="row-header-actions">
          {changeable && (
            <button type="button" className="icon-button row-delete" aria-label={rowText("itemEntry.deleteItem")} onClick={() => void runner.run("delete", item)}>
              <TrashIcon />
            </button>
          )}
        </div>
      </header>
      <div className="row-content">
        <p className="preview-unavailable">{formatMessage(clipboardMessages, "preview.unavailable")}</p>
      </div>
    </article>
  );
}

function FullRow(props: ItemRowProps) {
  const { item, index, multiSelect, checked } = props;
  const env = useRowEnvironment();
  const { host } = env;
  const runner = useMemo(() => createRowActions(env), [env]);
  const rowRef = useRef<HTMLElement>(null);
  const menuButton = useRef<HTMLButtonElement>(null);
  const menuButtonId = useId();
  const pointerTarget = useRef<EventTarget | null>(null);
  const keyboardMenu = useRef(false);
  const [editing, setEditing] = useState(false);
  const [placement, setPlacement] = useState<MenuPlacement>({ at: "anchor" });
  const log = env.log ?? console;

  const selectMode = selectModeOf(host.capabilities);
  const activatable = selectMode !== null && !multiSelect && !editing;
  const changeable = mayChange(item, env.collections.list);
  const groups = availableActions({
    capabilities: host.capabilities,
    flags: env.flags,
    signedIn: env.signedIn,
    item: itemConditions(item, env.collections),
  });
  const menuOpen = env.openMenuId === item.id && groups.length > 0;
  const text = displayText(item);
  const derivation = derivationState(item);
  const plan = dragPlan(item, host);

  const pick = () => {
    if (!activatable) return;
    void runner.pick(item).then(() => props.onPicked?.(index));
  };
  const openMenu = (at: MenuPlacement) => {
    setPlacement(at);
    env.setOpenMenuId(item.id);
  };
  const closeMenu = () => {
    if (env.openMenuId === item.id) env.setOpenMenuId(null);
  };

  const onKeyDown = (event: KeyboardEvent<HTMLElement>) => {
    const onRow = event.target === event.currentTarget;
    if ((event.key === "Enter" || event.key === " ") && onRow && !hasModifier(event)) {
      event.preventDefault();
      if (!event.repeat) pick();
      return;
    }
    if (event.key === "ContextMenu" || (event.key === "F10" && event.shiftKey && !event.ctrlKey && !event.altKey && !event.metaKey)) {
      if (groups.length === 0) return;
      event.preventDefault();
      // The browser's context-menu event that follows this key is not a right click.
      keyboardMenu.current = true;
      setTimeout(() => (keyboardMenu.current = false), 500);
      // Next to its button while that is in view, else next to the part of the row that is.
      openMenu(menuButton.current && wholeInView(menuButton.current) ? { at: "anchor" } : { at: "row" });
      return;
    }
    if ((event.key === "PageDown" || event.key === "PageUp") && !hasModifier(event) && !isFieldTarget(event.target)) {
      event.preventDefault();
      focusRow(event.currentTarget, index + (event.key === "PageDown" ? 1 : -1), {
        ...(env.scrollRowIntoView ? { scrollRowIntoView: env.scrollRowIntoView } : {}),
      });
    }
  };

  const onContextMenu = (event: MouseEvent<HTMLElement>) => {
    event.preventDefault();
    if (keyboardMenu.current) {
      keyboardMenu.current = false;
      return;
    }
    if (menuOpen) closeMenu();
    else if (groups.length > 0) openMenu({ at: "pointer", x: event.clientX, y: event.clientY });
  };

  const onPreviewClick = (event: MouseEvent<HTMLDivElement>) => {
    if (isInteractiveTarget(event.target, event.currentTarget)) return;
    pick();
  };

  const onPointerDown = (event: PointerEvent<HTMLElement>) => {
    pointerTarget.current = event.target;
    const row = event.currentTarget;
    if (editing || multiSelect || isInteractiveTarget(event.target, row) || !plan) return;
    // The row itself is dragged, never a picture or a link inside it.
    row.querySelectorAll("img, a").forEach((element) => element.setAttribute("draggable", "false"));
    if (fileDragApplies(item, host) && host.clipboard)
      host.clipboard.warmDrag(warmDragRequest(item)).catch((error: unknown) => log.error(FAILURE_TEXTS.warmDrag, error));
  };

  const onDragStart = (event: DragEvent<HTMLElement>) => {
    const startedOn = pointerTarget.current ?? event.target;
    if (editing || multiSelect || !plan || isInteractiveTarget(startedOn, event.currentTarget)) {
      event.preventDefault();
      return;
    }
    if (plan.kind === "files" || plan.kind === "text") {
      event.preventDefault();
      const drag = plan.kind === "files" ? env.actions.dragFiles(item) : env.actions.dragText(item);
      drag.catch((error: unknown) => log.error(FAILURE_TEXTS.drag, error));
      return;
    }
    for (const [type, value] of Object.entries(plan.data)) event.dataTransfer.setData(type, value);
    event.dataTransfer.effectAllowed = "copy";
  };

  const choose = (action: RowActionId, choice?: string) => {
    if (action === "edit") {
      setEditing(true);
      return;
    }
    void runner.run(action, item, choice);
  };

  const saveEdit = async (draft: string) => {
    if (await runner.saveEdit(item, draft)) setEditing(false);
  };

  const label = rowLabel(item, { selectMode, activatable });
  // A text of one line needs no clamp: it is cut at the row's end instead.
  const oneLine = !editing && drawnOnOneLine(item);
  const created = dateLabel(item.createdAt);
  const kind = derivation.state === "ordinary" ? undefined : isKnownDerivation(derivation.kind) ? derivation.kind : "other";

  return (
    <article
      ref={rowRef}
      className="item-row"
      tabIndex={0}
      aria-label={label}
      aria-keyshortcuts="Enter Space"
      data-row-index={index}
      aria-posinset={props.setSize === undefined ? undefined : index + 1}
      aria-setsize={props.setSize}
      data-item-id={item.id}
      data-derivation={kind}
      data-one-line={oneLine || undefined}
      data-checked={checked || undefined}
      data-activatable={activatable || undefined}
      data-actions={changeable || groups.length > 0 || undefined}
      data-menu-open={menuOpen || undefined}
      draggable={plan !== null && !editing && !multiSelect}
      onKeyDown={onKeyDown}
      onContextMenu={onContextMenu}
      onPointerDown={onPointerDown}
      onDragStart={onDragStart}
    >
      {multiSelect && <div className="row-overlay" aria-hidden="true" onClick={() => props.onCheckedChange(!checked)} />}
      <header className="row-header">
        <input
          type="checkbox"
          className="row-check"
          aria-label={rowText("itemEntry.selectItem")}
          checked={checked}
          onChange={(event) => props.onCheckedChange(event.target.checked)}
        />
        <RowBadges item={item} />
        <RowButtons
          row={rowRef}
          menuOpen={menuOpen}
          addTag={changeable && props.renderTags ? () => setNewTagFor(item.id) : null}
          remove={changeable ? () => void runner.run("delete", item) : null}
          menu={
            groups.length > 0
              ? { button: menuButton, id: menuButtonId, toggle: () => (menuOpen ? closeMenu() : openMenu({ at: "anchor" })) }
              : null
          }
        />
      </header>
      {props.provenance}
      <div className="row-meta">
        <time dateTime={item.createdAt}>{created}</time>
        {formatsUnavailable(item) && (
          <span role="img" className="row-formats-warning" aria-label={rowText("item.formatsUnavailable")}>
            <WarningIcon />
          </span>
        )}
      </div>
      {editing ? (
        <RowEditor initial={item.text ?? text ?? ""} onSave={(draft) => void saveEdit(draft)} onCancel={() => setEditing(false)} />
      ) : (
        <div className="row-content" onClick={onPreviewClick}>
          <ItemPreview {...previewInput(item)} clamped={!oneLine} />
        </div>
      )}
      {props.aiStatus && (
        <div className="row-ai-status" role="status" aria-live="polite">
          {props.aiStatus}
        </div>
      )}
      <footer className="row-footer">
        {item.contributorEmail && <p className="row-contributor">{rowText("collections.contributor", { email: item.contributorEmail })}</p>}
        {props.renderTags ? props.renderTags(item, { editable: changeable }) : <ReadOnlyTags item={item} />}
      </footer>
      {menuOpen && <div className="row-dim" aria-hidden="true" />}
      {menuOpen && (
        <ActionMenu
          anchor={placement.at === "anchor" ? menuButton.current : rowRef.current}
          placement={placement}
          groups={groups}
          hostKind={host.kind}
          aiConsentGranted={env.aiConsent.granted}
          onAllowAi={env.aiConsent.open}
          collections={env.collections.list.filter((c) => c.role === "owner" || c.role === "editor")}
          currentCollectionId={item.collectionId}
          targetLanguage={item.targetLanguage}
          onChoose={choose}
          labelledBy={menuButtonId}
          onClose={closeMenu}
        />
      )}
    </article>
  );
}
