// The frame's update banner (a polite live region): the download's progress,
// the ready update with "Restart and update" and "Later", and the
// installation; and the hook that runs the update flow for as long as the
// frame lives, enabled by the host's capability and port, the setting and
// the rollout flag.
import { useEffect, useState, useSyncExternalStore } from "react";
import { createUpdateFlow, type UpdateFlow, type UpdateFlowSnapshot } from "../../app/auto-update";
import { autoUpdateMessages } from "../../app/auto-update-messages";
import { isOn } from "../../host/capabilities";
import { autoUpdatePortOf } from "../../host/auto-update";
import type { TessaronHost } from "../../host/contract";
import { panelToasts } from "../../items/capture/toasts";
import { useTranslator } from "../../shared/catalogue";
import { pageVisibility } from "../../shared/window-visibility";
import { useStored } from "../../settings";
import type { FeatureFlags } from "../../service/telemetry/flags";

function trackerOf(host: Pick<TessaronHost, "analytics">) {
  return (event: string, properties: Record<string, unknown>) => {
    const track = (host.analytics as { track?: unknown } | undefined)?.track;
    if (typeof track !== "function") return;
    Promise.resolve(track.call(host.analytics, event, properties)).catch((error: unknown) =>
      console.error("Analytics could not record the update step:", error),
    );
  };
}

const onlineEvents = (listener: () => void) => {
  window.addEventListener("online", listener);
  return () => window.removeEventListener("online", listener);
};

/** The frame's update flow: made at mount, released when the frame goes. */
export function useUpdateFlow(host: TessaronHost, flags: FeatureFlags): UpdateFlow {
  const [autoUpdate] = useStored("autoUpdate");
  const port = autoUpdatePortOf(host.autoUpdate);
  const [flow] = useState(() =>
    createUpdateFlow({
      port,
      track: trackerOf(host),
      showError: (text) => panelToasts.error(text),
      visibility: pageVisibility(),
      onOnline: onlineEvents,
    }),
  );
  useEffect(() => () => flow.dispose(), [flow]);
  const enabled = isOn(host.capabilities, "appAutoUpdate") && port !== null && autoUpdate && flags.autoUpdate;
  useEffect(() => flow.setEnabled(enabled), [flow, enabled]);
  return flow;
}

export function UpdateBanner({ flow }: { flow: UpdateFlow }) {
  const snapshot = useSyncExternalStore(flow.subscribe, flow.snapshot);
  return <UpdateBannerView snapshot={snapshot} onRestart={() => void flow.restart()} onLater={() => flow.dismiss()} />;
}

export function UpdateBannerView({
  snapshot,
  onRestart,
  onLater,
}: {
  snapshot: UpdateFlowSnapshot;
  onRestart: () => void;
  onLater: () => void;
}) {
  const t = useTranslator(autoUpdateMessages);
  const { state, visible } = snapshot;
  let body = null;
  if (visible && state.phase === "downloading") {
    const known = state.total !== null && state.total > 0;
    const percent = known ? Math.min(100, Math.round((state.downloaded / state.total!) * 100)) : 0;
    body = (
      <>
        <p className="update-banner-title">{t("autoUpdate.title", { version: state.version })}</p>
        <p className="update-banner-message">
          {known
            ? t("autoUpdate.downloading", { version: state.version, percent })
            : t("autoUpdate.downloadingUnknown", { version: state.version })}
        </p>
        {known ? (
          <progress className="update-banner-progress" aria-label={t("autoUpdate.progress")} max={100} value={percent} />
        ) : (
          <progress className="update-banner-progress" aria-label={t("autoUpdate.progress")} />
        )}
      </>
    );
  } else if (visible && state.phase === "ready") {
    body = (
      <>
        <p className="update-banner-title">{t("autoUpdate.readyTitle", { version: state.version })}</p>
        <p className="update-banner-message">{t("autoUpdate.readyMessage")}</p>
        <div className="update-banner-actions">
          <button type="button" className="button-primary" onClick={onRestart}>
            {t("autoUpdate.restart")}
          </button>
          <button type="button" className="button-ghost" onClick={onLater}>
            {t("autoUpdate.later")}
          </button>
        </div>
      </>
    );
  } else if (visible && state.phase === "installing") {
    body = (
      <>
        <p className="update-banner-title">{t("autoUpdate.title", { version: state.version })}</p>
        <p className="update-banner-message">{t("autoUpdate.installing", { version: state.version })}</p>
        <div className="update-banner-actions">
          <button type="button" className="button-primary" disabled>
            {t("autoUpdate.restart")}
          </button>
          <button type="button" className="button-ghost" disabled>
            {t("autoUpdate.later")}
          </button>
        </div>
      </>
    );
  }
  // The live region stays in place (empty while idle) so that its changes are announced.
  return (
    <section className="update-banner" aria-live="polite" data-phase={body === null ? "idle" : state.phase}>
      {body}
    </section>
  );
}
