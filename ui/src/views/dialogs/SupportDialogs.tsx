// The support dialogs of the app menu: the bug report and the feature
// request. Every field is required; while the request runs the submit
// button reads "Submitting..." and is disabled. A success shows its toast,
// clears the fields and closes the dialog; a failure shows its toast and
// leaves the dialog and its fields as they are. Nothing is retried.
import { useState, type FormEvent } from "react";
import { toast } from "sonner";
import { useTranslator } from "../../shared/catalogue";
import type { ServiceClient } from "../../service/client";
import { sendBugReport, sendFeatureRequest } from "../../service/support";
import { useDialogFlag, type DialogFlag } from "../../app/dialog-flags";
import { ModalDialog } from "../../shared/dialog/ModalDialog";
import { supportMessages } from "./messages";

type SupportKey = keyof typeof supportMessages.messages & string;

interface FieldSpec {
  name: string;
  label: SupportKey;
  placeholder: SupportKey;
  /** 1 is a one-line field; more is a text area of that many lines. */
  rows: number;
}

interface SupportFormSpec {
  id: string;
  flag: DialogFlag;
  title: SupportKey;
  fields: readonly FieldSpec[];
  cancel: SupportKey;
  submit: SupportKey;
  submitting: SupportKey;
  success: SupportKey;
  failure: SupportKey;
  send(service: Pick<ServiceClient, "post">, values: Record<string, string>): Promise<void>;
  failureContext: string;
}

export const BUG_REPORT_DIALOG_ID = "bug-report-dialog";
export const FEATURE_REQUEST_DIALOG_ID = "feature-request-dialog";

const BUG_REPORT: SupportFormSpec = {
  id: BUG_REPORT_DIALOG_ID,
  flag: "bugReport",
  title: "bugReport.title",
  fields: [
    { name: "summary", label: "bugReport.summaryLabel", placeholder: "bugReport.summaryPlaceholder", rows: 1 },
    { name: "expected", label: "bugReport.expectedLabel", placeholder: "bugReport.expectedPlaceholder", rows: 2 },
    { name: "steps", label: "bugReport.stepsLabel", placeholder: "bugReport.stepsPlaceholder", rows: 2 },
  ],
  cancel: "bugReport.cancel",
  submit: "bugReport.submit",
  submitting: "bugReport.submitting",
  success: "bugReport.success",
  failure: "bugReport.failure",
  send: (service, v) => sendBugReport(service, { summary: v.summary ?? "", expected: v.expected ?? "", steps: v.steps ?? "" }),
  failureContext: "Failed to submit bug report:",
};

const FEATURE_REQUEST: SupportFormSpec = {
  id: FEATURE_REQUEST_DIALOG_ID,
  flag: "featureRequest",
  title: "featureRequest.title",
  fields: [
    { name: "title", label: "featureRequest.titleLabel", placeholder: "featureRequest.titlePlaceholder", rows: 1 },
    { name: "description", label: "featureRequest.descriptionLabel", placeholder: "featureRequest.descriptionPlaceholder", rows: 4 },
  ],
  cancel: "featureRequest.cancel",
  submit: "featureRequest.submit",
  submitting: "featureRequest.submitting",
  success: "featureRequest.success",
  failure: "featureRequest.failure",
  send: (service, v) => sendFeatureRequest(service, { title: v.title ?? "", description: v.description ?? "" }),
  failureContext: "Failed to submit feature request:",
};

const emptyValues = (spec: SupportFormSpec) => Object.fromEntries(spec.fields.map((field) => [field.name, ""]));

function SupportDialog({ spec, service }: { spec: SupportFormSpec; service: Pick<ServiceClient, "post"> }) {
  const t = useTranslator(supportMessages);
  const [open, setOpen] = useDialogFlag(spec.flag);
  const [values, setValues] = useState<Record<string, string>>(() => emptyValues(spec));
  const [sending, setSending] = useState(false);

  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (sending) return;
    setSending(true);
    spec.send(service, values).then(
      () => {
        toast.success(t(spec.success));
        setValues(emptyValues(spec));
        setOpen(false);
      },
      (error: unknown) => {
        console.error(spec.failureContext, error);
        toast.error(t(spec.failure));
      },
    ).finally(() => setSending(false));
  };

  return (
    <ModalDialog id={spec.id} title={t(spec.title)} open={open} onClose={() => setOpen(false)}>
      <form onSubmit={submit}>
        {spec.fields.map((field) => {
          // Apart from the dialog's own ids (its title is "<dialog id>-title").
          const id = `${spec.id}-field-${field.name}`;
          const common = {
            id,
            name: field.name,
            required: true,
            placeholder: t(field.placeholder),
            value: values[field.name] ?? "",
            onChange: (event: { target: { value: string } }) =>
              setValues((current) => ({ ...current, [field.name]: event.target.value })),
          };
          return (
            <div className="dialog-field" key={field.name}>
              <label htmlFor={id}>{t(field.label)}</label>
              {field.rows === 1 ? <input type="text" {...common} /> : <textarea rows={field.rows} {...common} />}
            </div>
          );
        })}
        <div className="dialog-actions">
          <button type="button" onClick={() => setOpen(false)}>
            {t(spec.cancel)}
          </button>
          <button type="submit" className="button-primary" disabled={sending}>
            {sending ? t(spec.submitting) : t(spec.submit)}
          </button>
        </div>
      </form>
    </ModalDialog>
  );
}

export function BugReportDialog({ service }: { service: Pick<ServiceClient, "post"> }) {
  return <SupportDialog spec={BUG_REPORT} service={service} />;
}

export function FeatureRequestDialog({ service }: { service: Pick<ServiceClient, "post"> }) {
  return <SupportDialog spec={FEATURE_REQUEST} service={service} />;
}
