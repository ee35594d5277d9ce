// The collections panel, opened by the New collection button at the end of
// the tabs: Inbox and every collection to choose as the scope, each
// collection with its Settings (or Details) and, when the user manages it
// and it is not the current one, a remove button; below them the settings
// view of the opened collection, else the create form. A press outside the
// panel and its button closes it; Escape closes it and returns focus to the
// button, or, while the icon chooser is open, closes only the chooser.
import { autoUpdate, flip, offset, shift, size, useDismiss, useFloating, useInteractions } from "@floating-ui/react";
import { X } from "lucide";
import { useCallback, useEffect, useRef, useState, type KeyboardEvent, type RefObject } from "react";
import type { Collection } from "../../host/item-records";
import type { CollectionList } from "../../items/view-state";
import { Icon } from "../../shared/icons";
import { endClosingPress } from "../../shared/outside-press";
import { INBOX_ID } from "../search/CollectionsPicker";
import { Glyph, isGlyph } from "../search/glyphs";
import { history } from "../search/messages";
import { CollectionForm, newCollectionId } from "./CollectionForm";
import { TabCount } from "./CollectionTabs";
import { ct, type CollectionKey } from "./messages";
import { mayManage, type SharingAccount } from "./sharing";
import type { ItemsFilter } from "../../items/filter";

export interface CollectionsPanelProps {
  open: boolean;
  onClose(returnFocus: boolean): void;
  anchor: RefObject<HTMLButtonElement>;
  list: CollectionList;
  account: SharingAccount;
  /** The current scope's one id (Inbox when it holds none). */
  current: string;
  filter: ItemsFilter;
  setScope(ids: string[]): void;
}

