// The bar shown while several items are selected: the header checkbox that
// sets or clears all-checked mode, the selected count, Chat (held back
// without AI consent) and Delete (only when every selected item may be
// deleted).
import { MessageSquare, Trash2 } from "lucide";
import { Icon } from "../shared/icons";
import { useEffect, useId, useRef } from "react";
import { useTranslator } from "../shared/catalogue";
import { rowText } from "./row/messages";
import { historyUikitMessages } from "./messages";
import type { HeaderCheck, SelectedCount } from "./selection-summary";

export interface MultiSelectToolbarProps {
  check: HeaderCheck;
  selected: SelectedCount;
  aiConsentGranted: boolean;
  mayDelete: boolean;
  onCheckAll(checked: boolean): void;
  onChat(): void;
  onDelete(): void;
}

export function MultiSelectToolbar(props: MultiSelectToolbarProps) {
  const t = useTranslator(historyUikitMessages);
  const box = useRef<HTMLInputElement>(null);
  const consentId = useId();
  useEffect(() => {
    if (box.current) box.current.indeterminate = props.check === "indeterminate";
  }, [props.check]);
  const chatHeld = !props.aiConsentGranted || props.selected.count === 0;
  return (
    <div className="history-toolbar" role="toolbar">
      <input
        ref={box}
        type="checkbox"
        aria-label={t("multiselect.selectAll")}
        checked={props.check === "checked"}
        onChange={(event) => props.onCheckAll(event.target.checked)}
      />
      <span className="history-toolbar-count">{t("itemCount", { count: props.selected.count, capped: String(props.selected.capped) })}</span>
      <span className="history-toolbar-spacer" />
      <button
        type="button"
        disabled={chatHeld}
        aria-describedby={props.aiConsentGranted ? undefined : consentId}
        title={props.aiConsentGranted ? undefined : rowText("ai.consentRequired")}
        onClick={props.onChat}
      >
        <Icon glyph={MessageSquare} size="small" />
        {t("multiselect.chat")}
      </button>
      {!props.aiConsentGranted && (
        <span id={consentId} className="history-visually-hidden">
          {rowText("ai.consentRequired")}
        </span>
      )}
      {props.mayDelete && (
        <button type="button" className="button-danger history-toolbar-delete" onClick={props.onDelete}>
          <Icon glyph={Trash2} size="small" />
          {t("multiselect.delete")}
        </button>
      )}
    </div>
  );
}
