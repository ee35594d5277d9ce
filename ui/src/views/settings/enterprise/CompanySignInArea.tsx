// The Enterprise tab's company sign-in area: the domains with their
// readiness, the enforcement switch behind its confirmation, one block per
// connection with its records and endpoints and the owner's actions, and,
// for owners, the new-connection draft and the selected connection's
// configuration. Every change goes through the area's one wrapper and is
// followed by a fresh read. Client secrets are sent and then dropped from
// the page's state, whatever the answer.
import { useId, useState } from "react";
import { LOCALE, useTranslator } from "../../../shared/catalogue";
import { SectionHeading } from "../rows";
import { useChangeArea, type ChangeArea } from "./area";
import type { EnterpriseData } from "./data";
import { enterpriseMessages, type EnterpriseKey } from "./messages";
import {
  configurationBody,
  connectionActions,
  domainsOf,
  enterprisePath,
  MIN_SECRET_LENGTH,
  type CompanySignInView,
  type ConnectionAction,
  type ConnectionStatus,
  type Protocol,
  type SsoConnection,
} from "./model";

const STATUS_KEYS: Record<ConnectionStatus, EnterpriseKey> = {
  draft: "enterpriseSso.statusDraft",
  pending_review: "enterpriseSso.statusPendingReview",
  active: "enterpriseSso.statusActive",
  disabled: "enterpriseSso.statusDisabled",
  rejected: "enterpriseSso.statusRejected",
};

const READINESS_KEYS: Record<string, EnterpriseKey> = { ready: "enterpriseSso.covered", unverified: "enterpriseSso.notVerified" };

/** A time as local date and time. */
export function localTime(at: string): string {
  const date = new Date(at);
  return Number.isNaN(date.getTime()) ? at : new Intl.DateTimeFormat(LOCALE, { dateStyle: "medium", timeStyle: "short" }).format(date);
}

const EMPTY_CONFIGURATION = { samlMetadata: "", issuer: "", clientId: "", clientSecret: "" };

export function CompanySignInArea({ data, view }: { data: EnterpriseData; view: CompanySignInView }) {
  const t = useTranslator(enterpriseMessages);
  const area = useChangeArea(t("enterpriseSso.failed"), data.refetchCompanySignIn);
  const [confirming, setConfirming] = useState(false);
  const [selected, setSelected] = useState<string | null>(null);
  const sep = t("enterpriseSso.separator");
  const introId = useId();
  const selectedConnection = view.connections.find((c) => c.id === selected) ?? null;

  const enforce = (enforced: boolean) =>
    void area.run(async () => {
      await data.service.patch("enterprise/sso/enforcement", { json: { enforced } });
    });

  return (
    <>
      <SectionHeading>{t("enterpriseSso.title")}</SectionHeading>
      <div className="enterprise-block" role="group" aria-labelledby={introId}>
        <h3 id={introId} className="enterprise-block-title">
          {t("enterpriseSso.intro")}
        </h3>
        {area.error !== null && (
          <p className="settings-error enterprise-error" role="alert">
            {area.error}
          </p>
        )}
        {!view.canManage && <p className="settings-muted">{t("enterpriseSso.ownerOnly")}</p>}
        {view.suspendedUntil && <p className="settings-muted">{t("enterpriseSso.suspended", { at: localTime(view.suspendedUntil) })}</p>}
        {view.domains.length > 0 && (
          <div className="enterprise-badges">
            {view.domains.map((d) => (
              <span key={d.domain} className="enterprise-badge" data-readiness={d.readiness}>
                {d.domain}
                {sep}
                {t(READINESS_KEYS[d.readiness] ?? "enterpriseSso.noConnection")}
              </span>
            ))}
          </div>
        )}
        {view.canManage && (
          <>
            <div className="enterprise-inline">
              <button type="button" disabled={area.busy || view.enforced} onClick={() => setConfirming(true)}>
                {t("enterpriseSso.require")}
              </button>
              <button type="button" disabled={area.busy || !view.enforced} onClick={() => enforce(false)}>
                {t("enterpriseSso.allowLinks")}
              </button>
            </div>
            <p className="settings-muted">{t("enterpriseSso.requireHint")}</p>
            {confirming && (
              <div className="enterprise-confirm" role="alert">
                <p>{t("enterpriseSso.confirm")}</p>
                <div className="enterprise-inline">
                  <button
                    type="button"
                    className="button-danger"
                    disabled={area.busy}
                    onClick={() => {
                      setConfirming(false);
                      enforce(true);
                    }}
                  >
                    {t("enterpriseSso.requireNow")}
                  </button>
                  <button type="button" disabled={area.busy} onClick={() => setConfirming(false)}>
                    {t("enterpriseSso.cancel")}
                  </button>
                </div>
              </div>
            )}
          </>
        )}
      </div>
      {view.connections.length === 0 && (
        <div className="enterprise-block">
          <p className="settings-muted">{t("enterpriseSso.noConnections")}</p>
        </div>
      )}
      {view.connections.map((connection) => (
        <ConnectionBlock
          key={connection.id}
          data={data}
          area={area}
          connection={connection}
          canManage={view.canManage}
          selected={connection.id === selected}
          onSelect={() => setSelected(connection.id)}
          onDeleted={() => setSelected(null)}
        />
      ))}
      {view.canManage && <NewConnectionBlock data={data} area={area} onReserved={setSelected} />}
      {view.canManage && selectedConnection && <ConfigurationBlock key={selectedConnection.id} data={data} area={area} connection={selectedConnection} />}
    </>
  );
}

