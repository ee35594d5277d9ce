// The pill over the filtered list telling how many new items the filter
// hides; a click clears the filters.
import { useTranslator } from "../shared/catalogue";
import { historyUikitMessages } from "./messages";

export function ArrivalsPill({ count, onClear }: { count: number; onClear(): void }) {
  const t = useTranslator(historyUikitMessages);
  return (
    <button type="button" className="history-arrivals" aria-label={t("filters.newItemsLabel", { count })} onClick={onClear}>
      <span className="history-arrivals-dot" aria-hidden="true" />
      <span>{t("filters.newItems", { count })}</span>
      <span aria-hidden="true">{t("filters.separator")}</span>
      <span>{t("filters.newItemsAction")}</span>
    </button>
  );
}
