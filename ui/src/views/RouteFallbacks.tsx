// What a route shows instead of its page: the not-found view of an unknown
// path (or of a page that is not there yet) and the error view of a page
// that failed while it rendered ("Something went wrong!" with its message
// behind "Show Error"). Both carry a way back to the history.
import { Link, type ErrorComponentProps } from "@tanstack/react-router";
import { useState } from "react";
import { useTranslator } from "../shared/catalogue";
import { frameMessages } from "./frame/messages";
import { PATHS } from "../shared/paths";

function BackToHistory() {
  const t = useTranslator(frameMessages);
  return (
    <Link to={PATHS.history} className="route-fallback-back">
      {t("route.backToHistory")}
    </Link>
  );
}

export function NotFoundView() {
  const t = useTranslator(frameMessages);
  return (
    <div className="route-fallback">
      <p className="route-fallback-title">{t("route.notFound")}</p>
      <BackToHistory />
    </div>
  );
}

export function RouteErrorView({ error }: ErrorComponentProps) {
  const t = useTranslator(frameMessages);
  const [shown, setShown] = useState(false);
  return (
    <div className="route-fallback" role="alert">
      <p className="route-fallback-title">{t("route.error")}</p>
      <button type="button" aria-expanded={shown} onClick={() => setShown(!shown)}>
        {t(shown ? "route.hideError" : "route.showError")}
      </button>
      {shown && <pre className="route-fallback-message">{error instanceof Error ? error.message : String(error)}</pre>}
      <BackToHistory />
    </div>
  );
}