interface ConnectionProps {
  data: EnterpriseData;
  area: ChangeArea;
  connection: SsoConnection;
}

const ACTION_KEYS: Record<Exclude<ConnectionAction, "rotate">, [EnterpriseKey, string]> = {
  requestToken: ["enterpriseSso.requestToken", "request-verification"],
  verify: ["enterpriseSso.verify", "verify"],
  enable: ["enterpriseSso.enable", "enable"],
  disable: ["enterpriseSso.disable", "disable"],
  delete: ["enterpriseSso.delete", ""],
};

function ConnectionBlock({
  data,
  area,
  connection,
  canManage,
  selected,
  onSelect,
  onDeleted,
}: ConnectionProps & { canManage: boolean; selected: boolean; onSelect(): void; onDeleted(): void }) {
  const t = useTranslator(enterpriseMessages);
  const [secret, setSecret] = useState("");
  const titleId = useId();
  const sep = t("enterpriseSso.separator");
  const labelled = (label: EnterpriseKey, value: string | null | undefined) =>
    t("enterpriseSso.labelled", { label: t(label), value: value ?? t("enterpriseSso.noValue") });
  const actions = connectionActions(connection, canManage);
  const { endpoints } = connection;

  const act = (action: Exclude<ConnectionAction, "rotate">) =>
    void area.run(async () => {
      if (action === "delete") {
        await data.service.delete(enterprisePath`enterprise/sso/connections/${connection.id}`);
        onDeleted();
        return;
      }
      await data.service.post(`${enterprisePath`enterprise/sso/connections/${connection.id}`}/${ACTION_KEYS[action][1]}`, { json: {} });
    });
  const rotate = () => {
    const clientSecret = secret;
    void area.run(async () => {
      try {
        await data.service.patch(enterprisePath`enterprise/sso/connections/${connection.id}/secret`, { json: { clientSecret } });
      } finally {
        setSecret("");
      }
    });
  };

  const lines: string[] = [[connection.protocol.toUpperCase(), connection.providerId].join(sep)];
  if (connection.reviewedBy) lines.push([t("enterpriseSso.reviewedBy", { name: connection.reviewedBy }), connection.reviewReference ?? t("enterpriseSso.noValue")].join(sep));
  if (connection.reviewNote) lines.push(t("enterpriseSso.reviewNote", { note: connection.reviewNote }));
  for (const d of connection.domains) {
    const parts = [d.domain];
    if (d.verificationName) {
      parts.push(
        labelled("enterpriseSso.record", d.verificationName),
        labelled("enterpriseSso.value", d.verificationValue),
        labelled("enterpriseSso.expires", d.verificationExpiresAt ? localTime(d.verificationExpiresAt) : null),
      );
    }
    lines.push(parts.join(sep));
  }
  const endpointParts = [t("enterpriseSso.endpoints"), labelled("enterpriseSso.redirect", endpoints.callback)];
  if (connection.protocol === "saml")
    endpointParts.push(
      labelled("enterpriseSso.acs", endpoints.acs),
      labelled("enterpriseSso.entityId", endpoints.entityId),
      labelled("enterpriseSso.metadata", endpoints.metadata),
    );
  lines.push(endpointParts.join(sep));

  return (
    <div className="enterprise-block" role="group" aria-labelledby={titleId}>
      <h3 id={titleId} className="enterprise-block-title">
        {connection.label}
        {sep}
        {t(STATUS_KEYS[connection.status])}
      </h3>
      {lines.map((line, i) => (
        <p key={i} className="enterprise-line">
          {line}
        </p>
      ))}
      <div className="enterprise-inline">
        {canManage && (
          <button type="button" disabled={area.busy || selected} onClick={onSelect}>
            {t("enterpriseSso.configuration")}
          </button>
        )}
        {actions
          .filter((a): a is Exclude<ConnectionAction, "rotate"> => a !== "rotate")
          .map((action) => (
            <button key={action} type="button" className={action === "delete" ? "button-danger" : undefined} disabled={area.busy} onClick={() => act(action)}>
              {t(ACTION_KEYS[action][0])}
            </button>
          ))}
      </div>
      {actions.includes("rotate") && (
        <div className="enterprise-inline">
          <input
            type="password"
            autoComplete="off"
            aria-label={t("enterpriseSso.clientSecret")}
            placeholder={t("enterpriseSso.clientSecret")}
            value={secret}
            disabled={area.busy}
            onChange={(event) => setSecret(event.target.value)}
          />
          <button type="button" disabled={area.busy || secret.length < MIN_SECRET_LENGTH} onClick={rotate}>
            {t("enterpriseSso.rotate")}
          </button>
        </div>
      )}
    </div>
  );
}

