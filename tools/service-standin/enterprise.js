// The stand-in's enterprise: one enterprise kept in memory, its members,
// groups, invitations and company sign-in connections, the invitation
// pending for the signed-in user, and the routes that read it and apply the
// administration requests to it. The viewer is the stand-in's one user
// (DEFAULT_USER); a test seeds the enterprise with that user in the role it
// wants to act in (`seedEnterprise`), through the control route or in
// process. Rights follow the roles: owners change everything, admins manage
// plain members, groups and invitations, a group's admins its members;
// company sign-in is the owners'. Client secrets are taken and never kept.
import { randomBytes } from "node:crypto";

const ROLES = ["owner", "admin", "member"];
const GROUP_ROLES = ["admin", "member"];
const EMAIL = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;

const json = (body, status = 200) => ({ status, json: body });
const done = () => ({ status: 204 });
const refuse = (status, error) => json({ error }, status);
const isText = (value) => typeof value === "string" && value.trim() !== "";
const shortId = () => randomBytes(6).toString("hex");

/** The enterprise state of a fresh stand-in: none, and no invitation. */
export const freshEnterprise = () => ({ enterprise: null, pendingInvitation: null });

function connectionRecord(base, connection) {
  const id = connection.id ?? `conn-${shortId()}`;
  const protocol = connection.protocol === "oidc" ? "oidc" : "saml";
  const callback = `${base}/api/sso/callback/${id}`;
  return {
    id,
    label: connection.label ?? "Connection",
    status: connection.status ?? "draft",
    protocol,
    providerId: connection.providerId ?? `${protocol}-${id}`,
    configurationPresent: connection.configurationPresent ?? false,
    reviewedBy: connection.reviewedBy ?? null,
    reviewReference: connection.reviewReference ?? null,
    reviewNote: connection.reviewNote ?? null,
    domains: (connection.domains ?? []).map((d) =>
      typeof d === "string"
        ? { domain: d, verificationName: null, verificationValue: null, verificationExpiresAt: null }
        : { verificationName: null, verificationValue: null, verificationExpiresAt: null, ...d },
    ),
    endpoints:
      protocol === "saml"
        ? { callback, acs: `${base}/api/sso/saml/${id}/acs`, entityId: `${base}/api/sso/saml/${id}`, metadata: `${base}/api/sso/saml/${id}/metadata` }
        : { callback, acs: null, entityId: null, metadata: null },
  };
}

/**
 * Replaces the enterprise with a seed: {name, aiEnabled, mcpEnabled, members:
 * [{userId, email, role, external}], groups: [{id, name, members: [{userId,
 * role}]}], invitations: [{id, email, role, groupId, external}], sso:
 * {enforced, suspendedUntil, verifiedDomains: [domain], connections}}, or
 * null; and the pending invitation {id, enterpriseName} or null.
 */
export function seedEnterprise(state, base, { enterprise = null, pendingInvitation = null } = {}) {
  state.pendingInvitation = pendingInvitation;
  if (enterprise === null) {
    state.enterprise = null;
    return;
  }
  const sso = enterprise.sso ?? {};
  state.enterprise = {
    name: enterprise.name ?? "Enterprise",
    aiEnabled: enterprise.aiEnabled ?? false,
    mcpEnabled: enterprise.mcpEnabled ?? false,
    members: (enterprise.members ?? []).map((m) => ({ external: false, role: "member", ...m })),
    groups: (enterprise.groups ?? []).map((g) => ({ id: g.id ?? `group-${shortId()}`, name: g.name, members: [...(g.members ?? [])] })),
    invitations: (enterprise.invitations ?? []).map((i) => ({ id: i.id ?? `inv-${shortId()}`, role: "member", groupId: null, external: false, ...i })),
    sso: {
      enforced: sso.enforced ?? false,
      suspendedUntil: sso.suspendedUntil ?? null,
      verifiedDomains: new Set(sso.verifiedDomains ?? []),
      connections: (sso.connections ?? []).map((c) => connectionRecord(base, c)),
    },
  };
}

function memberOf(enterprise, userId) {
  return enterprise?.members.find((m) => m.userId === userId) ?? null;
}

