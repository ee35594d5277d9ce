// The stand-in's AI work on items. No model is involved: each action answers
// a derived item made deterministically from the source item the account
// synced (its text, or its id when the stand-in holds no copy), with ids that
// follow from the account and a counter, so tests can predict every answer.
// Link previews are answered here too, under the same rules: the item's text
// leaves the device for them. Every route needs a session (401) and the
// account's AI consent granted
// (403 "AI consent required", the answer the interface reads as consent
// needed); tests change the consent through the consent routes themselves.
import { createHash } from "node:crypto";

const json = (body, status = 200) => ({ status, json: body });

const PNG_SIGNATURE = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);

// Per stand-in state (a reset makes a new one): how many derived items each account got.
const counters = new WeakMap();

/** The next derived item id of an account: 21 characters of the id alphabet, the same for the same sequence. */
function nextId(state, userId) {
  const made = counters.get(state) ?? new Map();
  counters.set(state, made);
  const n = (made.get(userId) ?? 0) + 1;
  made.set(userId, n);
  return createHash("sha256").update(`${userId}:${n}`).digest("base64url").slice(0, 21);
}

/** The text of the account's synced copy of an item, or null. */
function sourceText(state, userId, itemId) {
  const held = state.sync.records(userId).items.find((snapshot) => snapshot.id === itemId);
  return typeof held?.text === "string" ? held.text : null;
}

/** The language code of a language entry ("flag code", or a bare code). */
function languageOf(entry) {
  const words = String(entry ?? "").trim().split(/\s+/);
  return words[words.length - 1] || null;
}

function derived(state, user, fields) {
  return json({
    item: {
      id: nextId(state, user.id),
      source: "manual",
      text: fields.text,
      image: null,
      contentType: "text",
      sourceApp: null,
      derivationKind: fields.derivationKind,
      sourceItemId: fields.sourceItemId,
      sourceLanguage: fields.sourceLanguage ?? null,
      targetLanguage: fields.targetLanguage ?? null,
    },
  });
}

/** The item id of a JSON request, or null. */
const itemIdOf = (ctx) => (typeof ctx.json?.itemId === "string" && ctx.json.itemId !== "" ? ctx.json.itemId : null);

/** The AI routes; `userOf` reads the session's account from a request. */
export function aiRoutes(userOf) {
  // Runs `respond` for a signed-in account with consent; the refusals otherwise.
  const guarded = (respond) => (ctx) => {
    const user = userOf(ctx);
    if (!user) return json({ error: "Unauthorized" }, 401);
    if (ctx.state.aiConsent.status !== "granted") return json({ error: "AI consent required" }, 403);
    return respond(ctx, user);
  };
  // An action on one item named by its id.
  const onItem = (make) =>
    guarded((ctx, user) => {
      const itemId = itemIdOf(ctx);
      if (itemId === null) return json({ error: "An item id is required" }, 400);
      return make(ctx, user, itemId, sourceText(ctx.state, user.id, itemId) ?? `item ${itemId}`);
    });

  return [
    ["POST", "/api/rephrase", onItem((ctx, user, itemId, text) =>
      derived(ctx.state, user, { text: `Rephrased: ${text}`, derivationKind: "rephrased", sourceItemId: itemId }))],
    ["POST", "/api/translate", onItem((ctx, user, itemId, text) => {
      const lang = languageOf(ctx.json?.lang);
      if (lang === null) return json({ error: "A language is required" }, 400);
      return derived(ctx.state, user, {
        text: `[${lang}] ${text}`,
        derivationKind: "translated_text",
        sourceItemId: itemId,
        sourceLanguage: "en",
        targetLanguage: lang,
      });
    })],
    ["POST", "/api/ocr", onItem((ctx, user, itemId) =>
      derived(ctx.state, user, { text: `Text read from image ${itemId}`, derivationKind: "ocr_extracted", sourceItemId: itemId }))],
    ["POST", "/api/describe-image", onItem((ctx, user, itemId) =>
      derived(ctx.state, user, {
        text: `Description of image ${itemId}`,
        derivationKind: "image_description",
        sourceItemId: itemId,
      }))],
    // The screenshot is not an item of the account: what it reads is a plain text item.
    ["POST", "/api/screenshot/ocr", guarded((ctx, user) => {
      const png = ctx.headers["content-type"] === "image/png" && ctx.body.subarray(0, 8).equals(PNG_SIGNATURE);
      if (!png) return json({ error: "A PNG image is required" }, 400);
      return derived(ctx.state, user, {
        text: `Text read from a screenshot of ${ctx.body.length} bytes`,
        derivationKind: null,
        sourceItemId: null,
      });
    })],
    // A link preview of the address a text starts with: its host as the domain and title, an image under it.
    ["POST", "/api/parse/link", guarded((ctx) => {
      let url;
      try {
        url = new URL(String(ctx.json?.url ?? "").split(/\s/)[0]);
      } catch {
        return json({ error: "A URL is required" }, 400);
      }
      return json({ title: url.hostname, description: `A page on ${url.hostname}.`, domain: url.hostname, img: `${url.origin}/preview.png` });
    })],
    ["POST", "/api/items/enrich", onItem(() => json({ success: true }))],
    ["POST", "/api/items/classify", onItem(() => json({ success: true }))],
  ];
}