function NewConnectionBlock({ data, area, onReserved }: { data: EnterpriseData; area: ChangeArea; onReserved(id: string): void }) {
  const t = useTranslator(enterpriseMessages);
  const base = useId();
  const [label, setLabel] = useState("");
  const [protocol, setProtocol] = useState<Protocol>("saml");
  const [domains, setDomains] = useState("");
  const reserve = () =>
    void area.run(async () => {
      const answer = await data.service.post<{ id?: string } | null>("enterprise/sso", { json: { label, protocol, domains: domainsOf(domains) } });
      setLabel("");
      setProtocol("saml");
      setDomains("");
      if (answer && typeof answer.id === "string") onReserved(answer.id);
    });
  return (
    <div className="enterprise-block" role="group" aria-labelledby={`${base}-title`}>
      <h3 id={`${base}-title`} className="enterprise-block-title">
        {t("enterpriseSso.newConnection")}
      </h3>
      <label className="enterprise-field">
        <span className="enterprise-field-label">{t("enterpriseSso.name")}</span>
        <input type="text" value={label} disabled={area.busy} onChange={(event) => setLabel(event.target.value)} />
      </label>
      <div className="settings-segmented" role="radiogroup" aria-label={t("enterpriseSso.protocol")}>
        {(["saml", "oidc"] as const).map((p) => (
          <button key={p} type="button" role="radio" aria-checked={protocol === p} disabled={area.busy} onClick={() => setProtocol(p)}>
            {p.toUpperCase()}
          </button>
        ))}
      </div>
      <label className="enterprise-field">
        <span className="enterprise-field-label">{t("enterpriseSso.domains")}</span>
        <input type="text" value={domains} disabled={area.busy} onChange={(event) => setDomains(event.target.value)} />
      </label>
      <button type="button" disabled={area.busy} onClick={reserve}>
        {t("enterpriseSso.createDraft")}
      </button>
    </div>
  );
}

function ConfigurationBlock({ data, area, connection }: ConnectionProps) {
  const t = useTranslator(enterpriseMessages);
  const base = useId();
  const [fields, setFields] = useState(EMPTY_CONFIGURATION);
  const field = (key: keyof typeof EMPTY_CONFIGURATION) => ({
    value: fields[key],
    disabled: area.busy,
    onChange: (event: { target: { value: string } }) => setFields((f) => ({ ...f, [key]: event.target.value })),
  });
  const save = () => {
    const body = configurationBody(connection.protocol, fields);
    void area.run(async () => {
      try {
        await data.service.put(enterprisePath`enterprise/sso/connections/${connection.id}/configuration`, { json: body });
        setFields(EMPTY_CONFIGURATION);
      } finally {
        // The secret never outlives its request; the other fields stay for another try.
        setFields((f) => ({ ...f, clientSecret: "" }));
      }
    });
  };
  return (
    <div className="enterprise-block" role="group" aria-labelledby={`${base}-title`}>
      <h3 id={`${base}-title`} className="enterprise-block-title">
        {t("enterpriseSso.configuration")}
        {t("enterpriseSso.separator")}
        {connection.label}
      </h3>
      {connection.protocol === "saml" ? (
        <label className="enterprise-field">
          <span className="enterprise-field-label">{t("enterpriseSso.metadataXml")}</span>
          <textarea rows={4} spellCheck={false} {...field("samlMetadata")} />
        </label>
      ) : (
        <>
          <label className="enterprise-field">
            <span className="enterprise-field-label">{t("enterpriseSso.issuer")}</span>
            <input type="url" {...field("issuer")} />
          </label>
          <label className="enterprise-field">
            <span className="enterprise-field-label">{t("enterpriseSso.clientId")}</span>
            <input type="text" {...field("clientId")} />
          </label>
          <label className="enterprise-field">
            <span className="enterprise-field-label">{t("enterpriseSso.clientSecret")}</span>
            <input type="password" autoComplete="off" {...field("clientSecret")} />
          </label>
        </>
      )}
      <p className="enterprise-warning" role="note">
        {t("enterpriseSso.warning")}
      </p>
      <button type="button" disabled={area.busy || connection.configurationPresent} onClick={save}>
        {t("enterpriseSso.save")}
      </button>
    </div>
  );
}