function enterpriseView(enterprise, viewer) {
  const manager = viewer.role === "owner" || viewer.role === "admin";
  const emailOf = (userId) => memberOf(enterprise, userId)?.email ?? "";
  return {
    enterprise: { name: enterprise.name, aiEnabled: enterprise.aiEnabled, mcpEnabled: enterprise.mcpEnabled },
    membership: { role: viewer.role, external: viewer.external },
    canManageMembers: manager,
    canManagePolicy: viewer.role === "owner",
    groups: enterprise.groups.map((g) => ({
      id: g.id,
      name: g.name,
      role: g.members.find((m) => m.userId === viewer.userId)?.role ?? null,
      members: g.members.map((m) => ({ userId: m.userId, email: emailOf(m.userId), role: m.role })),
    })),
    members: enterprise.members.map((m) => ({
      userId: m.userId,
      email: m.email,
      role: m.role,
      external: m.external,
      groups: enterprise.groups.filter((g) => g.members.some((gm) => gm.userId === m.userId)).map((g) => ({ id: g.id })),
    })),
    invitations: manager ? enterprise.invitations.map(({ id, email, role, groupId }) => ({ id, email, role, groupId })) : [],
  };
}

function readiness(sso, domain) {
  if (!sso.verifiedDomains.has(domain)) return "unverified";
  return sso.connections.some((c) => c.status === "active" && c.domains.some((d) => d.domain === domain)) ? "ready" : "no_connection";
}

function ssoView(enterprise, viewer) {
  const { sso } = enterprise;
  const domains = [...new Set(sso.connections.flatMap((c) => c.domains.map((d) => d.domain)))];
  return {
    canManage: viewer.role === "owner",
    enforced: sso.enforced,
    suspendedUntil: sso.suspendedUntil,
    domains: domains.map((domain) => ({ domain, readiness: readiness(sso, domain) })),
    connections: sso.connections.map((c) => structuredClone(c)),
  };
}

/**
 * The enterprise routes: `userOf(ctx)` is the signed-in user or null. Every
 * route answers 401 without a session and 404 for a user outside the
 * enterprise, except the summary and the pending invitation, which answer
 * 204 when there is none.
 */
