// The frame every page is drawn in: the skip link (with the main landmark
// only), the title bar, the update banner (with the update flow it runs),
// the screenshot overlay while a capture is open, the main content holding the page and the frame's
// dialogs (the account's and the support dialogs only while signed in; the
// chat dialog too, loaded the first time it opens and kept from then on), the
// toast area at the bottom centre (above any open modal dialog), and the standing effects: the settings
// pusher (which also starts the host), the feature flags with the signed-in
// user identified to them, the capture road with automatic tagging and the
// screenshot actions with their AI work.
import { lazy, Suspense, useMemo, useRef, useState, type ReactNode } from "react";
import { useAccount } from "../../account/account-context";
import { useSyncEngine } from "../../items/sync/provider";
import { CredentialErrorDialog, DeleteAccountDialog } from "../../account/dialogs";
import type { Application } from "../../app/application";
import { useTranslator } from "../../shared/catalogue";
import { CaptureRoad } from "./CaptureRoad";
import { ScreenshotActions } from "./ScreenshotActions";
import { useFrameEnrichment } from "../../app/enrichment";
import { UpdateBanner, useUpdateFlow } from "./UpdateBanner";
import { SettingsPusher } from "../../settings/pusher";
import { clearScreenshot, useDialogFlag, useViewState } from "../../app/dialog-flags";
import { ResetAppDialog, SyncMismatchDialog } from "../dialogs/FrameDialogs";
import { AiConsentDialog } from "../dialogs/AiConsentDialog";
import { BugReportDialog, FeatureRequestDialog } from "../dialogs/SupportDialogs";
import { PAGES } from "../pages";
import type { Navigate } from "../../shared/paths";
import { AppTitleBar } from "./AppTitleBar";
import { FrameFlagsProvider, useFeatureFlags } from "../../app/feature-flags";
import { availability } from "./availability";
import { frameMessages } from "./messages";
import { ScreenshotPlace } from "./ScreenshotPlace";
import { ToastArea } from "./ToastArea";
import { LinkOpenerProvider, type OpenLink } from "../../history/render/content-links";
import "./frame.css";

export const MAIN_CONTENT_ID = "main-content";

export interface AppFrameProps {
  application: Application;
  /** Whether the content is the main landmark (every page but sign-in). */
  landmark: boolean;
  navigate: Navigate;
  /** Runs the reset the reset-app dialog confirms. */
  onReset: () => void;
  onMenuOpen: () => void;
  /** Whether the items runtime is there for the capture road. */
  captures: boolean;
  children: ReactNode;
}

// The chat dialog: its code loads the first time its flag turns true; then it stays mounted.
const ChatDialog = lazy(() => import("../../history/chat/ChatDialog"));
function ChatDialogPlace() {
  const open = useViewState((state) => state.chat);
  const [wanted, setWanted] = useState(open);
  if (open && !wanted) setWanted(true);
  return wanted ? (
    <Suspense fallback={null}>
      <ChatDialog />
    </Suspense>
  ) : null;
}

function SignedInDialogs({ application, userId, chat }: { application: Application; userId: string | null; chat: boolean }) {
  const [deleteAccountOpen, setDeleteAccountOpen] = useDialogFlag("deleteAccount");
  const engine = useSyncEngine();
  return (
    <>
      <DeleteAccountDialog open={deleteAccountOpen} onClose={() => setDeleteAccountOpen(false)} />
      <AiConsentDialog />
      <CredentialErrorDialog />
      <SyncMismatchDialog key={userId ?? ""} engine={engine} />
      <FeatureRequestDialog service={application.service} />
      <BugReportDialog service={application.service} />
      {chat && <ChatDialogPlace />}
    </>
  );
}

/** Links in rendered content open in the user's browser through the host, when it can open addresses. */
function openLink(host: Application["host"]): OpenLink | null {
  const urls = host.urls;
  if (!urls) return null;
  return (url) => void urls.openUrl(url).catch((error: unknown) => console.error("Could not open the link:", error));
}

export function AppFrame({ application, landmark, navigate, onReset, onMenuOpen, captures, children }: AppFrameProps) {
  const { host } = application;
  const t = useTranslator(frameMessages);
  const { signedIn, userId } = useAccount();
  const flags = useFeatureFlags(host, signedIn ? userId : null);
  const updates = useUpdateFlow(host, flags);
  const available = availability(host, flags, signedIn, {
    settingsPage: PAGES.settings !== null,
  });
  const capture = useViewState((state) => state.screenshot);
  const mainRef = useRef<HTMLElement | null>(null);
  const engine = useSyncEngine();
  const enrichment = useFrameEnrichment(application, engine);
  const opener = useMemo(() => openLink(host), [host]);

  const content = (
    <LinkOpenerProvider open={opener}>
      <FrameFlagsProvider value={flags}>{children}</FrameFlagsProvider>
      <ResetAppDialog onConfirm={onReset} />
      {signedIn && <SignedInDialogs application={application} userId={userId} chat={captures} />}
    </LinkOpenerProvider>
  );

  return (
    <div className="app-frame">
      {landmark && (
        <a
          className="skip-link"
          href={`#${MAIN_CONTENT_ID}`}
          onClick={(event) => {
            event.preventDefault();
            mainRef.current?.focus();
          }}
        >
          {t("frame.skipToContent")}
        </a>
      )}
      <AppTitleBar host={host} available={available} navigate={navigate} onMenuOpen={onMenuOpen} />
      <UpdateBanner flow={updates} />
      {capture && <ScreenshotPlace host={host} capture={capture} flags={flags} signedIn={signedIn} syncEngine={engine !== null} />}
      {landmark ? (
        <main id={MAIN_CONTENT_ID} tabIndex={-1} ref={mainRef} className="app" data-host={host.kind}>
          {content}
        </main>
      ) : (
        <div className="app" data-host={host.kind}>
          {content}
        </div>
      )}
      {/* Before the pusher, so that the toast area listens before the first toast. */}
      <ToastArea />
      <SettingsPusher host={host} />
      {captures && <CaptureRoad host={host} assets={application.assets} tagging={enrichment.tagging} />}
      {captures && <ScreenshotActions host={host} clearCapture={clearScreenshot} {...enrichment.screenshot} />}
    </div>
  );
}
