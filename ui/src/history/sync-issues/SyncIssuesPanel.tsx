// The sync-issues panel of the history page: while a user is signed in, the
// records the cloud refused for that user (their text, why, and whether an
// authorised server copy took their place), each with Export (the record's
// export file saved as a download under its name) and Discard. The list is
// read when the user changes and each time the engine leaves "syncing";
// answers that arrive after the user changed are dropped, and a failure
// shows one alert while the records stay shown.
import { useCallback, useEffect, useRef, useState } from "react";
import { useAccount } from "../../account/account-context";
import type { RejectedSyncItem } from "../../host/item-records";
import { useTranslator } from "../../shared/catalogue";
import type { ApplicationSync, RejectedExport } from "../../items/sync/application-sync";
import { useSyncEngine, useSyncStatus } from "../../items/sync/provider";
import { inInbox } from "../row/display";
import { syncIssuesMessages, type SyncIssuesMessageKey } from "./messages";
import "./sync-issues.css";

type RecoverySide = Pick<ApplicationSync, "listRejectedSyncItems" | "exportRejectedSyncItem" | "discardRejectedSyncItems">;

const REASON_KEYS: Record<string, SyncIssuesMessageKey> = {
  forbidden: "sync.recovery.rejection.forbidden",
  too_large: "sync.recovery.rejection.tooLarge",
  invalid: "sync.recovery.rejection.invalid",
  unsynced: "sync.recovery.rejection.unsynced",
};

interface Shown {
  id: string;
  text: string | null;
  reasonKey: SyncIssuesMessageKey;
  copyKey: SyncIssuesMessageKey;
}

/** What a record shows: its text, its reason and what became of the server's copy. */
export function recordView(row: RejectedSyncItem): Shown {
  const item = (row.item ?? {}) as { id?: unknown; text?: unknown; collectionId?: unknown };
  const text = typeof item.text === "string" ? item.text.trim() : "";
  const authorised = row.authorizedItem !== undefined && row.authorizedItem !== null;
  return {
    id: String(item.id),
    text: text === "" ? null : text,
    reasonKey: REASON_KEYS[String(row.reason)] ?? "sync.recovery.rejection.invalid",
    copyKey: authorised
      ? "sync.recovery.serverRestored"
      : typeof item.collectionId === "string" && !inInbox(item.collectionId)
        ? "sync.recovery.revoked"
        : "sync.recovery.noServerCopy",
  };
}

/** Saves the export file as a download under its name. */
export function saveDownload(file: RejectedExport, doc: Document = document): void {
  const url = URL.createObjectURL(new Blob([file.text], { type: file.contentType }));
  const link = doc.createElement("a");
  link.href = url;
  link.download = file.fileName;
  link.hidden = true;
  doc.body.append(link);
  link.click();
  link.remove();
  // The download has taken its bytes once the click is handled.
  setTimeout(() => URL.revokeObjectURL(url), 0);
}

export function SyncIssuesPanel({ sync, save = saveDownload }: { sync: RecoverySide | null; save?: (file: RejectedExport) => void }) {
  const { signedIn, userId } = useAccount();
  const user = signedIn ? userId : null;
  if (!sync || user === null) return null;
  return <RecoveryList key={user} sync={sync} save={save} />;
}

function RecoveryList({ sync, save }: { sync: RecoverySide; save: (file: RejectedExport) => void }) {
  const t = useTranslator(syncIssuesMessages);
  const [rows, setRows] = useState<RejectedSyncItem[]>([]);
  const [busy, setBusy] = useState(false);
  const [failed, setFailed] = useState(false);
  const alive = useRef(true);
  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);

  const read = useCallback(async () => {
    const listed = await sync.listRejectedSyncItems();
    if (alive.current) setRows(listed);
  }, [sync]);
  const fail = useCallback((error: unknown) => {
    console.warn("sync: a recovery action failed", error);
    if (alive.current) setFailed(true);
  }, []);

  // Read at once, and again each time a pass ends.
  const state = useSyncStatus(useSyncEngine())?.state ?? null;
  const previous = useRef<string | null | undefined>(undefined);
  useEffect(() => {
    const was = previous.current;
    previous.current = state;
    if (was === undefined || (was === "syncing" && state !== "syncing")) read().catch(fail);
  }, [state, read, fail]);

  const act = async (work: () => Promise<void>) => {
    setBusy(true);
    setFailed(false);
    try {
      await work();
    } catch (error) {
      fail(error);
    } finally {
      if (alive.current) setBusy(false);
    }
  };

  if (rows.length === 0 && !failed) return null;
  return (
    <section className="sync-issues" aria-labelledby={rows.length > 0 ? "sync-issues-title" : undefined}>
      {rows.length > 0 && (
        <>
          <h2 id="sync-issues-title" className="sync-issues-title">
            {t("sync.recovery.title", { count: String(rows.length) })}
          </h2>
          <p className="sync-issues-description">{t("sync.recovery.description")}</p>
        </>
      )}
      {failed && (
        <p className="sync-issues-error" role="alert">
          {t("sync.recovery.actionError")}
        </p>
      )}
      <ul className="sync-issues-list">
        {rows.map((row) => {
          const shown = recordView(row);
          return (
            <li key={shown.id} className="sync-issues-record">
              <p className="sync-issues-text">{shown.text ?? t("sync.recovery.noText")}</p>
              <p className="sync-issues-status">
                {t(shown.reasonKey)}
                {" · "}
                {t(shown.copyKey)}
              </p>
              <div className="sync-issues-actions">
                <button
                  type="button"
                  className="button-ghost"
                  disabled={busy}
                  aria-label={t("sync.recovery.exportItem", { id: shown.id })}
                  onClick={() => void act(async () => save(await sync.exportRejectedSyncItem(shown.id)))}
                >
                  {t("sync.recovery.export")}
                </button>
                <button
                  type="button"
                  className="button-danger"
                  disabled={busy}
                  aria-label={t("sync.recovery.discardItem", { id: shown.id })}
                  onClick={() =>
                    void act(async () => {
                      await sync.discardRejectedSyncItems([shown.id]);
                      await read();
                    })
                  }
                >
                  {t("sync.recovery.discard")}
                </button>
              </div>
            </li>
          );
        })}
      </ul>
    </section>
  );
}
