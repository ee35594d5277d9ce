// The title bar, which is also the window's drag region: the app menu
// button and its popover menu (while the menu has an entry to offer), a
// spacer, the button that creates an item by hand and, where available, the
// screenshot button. The menu's keyboard
// rules: on the open menu's button Escape closes it and ArrowDown/ArrowUp
// focus the first/last entry; inside the list Escape closes it and returns
// focus to the button, the arrows move with wrapping, Home and End jump.
import {
  arrow,
  autoUpdate,
  flip,
  FloatingArrow,
  offset,
  shift,
  useDismiss,
  useFloating,
  useInteractions,
} from "@floating-ui/react";
import { QueryClientContext, useQuery } from "@tanstack/react-query";
import { useContext, useRef, useState, type KeyboardEvent, type MouseEvent } from "react";
import { Camera, Plus } from "lucide";
import { toast } from "sonner";
import { useTranslator } from "../../shared/catalogue";
import { Icon } from "../../shared/icons";
import { useAccount } from "../../account/account-context";
import { useApplication } from "../../app/application-context";
import * as enterpriseQueries from "../../items/queries/enterprise";
import { Logo } from "../../shared/Logo";
import { endClosingPress } from "../../shared/outside-press";
import type { TessaronHost } from "../../host/contract";
import type { AppMenuIcon as AppMenuIconValue } from "../../settings/registry";
import { useStored } from "../../settings/store";
import { setDialogOpen, useViewState } from "../../app/dialog-flags";
import { PATHS, type Navigate } from "../../shared/paths";
import { AppMenuIcon } from "../app-menu-icon/AppMenuIcon";
import type { Availability } from "./availability";
import { frameMessages } from "./messages";

type FrameKey = keyof typeof frameMessages.messages & string;

/** The toast text of a failed screenshot start, by the error's kind. */
export function screenshotFailureKey(error: unknown): FrameKey {
  const kind = typeof error === "object" && error !== null ? (error as { kind?: unknown }).kind : undefined;
  if (kind === "screen-recording-access") return "screenshot.accessNeeded";
  if (kind === "system-too-old") return "screenshot.systemTooOld";
  return "screenshot.failed";
}

export interface AppTitleBarProps {
  host: TessaronHost;
  available: Availability;
  navigate: Navigate;
  /** Runs whenever the menu opens (the settings page's preload). */
  onMenuOpen: () => void;
}

interface MenuEntry {
  key: string;
  label: FrameKey;
  run: () => void;
}

/** The icon with the enterprise dot while the signed-in account has an enterprise summary from the service. */
function EnterpriseAwareIcon({ icon }: { icon: AppMenuIconValue }) {
  const { service } = useApplication();
  const { signedIn, user } = useAccount();
  const userId = signedIn ? (user?.id ?? null) : null;
  const summary = useQuery(enterpriseQueries.summary(service, userId));
  return <AppMenuIcon value={icon} enterprise={userId !== null && Boolean(summary.data)} />;
}

/** The menu button's face; the enterprise is read through the items' query cache, when the frame has one. */
function MenuButtonFace({ icon }: { icon: AppMenuIconValue }) {
  return useContext(QueryClientContext) ? <EnterpriseAwareIcon icon={icon} /> : <AppMenuIcon value={icon} />;
}