/** The settings view of a collection the user may not manage. */
function CollectionDetails({ collection, account, onBack }: { collection: Collection; account: SharingAccount; onBack(): void }) {
  const visibility = ct(collection.visibility === "shared" ? "collections.shared" : "collections.private");
  const role = ct(`collections.roles.${collection.role}` as CollectionKey);
  const enterprise = account.enterprise;
  const audience = collection.audience;
  return (
    <section className="collection-details" aria-label={ct("collections.settings", { name: collection.name })}>
      <header className="collection-view-head">
        <h3>{collection.name}</h3>
        <button type="button" onClick={onBack}>
          {ct("collections.back")}
        </button>
      </header>
      <p>{ct("collections.visibilityValue", { visibility })}</p>
      <p>{ct("collections.yourRole", { role })}</p>
      {enterprise && audience ? (
        <p>
          {ct("collections.audienceValue", {
            audience:
              audience.kind === "enterprise" ? ct("collections.audienceEnterprise", { name: enterprise.enterprise.name }) : audience.groupNames.join(", "),
          })}
        </p>
      ) : (
        collection.ownerEmail && <p>{ct("collections.owner", { email: collection.ownerEmail })}</p>
      )}
      <h4>{ct("collections.members")}</h4>
      {collection.members.length === 0 ? (
        <p className="collection-hint">{ct("collections.noMembers")}</p>
      ) : (
        <ul className="collection-member-list">
          {collection.members.map((m) => (
            <li key={m.email}>
              <span>{m.email}</span> <span className="collection-hint">{ct(`collections.roles.${m.role}`)}</span>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}

/** The settings form's delete part: the button, then the confirmation. */
function DeletePart({ collection, onDelete }: { collection: Collection; onDelete(): Promise<boolean> }) {
  const [confirming, setConfirming] = useState(false);
  const [busy, setBusy] = useState(false);
  const [failed, setFailed] = useState(false);
  if (!confirming)
    return (
      <div className="collection-delete">
        <button type="button" className="button-danger" onClick={() => setConfirming(true)}>
          {ct("collections.delete")}
        </button>
      </div>
    );
  return (
    <div className="collection-delete" role="group" aria-label={ct("collections.delete")}>
      <p>{ct("collections.confirmDelete", { name: collection.name })}</p>
      {failed && (
        <p className="collection-alert" role="alert">
          {ct("collections.removeError")}
        </p>
      )}
      <div className="collection-form-buttons">
        <button type="button" onClick={() => setConfirming(false)}>
          {ct("collections.cancel")}
        </button>
        <button
          type="button"
          className="button-danger"
          disabled={busy}
          onClick={async () => {
            setBusy(true);
            setFailed(false);
            const done = await onDelete();
            setBusy(false);
            setFailed(!done);
          }}
        >
          {ct("collections.confirmDeleteButton")}
        </button>
      </div>
    </div>
  );
}

export function CollectionsPanel({ open, onClose, anchor, list, account, current, filter, setScope }: CollectionsPanelProps) {
  const [opened, setOpened] = useState<string | null>(null);
  const [removeFailed, setRemoveFailed] = useState(false);
  const chooserOpen = useRef(false);
  const panel = useRef<HTMLDivElement | null>(null);
  // The id of the collection the create form makes: kept from one attempt to
  // the next, so that a retry after a failure never makes a second one.
  const createdId = useRef<string | null>(null);
  const { refs, floatingStyles, context } = useFloating({
    open,
    onOpenChange: (next, event, reason) => {
      if (next) return;
      endClosingPress(event, reason);
      onClose(false);
    },
    elements: { reference: anchor.current },
    placement: "bottom-end",
    strategy: "fixed",
    middleware: [
      offset(6),
      flip(),
      shift({ padding: 8 }),
      size({
        padding: 8,
        apply: ({ availableHeight, elements }) => {
          elements.floating.style.setProperty("--panel-available", `${Math.max(120, availableHeight)}px`);
        },
      }),
    ],
    whileElementsMounted: autoUpdate,
  });
  const dismiss = useDismiss(context, { escapeKey: false, outsidePress: true });
  const { getFloatingProps } = useInteractions([dismiss]);

  useEffect(() => {
    if (!open) {
      setOpened(null);
      setRemoveFailed(false);
      createdId.current = null;
      return;
    }
    // The first text field takes focus on opening.
    requestAnimationFrame(() => panel.current?.querySelector<HTMLInputElement>('input[type="text"]')?.focus());
  }, [open]);

  const onChooserChange = useCallback((isOpen: boolean) => void (chooserOpen.current = isOpen), []);
  const back = () => setOpened(null);
  const focusButton = () => requestAnimationFrame(() => anchor.current?.focus());

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.key !== "Escape" || event.defaultPrevented) return;
    event.preventDefault();
    onClose(true);
  };

  if (!open) return null;
  const openedCollection = opened === null ? undefined : list.collections.find((c) => c.id === opened);

  const choose = (id: string) => {
    setScope([id]);
    onClose(false);
  };
  const removeNow = async (c: Collection) => {
    setRemoveFailed(false);
    try {
      await list.deleteCollection(c.id);
    } catch (error) {
      console.error("Could not remove the collection:", error);
      setRemoveFailed(true);
      return;
    }
    if (current === c.id) setScope([INBOX_ID]);
    focusButton();
  };
  const deleteOpened = async (c: Collection) => {
    try {
      await list.deleteCollection(c.id);
    } catch (error) {
      console.error("Could not delete the collection:", error);
      return false;
    }
    if (current === c.id) setScope([INBOX_ID]);
    back();
    return true;
  };

  return (
    <div
      ref={(element) => {
        panel.current = element;
        refs.setFloating(element);
      }}
      role="dialog"
      aria-label={ct("collections.label")}
      className="collections-panel"
      style={floatingStyles}
      {...getFloatingProps({ onKeyDown })}
    >
      <ul className="collections-panel-options">
        <li className="collections-panel-option">
          <button type="button" className="collections-panel-choose" aria-current={current === INBOX_ID || undefined} onClick={() => choose(INBOX_ID)}>
            <span className="collection-tab-icon filter-swatch-blue">
              <Glyph name="inbox" />
            </span>
            <span className="collection-tab-name">{history("collections.default")}</span>
            <TabCount collectionId={INBOX_ID} filter={filter} />
          </button>
        </li>
        {list.collections.map((c) => {
          const manage = mayManage(c);
          const badge = c.visibility === "shared" ? ct("collections.sharedBadge") : account.hasEnterpriseSummary ? ct("collections.privateBadge") : null;
          return (
            <li key={c.id} className="collections-panel-option" data-collection-id={c.id}>
              <button type="button" className="collections-panel-choose" aria-current={current === c.id || undefined} onClick={() => choose(c.id)}>
                <span className={`collection-tab-icon filter-swatch-${c.color ?? "blue"}`}>
                  <Glyph name={c.icon && isGlyph(c.icon) ? c.icon : "folder"} />
                </span>
                <span className="collection-tab-name">{c.name}</span>
                {badge && <span className="collection-tab-badge">{badge}</span>}
                <TabCount collectionId={c.id} filter={filter} />
              </button>
              <button type="button" className="collections-panel-settings" aria-label={ct("collections.settings", { name: c.name })} onClick={() => setOpened(c.id)}>
                {ct(manage ? "collections.settingsShort" : "collections.detailsShort")}
              </button>
              {manage && current !== c.id && (
                <button type="button" className="icon-button" aria-label={ct("collections.remove", { name: c.name })} onClick={() => void removeNow(c)}>
                  <Icon glyph={X} size="small" />
                </button>
              )}
            </li>
          );
        })}
      </ul>
      {removeFailed && (
        <p className="collection-alert" role="alert">
          {ct("collections.removeError")}
        </p>
      )}
      <div className="collections-panel-view">
        {openedCollection ? (
          mayManage(openedCollection) ? (
            <div>
              <header className="collection-view-head">
                <h3>{ct("collections.settingsShort")}</h3>
                <button type="button" onClick={back}>
                  {ct("collections.back")}
                </button>
              </header>
              <CollectionForm
                key={openedCollection.id}
                collection={openedCollection}
                account={account}
                onChooserChange={onChooserChange}
                onCancel={back}
                save={async (settings) => {
                  await list.updateCollection(openedCollection.id, settings);
                  back();
                }}
                footer={<DeletePart collection={openedCollection} onDelete={() => deleteOpened(openedCollection)} />}
              />
            </div>
          ) : (
            <CollectionDetails collection={openedCollection} account={account} onBack={back} />
          )
        ) : (
          <CollectionForm
            account={account}
            onChooserChange={onChooserChange}
            onCancel={() => onClose(true)}
            save={async (settings) => {
              createdId.current ??= newCollectionId();
              const created = await list.createCollection({ id: createdId.current, name: settings.name ?? "", ...settings });
              createdId.current = null;
              setScope([created.id]);
              onClose(false);
            }}
          />
        )}
      </div>
    </div>
  );
}
