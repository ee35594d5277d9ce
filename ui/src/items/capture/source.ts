// Where a capture came from: the check of the application the native side
// names, the small PNG icons a source may carry, and the item source built
// from the application and the website, held to the node and path limits
// the item store applies.
import type { SourceApp } from "../../host/item-records";

/** A path node of an item source. */
export interface SourceNode {
  kind: string;
  id?: string;
  name?: string;
  icon?: string;
}

export interface ItemSource {
  version: 1;
  basis: "observed";
  path: SourceNode[];
}

export interface SourceWebsite {
  origin: string;
  icon: string | null;
}

const PNG_PREFIX = "data:image/png;base64,";
const PNG_BASE64_START = "iVBORw0KGgo";
const BASE64 = /^[A-Za-z0-9+/]*={0,2}$/;
/** C0 and C1 controls and the line and paragraph separators. */
const CONTROL = /[\u0000-\u001f\u007f-\u009f\u2028\u2029]/;

const APP_TEXT_LIMIT = 255;
const APP_ICON_LIMIT = 49_152;
const SMALL_ICON_LIMIT = 16_384;
const SMALL_ICON_SIDE = 64;
const NODE_TEXT_LIMIT = 256;
const NODE_KIND = /^[a-z][a-z0-9._-]{0,63}$/;
const NODE_KEYS = new Set(["kind", "id", "name", "icon"]);
const PATH_NODES = 16;
const PATH_TEXT_LIMIT = 4_096;

/** The Base64 part of a PNG data URL of at most `limit` characters, or null. */
function pngDataBase64(value: unknown, limit: number): string | null {
  if (typeof value !== "string" || value.length > limit || !value.startsWith(PNG_PREFIX)) return null;
  const data = value.slice(PNG_PREFIX.length);
  return data.startsWith(PNG_BASE64_START) && BASE64.test(data) ? data : null;
}

/** A PNG data URL of at most 16,384 characters whose image is 1 to 64 pixels each way. */
export function isSmallPngDataUrl(value: unknown): value is string {
  const data = pngDataBase64(value, SMALL_ICON_LIMIT);
  // 32 Base64 characters give the signature and the header's width and height.
  if (data === null || data.length < 32) return false;
  let head: string;
  try {
    head = atob(data.slice(0, 32));
  } catch {
    return false;
  }
  const byte = (index: number) => head.charCodeAt(index);
  if (byte(0) !== 137 || byte(1) !== 80 || byte(2) !== 78) return false;
  const u32 = (at: number) => ((byte(at) << 24) | (byte(at + 1) << 16) | (byte(at + 2) << 8) | byte(at + 3)) >>> 0;
  const width = u32(16);
  const height = u32(20);
  return width >= 1 && width <= SMALL_ICON_SIDE && height >= 1 && height <= SMALL_ICON_SIDE;
}

function appText(value: unknown): string | null {
  if (typeof value !== "string") return null;
  const trimmed = value.trim();
  if (trimmed === "" || value.length > APP_TEXT_LIMIT || CONTROL.test(value)) return null;
  return trimmed;
}

/** The capture's source application with id and name trimmed, or null when absent or not valid. */
export function checkSourceApp(value: unknown): SourceApp | null {
  if (typeof value !== "object" || value === null || Array.isArray(value)) return null;
  const app = value as Record<string, unknown>;
  const id = appText(app.id);
  const name = appText(app.name);
  if (id === null || name === null) return null;
  const icon = app.iconPng;
  if (icon !== undefined && icon !== null && pngDataBase64(icon, APP_ICON_LIMIT) === null) return null;
  return { id, name, iconPng: typeof icon === "string" ? icon : null };
}

function nodeText(value: unknown): string | null | undefined {
  if (value === undefined) return undefined;
  if (typeof value !== "string") return null;
  const trimmed = value.trim();
  if (trimmed === "" || trimmed.length > NODE_TEXT_LIMIT || CONTROL.test(trimmed)) return null;
  return trimmed;
}

/** A node held to the node rules, its texts trimmed; null when it breaks one. */
export function checkSourceNode(value: unknown): SourceNode | null {
  if (typeof value !== "object" || value === null || Array.isArray(value)) return null;
  const node = value as Record<string, unknown>;
  if (Object.keys(node).some((key) => !NODE_KEYS.has(key))) return null;
  if (typeof node.kind !== "string" || !NODE_KIND.test(node.kind)) return null;
  const id = nodeText(node.id);
  const name = nodeText(node.name);
  if (id === null || name === null || (id === undefined && name === undefined)) return null;
  if (node.icon !== undefined && !isSmallPngDataUrl(node.icon)) return null;
  const checked: SourceNode = { kind: node.kind };
  if (id !== undefined) checked.id = id;
  if (name !== undefined) checked.name = name;
  if (node.icon !== undefined) checked.icon = node.icon;
  return checked;
}

/** A path of 1 to 16 valid nodes whose kinds, ids and names come to at most 4,096 characters, or null. */
export function checkSourcePath(nodes: readonly unknown[]): SourceNode[] | null {
  if (nodes.length < 1 || nodes.length > PATH_NODES) return null;
  const checked: SourceNode[] = [];
  let total = 0;
  for (const value of nodes) {
    const node = checkSourceNode(value);
    if (!node) return null;
    total += node.kind.length + (node.id?.length ?? 0) + (node.name?.length ?? 0);
    checked.push(node);
  }
  return total <= PATH_TEXT_LIMIT ? checked : null;
}

const ORIGIN = /^(https?):\/\/([^/?#@]+)$/;

/** The website node of an origin that is exactly a scheme and a host part, or null. */
export function websiteNode(website: SourceWebsite | null | undefined): SourceNode | null {
  const match = typeof website?.origin === "string" ? ORIGIN.exec(website.origin) : null;
  if (!match) return null;
  const host = match[2]!.toLowerCase();
  const node: SourceNode = { kind: "website", id: `${match[1]}://${host}`, name: host };
  if (isSmallPngDataUrl(website!.icon)) node.icon = website!.icon;
  return node;
}

/** The observed item source of an application and a website, or null when no node is left. */
export function buildItemSource(app: SourceApp | null, website: SourceWebsite | null | undefined): ItemSource | null {
  const nodes: SourceNode[] = [];
  const appNode = app ? checkSourceNode({ kind: "app", id: app.id, name: app.name }) : null;
  if (appNode) nodes.push(appNode);
  const site = websiteNode(website);
  if (site) nodes.push(site);
  if (nodes.length === 0) return null;
  const path = checkSourcePath(nodes);
  return path ? { version: 1, basis: "observed", path } : null;
}
