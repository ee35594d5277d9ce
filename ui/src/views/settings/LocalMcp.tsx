// The "Integrations" section's local MCP row and its dialog: the switch of
// the local MCP server (read when the dialog opens, disabled until then and
// while a change runs, showing the value the native side answers), and the
// client configuration, whose JSON line the "Copy" button puts on the system
// clipboard.
import { useEffect, useState } from "react";
import { toast } from "sonner";
import { useTranslator } from "../../shared/catalogue";
import { ModalDialog } from "../../shared/dialog/ModalDialog";
import { shownMessage } from "../../shared/error-text";
import type { LocalMcpPort } from "../../host/contract";
import { settingsPageMessages } from "./messages";
import { SettingsRow } from "./rows";

export const MCP_DIALOG_ID = "local-mcp-dialog";

/** The command an MCP client runs, shown above the configuration. */
export const MCP_COMMAND_LINE = "tessaron mcp serve";
/** The configuration an MCP client takes: the one line that "Copy" copies. */
export const MCP_CONFIGURATION = JSON.stringify({ mcpServers: { tessaron: { command: "tessaron", args: ["mcp", "serve"] } } });

export function LocalMcpRow({ port }: { port: LocalMcpPort }) {
  const t = useTranslator(settingsPageMessages);
  const [open, setOpen] = useState(false);
  return (
    <>
      <SettingsRow label={t("mcp.label")}>
        <button type="button" onClick={() => setOpen(true)}>
          {t("mcp.configure")}
        </button>
      </SettingsRow>
      <ModalDialog id={MCP_DIALOG_ID} title={t("mcp.dialogTitle")} open={open} onClose={() => setOpen(false)}>
        <LocalMcpSettings port={port} />
      </ModalDialog>
    </>
  );
}


/** The dialog's content; mounted while the dialog is open, so each opening reads the setting again. */
function LocalMcpSettings({ port }: { port: LocalMcpPort }) {
  const t = useTranslator(settingsPageMessages);
  const [enabled, setEnabled] = useState<boolean | null>(null);
  const [pending, setPending] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [copied, setCopied] = useState(false);

  useEffect(() => {
    let live = true;
    port.getEnabled().then(
      (value) => {
        if (live) setEnabled(value);
      },
      (failure: unknown) => {
        console.error("Failed to read the local MCP setting:", failure);
        if (live) setError(shownMessage(failure) ?? t("mcp.failed"));
      },
    );
    return () => {
      live = false;
    };
  }, [port, t]);

  const flip = () => {
    if (enabled === null || pending) return;
    setPending(true);
    setError(null);
    port
      .setEnabled(!enabled)
      .then(setEnabled, (failure: unknown) => {
        console.error("Failed to change the local MCP setting:", failure);
        setError(shownMessage(failure) ?? t("mcp.failed"));
      })
      .finally(() => setPending(false));
  };

  const copy = () => {
    navigator.clipboard.writeText(MCP_CONFIGURATION).then(
      () => setCopied(true),
      (failure: unknown) => {
        console.error("Failed to copy the local MCP configuration:", failure);
        toast.error(t("mcp.copyFailed"));
      },
    );
  };

  return (
    <div className="settings-mcp">
      <div className="settings-row">
        <label className="settings-row-label" htmlFor="local-mcp-enabled">
          {t("mcp.run")}
        </label>
        <input
          id="local-mcp-enabled"
          type="checkbox"
          checked={enabled === true}
          disabled={enabled === null || pending}
          onChange={flip}
        />
      </div>
      <p className="settings-muted">{t("mcp.note")}</p>
      {error !== null && (
        <p className="settings-error" role="alert">
          {error}
        </p>
      )}
      <p className="settings-mcp-label">
        {t("mcp.configuration")}
      </p>
      <pre className="settings-code">
        {`${MCP_COMMAND_LINE}\n\n${MCP_CONFIGURATION}`}
      </pre>
      <div className="dialog-actions">
        <button type="button" onClick={copy}>
          {copied ? t("mcp.copied") : t("mcp.copy")}
        </button>
      </div>
      <p className="settings-muted">{t("mcp.path")}</p>
    </div>
  );
}
