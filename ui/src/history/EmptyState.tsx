// The list viewport with nothing to list: the empty filtered list (its
// badge, title with the filter count, the date's remove button and "Clear
// all filters"), or the empty history with or without a search text.
import { useTranslator } from "../shared/catalogue";
import { ui as searchText } from "./search/messages";
import { CameraIcon, CopyIcon, FilterIcon } from "./icons";
import { historyUikitMessages } from "./messages";
import type { ViewportContent } from "./viewport";

export interface EmptyStateProps {
  content: Extract<ViewportContent, { kind: "filtersEmpty" | "noMatches" | "noItems" }>;
  onRemoveDate(): void;
  onClearAll(): void;
}

export function EmptyState({ content, onRemoveDate, onClearAll }: EmptyStateProps) {
  const t = useTranslator(historyUikitMessages);
  if (content.kind === "filtersEmpty") {
    return (
      <div className="history-empty" data-empty="filters">
        <span className="history-empty-badge">
          <FilterIcon />
        </span>
        <h2 className="history-empty-title">{t("filters.empty.title", { count: content.count })}</h2>
        <p className="history-empty-text">{t("filters.empty.description")}</p>
        <div className="history-empty-actions">
          {content.hasRange && (
            <button type="button" aria-label={searchText("filters.removeFilter", { filter: "date" })} onClick={onRemoveDate}>
              {t("filters.empty.remove", { filter: "date" })}
            </button>
          )}
          <button type="button" onClick={onClearAll}>
            {searchText("filters.clearAll")}
          </button>
        </div>
      </div>
    );
  }
  const noMatches = content.kind === "noMatches";
  return (
    <div className="history-empty" data-empty={noMatches ? "search" : "history"}>
      <span className="history-empty-icons">
        <CopyIcon />
        <CameraIcon />
      </span>
      <h2 className="history-empty-title">{t(noMatches ? "emptyHistory.noMatchesTitle" : "emptyHistory.noCopiesTitle")}</h2>
      <p className="history-empty-text">{t(noMatches ? "emptyHistory.noMatchesMessage" : "emptyHistory.noCopiesMessage")}</p>
    </div>
  );
}
