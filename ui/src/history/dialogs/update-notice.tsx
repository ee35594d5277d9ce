// The update notice of the history panel: while the user is signed in on a
// host that offers updates but does not install them itself, the service's
// "check-updates" is asked at once and every five minutes; its answer says
// whether an update is there and whether it is required. The notice shows
// the service's message as markdown and sends the user to the download page
// through the host.
import { CircleArrowDown } from "lucide";
import { Icon } from "../../shared/icons";
import { useEffect, useState } from "react";
import { useAccount } from "../../account/account-context";
import { useTranslator } from "../../shared/catalogue";
import { isOn } from "../../host/capabilities";
import { LinkOpenerProvider } from "../render/content-links";
import { MarkdownBlock } from "../render/text-views";
import { useApplication } from "../../app/application-context";
import { historyDialogMessages } from "./messages";
import "./dialogs.css";

export const UPDATE_CHECK_INTERVAL_MS = 300_000;

export interface AppUpdate {
  /** A required update replaces the whole page. */
  required: boolean;
  /** Markdown from the service, or null for the default text. */
  message: string | null;
}

/** The update an answer of "check-updates" announces; null when there is none. */
export function updateOf(answer: unknown): AppUpdate | null {
  const update = (answer as { update?: unknown } | null)?.update;
  if (typeof update !== "object" || update === null || Array.isArray(update)) return null;
  const { required, message } = update as { required?: unknown; message?: unknown };
  return { required: required === true, message: typeof message === "string" && message.trim() !== "" ? message : null };
}

/** The update the service announces, while the notice applies; null otherwise. */
export function useUpdateNotice(): AppUpdate | null {
  const { host, service } = useApplication();
  const { signedIn } = useAccount();
  const applies = signedIn && isOn(host.capabilities, "appUpdates") && !isOn(host.capabilities, "appAutoUpdate");
  const [update, setUpdate] = useState<AppUpdate | null>(null);
  useEffect(() => {
    setUpdate(null);
    if (!applies) return undefined;
    let live = true;
    // A failed check keeps the last answer; the service client logs it.
    const check = () =>
      service.get<unknown>("check-updates").then(
        (answer) => live && setUpdate(updateOf(answer)),
        () => undefined,
      );
    void check();
    const timer = setInterval(() => void check(), UPDATE_CHECK_INTERVAL_MS);
    return () => {
      live = false;
      clearInterval(timer);
    };
  }, [applies, service]);
  return applies ? update : null;
}

function UpdateIcon() {
  return <Icon glyph={CircleArrowDown} size="large" className="update-notice-icon" />;
}

export interface UpdateNoticeProps {
  update: AppUpdate;
  log?: Pick<Console, "error">;
}

export function UpdateNotice({ update, log = console }: UpdateNoticeProps) {
  const t = useTranslator(historyDialogMessages);
  const { host } = useApplication();
  const downloadURL = host.appInfo?.downloadURL ?? "";
  const open = (url: string) => {
    if (!host.urls) return;
    host.urls.openUrl(url).catch((error: unknown) => log.error("Failed to open the download page:", error));
  };
  return (
    <section className="update-notice" data-required={update.required ? "" : undefined} aria-labelledby="update-notice-title">
      <UpdateIcon />
      <h2 id="update-notice-title">{t("update.title")}</h2>
      {/* Links in the message open in the browser too; the panel never navigates away. */}
      <LinkOpenerProvider open={host.urls ? open : null}>
        <div className="update-notice-message">
          {update.message !== null ? <MarkdownBlock text={update.message} /> : <p>{t("update.defaultMessage")}</p>}
        </div>
      </LinkOpenerProvider>
      <a
        className="update-notice-download"
        href={downloadURL}
        onClick={(event) => {
          event.preventDefault();
          open(downloadURL);
        }}
      >
        {t("update.download")}
      </a>
    </section>
  );
}
