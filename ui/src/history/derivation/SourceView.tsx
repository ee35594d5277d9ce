// The source view: a modal dialog showing the item on top of its stack of
// sources, read by id. Its header has a Back button while the stack holds
// more than one source, the title (dated once the item has loaded, and
// focused whenever the top changes) and the close button; its body says
// while the source loads, when it is gone, or that it failed with a Retry,
// else shows the item's preview, inside its kind's surface with its own
// provenance when the source is itself derived, whose Source button goes
// one source further back. Closing empties the stack and, on the next
// frame, hands focus back to the row that opened the view (or to the list
// when that row is gone), unless focus has moved on to something else.
// The view also opens on the item the shared state asks for.
import { ArrowLeft } from "lucide";
import { useEffect, useRef } from "react";
import { useViewState } from "../../app/dialog-flags";
import { useItemLoader } from "../../items/view-state";
import { Icon } from "../../shared/icons";
import { ModalDialog } from "../../shared/dialog/ModalDialog";
import { dateLabel, derivationState, isKnownDerivation, previewInput, type RowItem } from "../row/display";
import { ItemPreview } from "../render/ItemPreview";
import { KIND_LOOKS } from "./kinds";
import { sourceViewText } from "./messages";
import { Provenance } from "./Provenance";
import { closeSourceView, popSource, pushSource, useSourceView } from "./source-view-state";
import "./derivation.css";

export const SOURCE_VIEW_ID = "source-view-dialog";

/**
 * Where focus goes on the frame after the view closed: the row it came
 * from, else the list, unless it rests on a live element outside a closed
 * dialog. The element the dialog itself hands focus back to as it closes
 * (what had focus as it opened, such as the row's Source button) does not
 * count as resting there.
 */
function returnFocus(rowId: string | null, opener: Element | null): void {
  requestAnimationFrame(() => {
    const active = document.activeElement;
    const dialog = active?.closest("dialog");
    const resting = active instanceof HTMLElement && active !== document.body && active.isConnected && !(dialog && !dialog.open);
    if (resting && active !== opener) return;
    const feed = document.querySelector<HTMLElement>('[role="feed"]');
    const row = rowId ? feed?.querySelector<HTMLElement>(`article.item-row[data-item-id="${CSS.escape(rowId)}"]`) : null;
    (row ?? feed)?.focus();
  });
}

function SourceBody({ item }: { item: RowItem }) {
  const preview = <ItemPreview {...previewInput(item)} showRichStatus={false} />;
  const derivation = derivationState(item);
  if (derivation.state === "ordinary" || !isKnownDerivation(derivation.kind)) return preview;
  const kind = derivation.kind;
  return (
    <section
      className="source-view-derived"
      data-kind={kind}
      aria-label={sourceViewText("copy.kind", { kind: sourceViewText(KIND_LOOKS[kind].word) })}
    >
      <Provenance item={item} onOpenSource={(source) => pushSource(source)} />
      {preview}
    </section>
  );
}

export function SourceView() {
  const stack = useSourceView((state) => state.stack);
  const top = stack[stack.length - 1] ?? null;
  const loader = useItemLoader(top);
  const title = useRef<HTMLHeadingElement>(null);
  const asked = useViewState((state) => state.sourceViewItemId);

  // A result opened from elsewhere shows here.
  useEffect(() => {
    if (asked === null) return;
    pushSource(asked);
    useViewState.setState({ sourceViewItemId: null });
  }, [asked]);

  useEffect(() => {
    if (top !== null) title.current?.focus();
  }, [top]);

  const onClose = () => {
    const { returnTo, opener } = closeSourceView();
    returnFocus(returnTo, opener);
  };

  const loaded = loader.status === "loaded" && loader.item;
  const dated = loaded ? dateLabel(loader.item!.createdAt) : "";
  return (
    <ModalDialog
      id={SOURCE_VIEW_ID}
      className="source-view"
      open={top !== null}
      onClose={onClose}
      titleRef={title}
      title={loaded && dated ? sourceViewText("peek.titleDated", { date: dated }) : sourceViewText("peek.title")}
      icon={
        stack.length > 1 ? (
          <button type="button" className="icon-button" aria-label={sourceViewText("peek.back")} onClick={popSource}>
            <Icon glyph={ArrowLeft} />
          </button>
        ) : undefined
      }
    >
      <div className="source-view-body">
        {loader.status === "notFound" ? (
          <p className="source-view-message">{sourceViewText("peek.notFound")}</p>
        ) : loader.status === "error" ? (
          <div role="alert" className="source-view-message">
            {sourceViewText("peek.error")}{" "}
            <button type="button" onClick={loader.retry}>
              {sourceViewText("peek.retry")}
            </button>
          </div>
        ) : loaded ? (
          <SourceBody item={loader.item as RowItem} />
        ) : (
          <p className="source-view-message" role="status">
            {sourceViewText("peek.loading")}
          </p>
        )}
      </div>
    </ModalDialog>
  );
}
