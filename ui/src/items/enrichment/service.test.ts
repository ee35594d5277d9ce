// The AI calls over real HTTP against the stand-in: each action's request and
// the derived item it answers, the screenshot sent as PNG bytes, a refusal
// for missing consent told apart from other failures; and the derived-item
// check with the local copy that is stored of an answer.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { DEFAULT_TOKEN, startStandin, type HttpLogEntry, type Standin } from "../../../../tools/service-standin/index.js";
import { createServiceClient, HttpRequestError } from "../../service/client";
import { createAiService, derivedItemOf, isConsentFailure, localCopyOf } from "./service";

let standin: Standin;
beforeAll(async () => {
  standin = await startStandin();
});
afterAll(() => standin.close());
beforeEach(() => standin.reset());

const client = () => createServiceClient({ baseURL: standin.url, getToken: () => DEFAULT_TOKEN });
const grant = () => client().post("ai-consent", { json: { version: "1" } });
const requests = () => (standin.log({ kind: "http" }) as HttpLogEntry[]).filter((entry) => entry.path !== "/api/ai-consent");

describe("the AI service", () => {
  it("posts each action with its item (and language) and answers the derived item", async () => {
    await grant();
    const ai = createAiService(client());
    expect(await ai.rephrase("item-1")).toMatchObject({ derivationKind: "rephrased", sourceItemId: "item-1", text: "Rephrased: item item-1" });
    expect(await ai.translate("item-1", "\u{1F1EB}\u{1F1F7} fr")).toMatchObject({ derivationKind: "translated_text", targetLanguage: "fr" });
    expect(await ai.ocr("img-1")).toMatchObject({ derivationKind: "ocr_extracted", sourceItemId: "img-1" });
    expect(await ai.describeImage("img-1")).toMatchObject({ derivationKind: "image_description" });
    await ai.enrich("item-1");
    await ai.classify("item-1");
    expect(requests().map((r) => [r.method, r.path, r.json])).toEqual([
      ["POST", "/api/rephrase", { itemId: "item-1" }],
      ["POST", "/api/translate", { itemId: "item-1", lang: "\u{1F1EB}\u{1F1F7} fr" }],
      ["POST", "/api/ocr", { itemId: "img-1" }],
      ["POST", "/api/describe-image", { itemId: "img-1" }],
      ["POST", "/api/items/enrich", { itemId: "item-1" }],
      ["POST", "/api/items/classify", { itemId: "item-1" }],
    ]);
  });

  it("sends a screenshot as its PNG bytes with the PNG content type", async () => {
    await grant();
    const png = Uint8Array.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 9, 9]);
    expect(await createAiService(client()).readScreenshotText(png)).toMatchObject({ text: "Text read from a screenshot of 10 bytes" });
    const [sent] = requests();
    expect(sent!.headers["content-type"]).toBe("image/png");
  });

  it("a 403 is a consent failure; other refusals are not", async () => {
    const ai = createAiService(client());
    const refused = await ai.rephrase("item-1").catch((error: unknown) => error);
    expect(refused).toBeInstanceOf(HttpRequestError);
    expect(isConsentFailure(refused)).toBe(true);
    await grant();
    standin.script({ method: "POST", path: "/api/ocr", status: 500, json: { error: "Model down" } });
    const failed = await ai.ocr("img").catch((error: unknown) => error);
    expect([isConsentFailure(failed), (failed as Error).message]).toEqual([false, "Model down"]);
  });

  it("an answer that fails the derived-item check is no item", async () => {
    await grant();
    standin.script({ method: "POST", path: "/api/rephrase", json: { item: { id: 7, text: "x", derivationKind: null, sourceItemId: null } } });
    expect(await createAiService(client()).rephrase("item-1")).toBeNull();
  });
});

describe("the derived-item check", () => {
  const good = { id: "d1", text: "t", derivationKind: "rephrased", sourceItemId: "s1" };
  it.each<[string, unknown, boolean]>([
    ["a whole item", { item: good }, true],
    ["no text and no kind or source", { item: { id: "d1", text: null, derivationKind: null, sourceItemId: null } }, true],
    ["an id that is no text", { item: { ...good, id: 1 } }, false],
    ["a missing text", { item: { id: "d1", derivationKind: null, sourceItemId: null } }, false],
    ["an unknown kind", { item: { ...good, derivationKind: "summarised" } }, false],
    ["a missing kind", { item: { id: "d1", text: "t", sourceItemId: null } }, false],
    ["a source id that is no text", { item: { ...good, sourceItemId: 3 } }, false],
    ["no item", { ok: true }, false],
    ["no object", "item", false],
  ])("%s", (_name, answer, accepted) => {
    expect(derivedItemOf(answer) !== null).toBe(accepted);
  });

  it("the local copy keeps the answer's fields and leaves out a null text and image", () => {
    const answer = {
      id: "d1", source: "manual", text: null, image: null, contentType: "text", sourceApp: null,
      derivationKind: "image_description", sourceItemId: "s1", sourceLanguage: null, targetLanguage: null, extra: "dropped",
    } as const;
    expect(localCopyOf(derivedItemOf({ item: answer })!)).toEqual({
      id: "d1", source: "manual", contentType: "text", sourceApp: null,
      derivationKind: "image_description", sourceItemId: "s1", sourceLanguage: null, targetLanguage: null,
    });
  });
});
