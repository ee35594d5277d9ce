// The picker of the app menu's icon: a labelled group of toggle buttons, one
// per built-in icon and then "Upload", which opens the file chooser; the
// chosen file is converted (convert.ts) and stored, or its refusal shown in
// the alert line below. The chooser is emptied at once so the same file can
// be chosen again, and only the latest of overlapping uploads counts. While
// the chooser is open the window is held shown (`holdWindow`): its blur
// would hide the window for good; the hold ends with a choice, a cancel, or
// the window's focus coming back.
import { Upload } from "lucide";
import { useEffect, useRef, useState, type ChangeEvent, type ReactNode } from "react";
import { APP_MENU_ICON_NAMES, type AppMenuIcon as AppMenuIconValue } from "../../settings/registry";
import { useTranslator } from "../../shared/catalogue";
import { Icon } from "../../shared/icons";
import { Tooltip } from "../../shared/Tooltip";
import { AppMenuIcon } from "./AppMenuIcon";
import { convertIconFile, ICON_FILE_ACCEPT } from "./convert";
import { failureOf } from "./failure";
import { appMenuIconMessages } from "./messages";

export interface AppMenuIconPickerProps {
  value: AppMenuIconValue;
  label: string;
  onChange: (value: AppMenuIconValue) => void;
  /** Keeps the window shown while the file chooser is open; answers the release. */
  holdWindow?: () => () => void;
}

function Choice({ label, pressed, onClick, children }: { label: string; pressed: boolean; onClick: () => void; children: ReactNode }) {
  return (
    <Tooltip text={label}>
      {(wiring) => (
        <button type="button" className="icon-button app-menu-choice" aria-label={label} aria-pressed={pressed} onClick={onClick} {...wiring}>
          {children}
        </button>
      )}
    </Tooltip>
  );
}

export function AppMenuIconPicker({ value, label, onChange, holdWindow }: AppMenuIconPickerProps) {
  const t = useTranslator(appMenuIconMessages);
  const [failure, setFailure] = useState<string | null>(null);
  const chooser = useRef<HTMLInputElement>(null);
  const latest = useRef(0);
  const held = useRef<{ release: () => void; blurred: boolean } | null>(null);

  const letGo = () => {
    held.current?.release();
    held.current = null;
  };
  useEffect(() => {
    const input = chooser.current;
    const blurred = () => {
      if (held.current) held.current.blurred = true;
    };
    // The chooser has closed once the window has its focus back.
    const focused = () => {
      if (held.current?.blurred) letGo();
    };
    input?.addEventListener("cancel", letGo);
    window.addEventListener("blur", blurred);
    window.addEventListener("focus", focused);
    return () => {
      input?.removeEventListener("cancel", letGo);
      window.removeEventListener("blur", blurred);
      window.removeEventListener("focus", focused);
      letGo();
    };
  }, []);

  const openChooser = () => {
    letGo();
    if (holdWindow) held.current = { release: holdWindow(), blurred: false };
    chooser.current?.click();
  };

  const choose = (next: AppMenuIconValue) => {
    latest.current += 1;
    setFailure(null);
    onChange(next);
  };

  const upload = (event: ChangeEvent<HTMLInputElement>) => {
    letGo();
    const file = event.target.files?.[0];
    event.target.value = "";
    if (!file) return;
    const attempt = ++latest.current;
    convertIconFile(file).then(
      (icon) => {
        if (attempt === latest.current) choose(icon);
      },
      (error: unknown) => {
        if (attempt !== latest.current) return;
        const code = failureOf(error);
        if (code === "unreadableImage") console.warn("The icon could not be converted:", error);
        setFailure(t(`appMenuIcon.errors.${code}`));
      },
    );
  };

  return (
    <div className="app-menu-picker">
      <div className="app-menu-choices" role="group" aria-label={label}>
        {APP_MENU_ICON_NAMES.map((name) => (
          <Choice
            key={name}
            label={t(`appMenuIcon.${name}`)}
            pressed={value.kind === "builtin" && value.name === name}
            onClick={() => choose({ kind: "builtin", name })}
          >
            <AppMenuIcon value={{ kind: "builtin", name }} />
          </Choice>
        ))}
        <Choice label={t("appMenuIcon.upload")} pressed={value.kind === "custom"} onClick={openChooser}>
          <Icon glyph={Upload} />
        </Choice>
        <input ref={chooser} type="file" accept={ICON_FILE_ACCEPT} hidden tabIndex={-1} onChange={upload} />
      </div>
      {failure !== null && (
        <p className="app-menu-picker-alert" role="alert">
          {failure}
        </p>
      )}
    </div>
  );
}