export function AppTitleBar({ host, available, navigate, onMenuOpen }: AppTitleBarProps) {
  const t = useTranslator(frameMessages);
  const [open, setOpenState] = useState(false);
  const [icon] = useStored("appMenuIcon");
  const buttonRef = useRef<HTMLButtonElement | null>(null);
  const entryRefs = useRef<(HTMLButtonElement | null)[]>([]);
  const arrowRef = useRef<SVGSVGElement | null>(null);

  const setOpen = (next: boolean) => {
    setOpenState(next);
    if (next) onMenuOpen();
  };

  const { refs, floatingStyles, context } = useFloating({
    open,
    onOpenChange: (next, event, reason) => {
      if (!next) endClosingPress(event, reason);
      setOpen(next);
    },
    placement: "bottom-start",
    middleware: [offset(8), flip(), shift({ padding: 4 }), arrow({ element: arrowRef })],
    whileElementsMounted: autoUpdate,
  });
  // Escape is handled below, where it also decides where focus goes.
  const dismiss = useDismiss(context, { escapeKey: false });
  const { getReferenceProps, getFloatingProps } = useInteractions([dismiss]);

  const entries: MenuEntry[] = [
    ...(available.settings ? [{ key: "settings", label: "menu.settings" as const, run: () => navigate(PATHS.settings) }] : []),
    ...(available.bugReport ? [{ key: "bug", label: "menu.reportBug" as const, run: () => setDialogOpen("bugReport", true) }] : []),
    ...(available.featureRequest
      ? [{ key: "feature", label: "menu.requestFeature" as const, run: () => setDialogOpen("featureRequest", true) }]
      : []),
  ];

  const focusEntry = (index: number) => entryRefs.current[index]?.focus();
  const focusedIndex = () => entryRefs.current.findIndex((entry) => entry !== null && entry === document.activeElement);

  const onButtonKeyDown = (event: KeyboardEvent) => {
    if (!open) return;
    if (event.key === "Escape") setOpen(false);
    else if (event.key === "ArrowDown") focusEntry(0);
    else if (event.key === "ArrowUp") focusEntry(entries.length - 1);
    else return;
    event.preventDefault();
  };

  const onListKeyDown = (event: KeyboardEvent) => {
    const count = entries.length;
    const at = focusedIndex();
    switch (event.key) {
      case "Escape":
        setOpen(false);
        buttonRef.current?.focus();
        break;
      case "ArrowDown":
        focusEntry(at < 0 || at === count - 1 ? 0 : at + 1);
        break;
      case "ArrowUp":
        focusEntry(at <= 0 ? count - 1 : at - 1);
        break;
      case "Home":
        focusEntry(0);
        break;
      case "End":
        focusEntry(count - 1);
        break;
      default:
        return;
    }
    event.preventDefault();
  };

  const screenshot = () => {
    const port = host.screenshot;
    if (!port) return;
    port.beginCapture().then(
      (capture) => useViewState.setState({ screenshot: capture }),
      (error: unknown) => {
        console.error("Screenshot failed:", error);
        useViewState.setState({ screenshot: null });
        toast.error(t(screenshotFailureKey(error)));
      },
    );
  };

  // A press on the bar itself, not on one of its controls, moves the window.
  const onBarMouseDown = (event: MouseEvent) => {
    if (event.button !== 0 || (event.target as Element).closest("button, a, input, [role='menu']")) return;
    host.window?.startDragging?.().catch((error: unknown) => console.error("Could not move the window:", error));
  };

  return (
    <header className="app-title-bar" onMouseDown={onBarMouseDown}>
      {entries.length > 0 ? (
        <button
          type="button"
          className="icon-button app-menu-button"
          aria-label={t("titleBar.appMenu")}
          aria-haspopup="menu"
          aria-expanded={open}
          ref={(element) => {
            buttonRef.current = element;
            refs.setReference(element);
          }}
          {...getReferenceProps({ onClick: () => setOpen(!open), onKeyDown: onButtonKeyDown })}
        >
          <MenuButtonFace icon={icon} />
        </button>
      ) : (
        // Without a menu to offer, the bar still carries the product's mark.
        <span className="app-title-bar-mark" aria-hidden="true">
          <Logo className="app-menu-icon" size={20} />
        </span>
      )}
      <span className="app-title-bar-spacer" />
      <button
        type="button"
        className="icon-button app-title-bar-action"
        aria-label={t("titleBar.createItem")}
        onClick={() => setDialogOpen("manualItemCreation", true)}
      >
        <Icon glyph={Plus} />
      </button>
      {available.screenshot && (
        <button type="button" className="icon-button app-title-bar-action" aria-label={t("titleBar.screenshot")} onClick={screenshot}>
          <Icon glyph={Camera} />
        </button>
      )}
      {open && entries.length > 0 && (
        <div className="surface-menu app-menu" ref={refs.setFloating} style={floatingStyles} {...getFloatingProps()}>
          <FloatingArrow ref={arrowRef} context={context} className="surface-menu-arrow" strokeWidth={1} />
          <div role="menu" aria-label={t("titleBar.appMenu")} onKeyDown={onListKeyDown} onClick={() => setOpen(false)}>
            {entries.map((entry, index) => (
              <button
                key={entry.key}
                type="button"
                role="menuitem"
                className="menu-item"
                tabIndex={-1}
                ref={(element) => {
                  entryRefs.current[index] = element;
                }}
                onClick={entry.run}
              >
                {t(entry.label)}
              </button>
            ))}
          </div>
        </div>
      )}
    </header>
  );
}
