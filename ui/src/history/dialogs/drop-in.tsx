// Content dropped onto the history panel: which drags the panel takes (files,
// and texts, HTML and links where the host stores a whole drop), the overlay
// kept up while the pointer crosses the page's child elements, the copy
// effect, and the drop handed to the host with its toasts.
import { useCallback, useMemo, useRef, useState, type DragEvent } from "react";
import { useTranslator } from "../../shared/catalogue";
import type { TessaronHost } from "../../host/contract";
import { saveDrop } from "../../items/replay/actions";
import type { Toasts } from "../../items/capture/messages";
import { panelToasts } from "../../items/capture/toasts";
import { useApplication } from "../../app/application-context";
import { historyDialogMessages } from "./messages";
import "./dialogs.css";

const TEXT_TYPES = ["text/plain", "text/html", "text/uri-list"];

/** Which drags the host can store: none, files alone, or whole drops. */
export type DropRoad = "none" | "files" | "transfer";

export function dropRoadOf(host: Pick<TessaronHost, "capabilities" | "clipboard">): DropRoad {
  if (host.capabilities.fileDropIn !== true) return "none";
  if (typeof host.clipboard?.dropTransfer === "function") return "transfer";
  if (typeof host.clipboard?.dropFiles === "function") return "files";
  return "none";
}

/** Whether a drag carrying `types` is one the panel takes on this road. */
export function isOurDrag(types: readonly string[], road: DropRoad): boolean {
  if (road === "none") return false;
  if (types.includes("Files")) return true;
  return road === "transfer" && TEXT_TYPES.some((type) => types.includes(type));
}

export interface DropHandlers {
  onDragEnter(event: DragEvent): void;
  onDragOver(event: DragEvent): void;
  onDragLeave(event: DragEvent): void;
  onDrop(event: DragEvent): void;
}

export interface DropIn {
  /** Spread on the page's root element. */
  handlers: DropHandlers;
  /** A drag the panel takes is over the page: the overlay shows. */
  isDragging: boolean;
}

export interface DropInOptions {
  toasts?: Toasts;
  log?: Pick<Console, "error">;
}

export function useDropIn({ toasts = panelToasts, log = console }: DropInOptions = {}): DropIn {
  const { host } = useApplication();
  const road = dropRoadOf(host);
  const clipboard = host.clipboard;
  // Enter and leave arrive for every child element crossed: the overlay
  // stays while more have been entered than left.
  const depth = useRef(0);
  const [isDragging, setDragging] = useState(false);
  const ours = useCallback((event: DragEvent) => isOurDrag(Array.from(event.dataTransfer?.types ?? []), road), [road]);
  const latest = useRef({ toasts, log });
  latest.current = { toasts, log };

  const accept = useCallback((event: DragEvent) => {
    event.preventDefault();
    if (event.dataTransfer) event.dataTransfer.dropEffect = "copy";
  }, []);

  const handlers = useMemo<DropHandlers>(
    () => ({
      onDragEnter(event) {
        if (!ours(event)) return;
        accept(event);
        depth.current += 1;
        setDragging(true);
      },
      onDragOver(event) {
        if (ours(event)) accept(event);
      },
      onDragLeave(event) {
        if (!ours(event) || depth.current === 0) return;
        depth.current -= 1;
        if (depth.current === 0) setDragging(false);
      },
      onDrop(event) {
        if (!ours(event)) return;
        event.preventDefault();
        depth.current = 0;
        setDragging(false);
        if (!clipboard || !event.dataTransfer) return;
        void saveDrop({ clipboard, ...latest.current }, event.dataTransfer);
      },
    }),
    [ours, accept, clipboard],
  );
  return { handlers, isDragging };
}

/** The overlay shown while a drag the panel takes is over it. */
export function DropOverlay() {
  const t = useTranslator(historyDialogMessages);
  return (
    <div role="status" className="history-drop-overlay">
      {t("drop.overlay")}
    </div>
  );
}