export function enterpriseRoutes(userOf) {
  /** Runs `act` with the enterprise and the viewer's member record, or answers why not. */
  const asMember = (act) => (ctx) => {
    const user = userOf(ctx);
    if (!user) return refuse(401, "Unauthorized");
    const enterprise = ctx.state.enterprise;
    const viewer = memberOf(enterprise, user.id);
    if (!viewer) return refuse(404, "Not a member of an enterprise");
    return act(ctx, enterprise, viewer);
  };
  const managers = (act) =>
    asMember((ctx, enterprise, viewer) =>
      viewer.role === "member" ? refuse(403, "Only owners and admins can do this") : act(ctx, enterprise, viewer));
  const owners = (act) =>
    asMember((ctx, enterprise, viewer) => (viewer.role !== "owner" ? refuse(403, "Only an owner can do this") : act(ctx, enterprise, viewer)));

  const groupOf = (enterprise, id) => enterprise.groups.find((g) => g.id === id) ?? null;
  /** A manager, or an admin of the group, may change its members. */
  const groupAdmins = (act) =>
    asMember((ctx, enterprise, viewer) => {
      const group = groupOf(enterprise, ctx.params.id);
      if (!group) return refuse(404, "Group not found");
      const leads = group.members.some((m) => m.userId === viewer.userId && m.role === "admin");
      if (viewer.role === "member" && !leads) return refuse(403, "Only the group's admins can change its members");
      return act(ctx, enterprise, group);
    });
  /** An owner changes anyone else; an admin only plain members. */
  const mayChange = (viewer, target) =>
    target.userId !== viewer.userId && (viewer.role === "owner" || (viewer.role === "admin" && target.role === "member"));

  const connectionOf = (enterprise, id) => enterprise.sso.connections.find((c) => c.id === id) ?? null;
  const onConnection = (act) =>
    owners((ctx, enterprise) => {
      const connection = connectionOf(enterprise, ctx.params.id);
      return connection ? act(ctx, enterprise, connection) : refuse(404, "Connection not found");
    });

  return [
    ["GET", "/api/enterprise", asMember((_ctx, enterprise, viewer) => json(enterpriseView(enterprise, viewer)))],
    ["GET", "/api/enterprise/summary", (ctx) => {
      const user = userOf(ctx);
      return user && memberOf(ctx.state.enterprise, user.id) ? json({ name: ctx.state.enterprise.name }) : done();
    }],
    ["GET", "/api/enterprise/invitations/pending", (ctx) => {
      const pending = ctx.state.pendingInvitation;
      return userOf(ctx) && pending ? json({ id: pending.id, enterpriseName: pending.enterpriseName }) : done();
    }],
    ["POST", "/api/enterprise/invitations/:id/accept", (ctx) => {
      const user = userOf(ctx);
      if (!user) return refuse(401, "Unauthorized");
      const pending = ctx.state.pendingInvitation;
      if (!pending || pending.id !== ctx.params.id) return refuse(404, "Invitation not found");
      if (!ctx.state.enterprise) seedEnterprise(ctx.state, ctx.standin.url, { enterprise: { name: pending.enterpriseName } });
      ctx.state.enterprise.members.push({ userId: user.id, email: user.email, role: pending.role ?? "member", external: false });
      ctx.state.pendingInvitation = null;
      return json({});
    }],
    ["PATCH", "/api/enterprise/policy", owners((ctx, enterprise) => {
      const body = ctx.json ?? {};
      const keys = Object.keys(body);
      if (keys.length !== 1 || !["aiEnabled", "mcpEnabled"].includes(keys[0]) || typeof body[keys[0]] !== "boolean")
        return refuse(400, "Send one of aiEnabled or mcpEnabled as true or false");
      enterprise[keys[0]] = body[keys[0]];
      return json({ aiEnabled: enterprise.aiEnabled, mcpEnabled: enterprise.mcpEnabled });
    })],
    ["POST", "/api/enterprise/groups", managers((ctx, enterprise) => {
      const name = ctx.json?.name;
      if (!isText(name)) return refuse(400, "A group needs a name");
      if (enterprise.groups.some((g) => g.name === name.trim())) return refuse(409, "A group with this name exists");
      const group = { id: `group-${shortId()}`, name: name.trim(), members: [] };
      enterprise.groups.push(group);
      return json({ id: group.id, name: group.name }, 201);
    })],
    ["DELETE", "/api/enterprise/groups/:id", managers((ctx, enterprise) => {
      const before = enterprise.groups.length;
      enterprise.groups = enterprise.groups.filter((g) => g.id !== ctx.params.id);
      return enterprise.groups.length === before ? refuse(404, "Group not found") : done();
    })],
    ["PATCH", "/api/enterprise/groups/:id/members/:userId", groupAdmins((ctx, enterprise, group) => {
      const role = ctx.json?.role;
      if (!GROUP_ROLES.includes(role)) return refuse(400, "A group role is admin or member");
      if (!memberOf(enterprise, ctx.params.userId)) return refuse(404, "Not a member of this enterprise");
      const entry = group.members.find((m) => m.userId === ctx.params.userId);
      if (entry) entry.role = role;
      else group.members.push({ userId: ctx.params.userId, role });
      return done();
    })],
    ["DELETE", "/api/enterprise/groups/:id/members/:userId", groupAdmins((ctx, _enterprise, group) => {
      const before = group.members.length;
      group.members = group.members.filter((m) => m.userId !== ctx.params.userId);
      return group.members.length === before ? refuse(404, "Not in this group") : done();
    })],
    ["PATCH", "/api/enterprise/members/:userId", managers((ctx, enterprise, viewer) => {
      const target = memberOf(enterprise, ctx.params.userId);
      if (!target) return refuse(404, "Member not found");
      const role = ctx.json?.role;
      if (!ROLES.includes(role)) return refuse(400, "A role is owner, admin or member");
      if (!mayChange(viewer, target) || (viewer.role !== "owner" && role !== "member")) return refuse(403, "You cannot change this member");
      target.role = role;
      return done();
    })],
    ["DELETE", "/api/enterprise/members/:userId", managers((ctx, enterprise, viewer) => {
      const target = memberOf(enterprise, ctx.params.userId);
      if (!target) return refuse(404, "Member not found");
      if (!mayChange(viewer, target)) return refuse(403, "You cannot remove this member");
      enterprise.members = enterprise.members.filter((m) => m !== target);
      for (const group of enterprise.groups) group.members = group.members.filter((m) => m.userId !== target.userId);
      return done();
    })],
    ["POST", "/api/enterprise/invitations", managers((ctx, enterprise, viewer) => {
      const { email, role, external, groupId } = ctx.json ?? {};
      if (typeof email !== "string" || !EMAIL.test(email.trim())) return refuse(400, "Enter a valid work email");
      if (!["admin", "member"].includes(role)) return refuse(400, "An invitation's role is admin or member");
      if (typeof external !== "boolean") return refuse(400, "external must be true or false");
      if (viewer.role !== "owner" && (role === "admin" || external)) return refuse(403, "Only an owner can do this");
      if (groupId !== null && !groupOf(enterprise, groupId)) return refuse(404, "Group not found");
      const address = email.trim().toLowerCase();
      if (enterprise.invitations.some((i) => i.email === address) || enterprise.members.some((m) => m.email === address))
        return refuse(409, "This address is already invited or a member");
      const invitation = { id: `inv-${shortId()}`, email: address, role, groupId, external };
      enterprise.invitations.push(invitation);
      return json({ id: invitation.id }, 201);
    })],
    ["DELETE", "/api/enterprise/invitations/:id", managers((ctx, enterprise) => {
      const before = enterprise.invitations.length;
      enterprise.invitations = enterprise.invitations.filter((i) => i.id !== ctx.params.id);
      return enterprise.invitations.length === before ? refuse(404, "Invitation not found") : done();
    })],

    // Company sign-in.
    ["GET", "/api/enterprise/sso", asMember((_ctx, enterprise, viewer) => json(ssoView(enterprise, viewer)))],
    ["POST", "/api/enterprise/sso", owners((ctx, enterprise) => {
      const { label, protocol, domains } = ctx.json ?? {};
      if (!isText(label)) return refuse(400, "A connection needs a name");
      if (protocol !== "saml" && protocol !== "oidc") return refuse(400, "The protocol is saml or oidc");
      if (!Array.isArray(domains) || domains.length === 0 || !domains.every((d) => typeof d === "string" && /^[a-z0-9.-]+\.[a-z]{2,}$/.test(d)))
        return refuse(400, "Give at least one domain in lower case");
      const connection = connectionRecord(ctx.standin.url, { id: `conn-${shortId()}`, label: label.trim(), protocol, domains });
      enterprise.sso.connections.push(connection);
      return json(structuredClone(connection), 201);
    })],
    ["PUT", "/api/enterprise/sso/connections/:id/configuration", onConnection((ctx, _enterprise, connection) => {
      const body = ctx.json ?? {};
      if (connection.configurationPresent) return refuse(409, "This connection is configured already");
      const valid =
        connection.protocol === "saml"
          ? Object.keys(body).join() === "samlMetadata" && isText(body.samlMetadata)
          : Object.keys(body).sort().join() === "clientId,clientSecret,issuer" && isText(body.issuer) && isText(body.clientId) && isText(body.clientSecret);
      if (!valid) return refuse(400, connection.protocol === "saml" ? "Send the metadata XML" : "Send the issuer, client id and client secret");
      connection.configurationPresent = true;
      return done();
    })],
    ["POST", "/api/enterprise/sso/connections/:id/request-verification", onConnection((_ctx, _enterprise, connection) => {
      if (connection.status !== "draft" || !connection.configurationPresent) return refuse(409, "Configure the draft first");
      const expires = new Date(Date.now() + 7 * 24 * 3600 * 1000).toISOString();
      for (const d of connection.domains) {
        d.verificationName = `_tessaron-verification.${d.domain}`;
        d.verificationValue = `tessaron-verify=${randomBytes(12).toString("hex")}`;
        d.verificationExpiresAt = expires;
      }
      return json({});
    })],
    ["POST", "/api/enterprise/sso/connections/:id/verify", onConnection((_ctx, enterprise, connection) => {
      if (connection.status !== "draft" || connection.domains.some((d) => d.verificationValue === null))
        return refuse(409, "Request a DNS token first");
      for (const d of connection.domains) enterprise.sso.verifiedDomains.add(d.domain);
      connection.status = "pending_review";
      return json({});
    })],
    ["POST", "/api/enterprise/sso/connections/:id/enable", onConnection((_ctx, _enterprise, connection) => {
      if (connection.status !== "disabled") return refuse(409, "Only a disabled connection can be enabled");
      connection.status = "active";
      return json({});
    })],
    ["POST", "/api/enterprise/sso/connections/:id/disable", onConnection((_ctx, _enterprise, connection) => {
      if (connection.status !== "active") return refuse(409, "Only an active connection can be disabled");
      connection.status = "disabled";
      return json({});
    })],
    ["PATCH", "/api/enterprise/sso/connections/:id/secret", onConnection((ctx, _enterprise, connection) => {
      if (connection.protocol !== "oidc" || connection.status !== "active") return refuse(409, "Only an active OIDC connection has a secret to rotate");
      const secret = ctx.json?.clientSecret;
      if (typeof secret !== "string" || secret.length < 8) return refuse(400, "A client secret has at least 8 characters");
      return done();
    })],
    ["DELETE", "/api/enterprise/sso/connections/:id", onConnection((_ctx, enterprise, connection) => {
      if (!["draft", "rejected", "disabled"].includes(connection.status)) return refuse(409, "Disable the connection first");
      enterprise.sso.connections = enterprise.sso.connections.filter((c) => c !== connection);
      return done();
    })],
    ["PATCH", "/api/enterprise/sso/enforcement", owners((ctx, enterprise) => {
      const enforced = ctx.json?.enforced;
      if (typeof enforced !== "boolean" || Object.keys(ctx.json).length !== 1) return refuse(400, "Send enforced as true or false");
      enterprise.sso.enforced = enforced;
      return json({ enforced });
    })],
  ];
}

