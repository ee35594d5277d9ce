// The AI runner over a scripted service: the duplicate guard, the status
// line of several runs, the stored local copy and the pending result, and
// where each failure ends (toast or consent dialog), the marks always
// taken off.
import { describe, expect, it } from "vitest";
import { HttpRequestError } from "../../service/client";
import type { AiService, DerivedItem } from "../../items/enrichment/service";
import { createAiRunner, statusLine, type AiRunnerDeps } from "./runner";

type Ai = AiRunnerDeps["ai"];

/** A promise with its resolution in hand. */
function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((yes, no) => ((resolve = yes), (reject = no)));
  return { promise, resolve, reject };
}

const derived = (fields: Partial<DerivedItem> = {}): DerivedItem => ({
  id: "result1",
  source: "manual",
  text: "Rephrased: hi",
  image: null,
  contentType: "text",
  sourceApp: null,
  derivationKind: "rephrased",
  sourceItemId: "src",
  sourceLanguage: null,
  targetLanguage: null,
  ...fields,
});

function harness(ai: Partial<Ai>, consentGranted: boolean | Error = true) {
  const events: string[] = [];
  const created: Record<string, unknown>[] = [];
  const none = async () => null;
  const runner = createAiRunner({
    ai: { rephrase: none, translate: none, ocr: none, describeImage: none, ...ai } as Pick<AiService, keyof Ai>,
    createItem: async (item) => void created.push(item),
    refetchItems: async () => void events.push("refetch"),
    consent: {
      refresh: async () => {
        events.push("consent read");
        if (consentGranted instanceof Error) throw consentGranted;
        return consentGranted;
      },
      openDialog: () => events.push("consent dialog"),
    },
    showError: (text) => events.push(`error: ${text}`),
    log: { error: () => undefined },
  });
  const status = (itemId: string) => statusLine(runner.store.getState().running, itemId);
  return { runner, events, created, status };
}

describe("running an action", () => {
  it("a second identical run while one is under way starts no request, and the status shows once", async () => {
    const answer = deferred<DerivedItem | null>();
    let calls = 0;
    const h = harness({ rephrase: () => (calls++, answer.promise) });
    const first = h.runner.run("rephrase", "src");
    const second = h.runner.run("rephrase", "src");
    expect([calls, h.status("src")]).toEqual([1, "Rephrasing…"]);
    await second;
    answer.resolve(derived());
    await first;
    expect(h.status("src")).toBeNull();
    // Once it ended, the same action runs again.
    await h.runner.run("rephrase", "src");
    expect(calls).toBe(2);
  });

  it("runs of different actions on one item show their texts in the order they started; other items are apart", async () => {
    const rephrased = deferred<DerivedItem | null>();
    const translated = deferred<DerivedItem | null>();
    const langs: string[] = [];
    const h = harness({
      rephrase: () => rephrased.promise,
      translate: (_id, lang) => (langs.push(lang), translated.promise),
      ocr: () => new Promise(() => undefined),
    });
    const runs = [h.runner.run("rephrase", "src"), h.runner.run("translate", "src", "🇩🇪 de")];
    void h.runner.run("ocr", "img");
    expect([h.status("src"), h.status("img"), langs]).toEqual(["Rephrasing… Translating…", "Extracting text…", ["🇩🇪 de"]]);
    rephrased.resolve(null);
    await runs[0];
    expect(h.status("src")).toBe("Translating…");
    translated.resolve(null);
    await runs[1];
    expect(h.status("src")).toBeNull();
  });

  it("stores the answer's local copy, remembers it as the result and refreshes the list", async () => {
    const h = harness({ describeImage: async () => derived({ id: "d9", text: null, derivationKind: "image_description", sourceItemId: "img" }) });
    await h.runner.run("describe", "img");
    expect(h.created).toEqual([
      { id: "d9", source: "manual", contentType: "text", sourceApp: null, derivationKind: "image_description", sourceItemId: "img", sourceLanguage: null, targetLanguage: null },
    ]);
    expect(h.runner.store.getState().result).toEqual({ sourceItemId: "img", resultId: "d9", kind: "image_description" });
    expect(h.events).toEqual(["refetch"]);
    h.runner.clearResult("other");
    expect(h.runner.store.getState().result).not.toBeNull();
    h.runner.clearResult("d9");
    expect(h.runner.store.getState().result).toBeNull();
  });

  it("an answer without an item stores nothing and still refreshes", async () => {
    const h = harness({ ocr: async () => null });
    await h.runner.run("ocr", "img");
    expect([h.created, h.runner.store.getState().result, h.events]).toEqual([[], null, ["refetch"]]);
  });
});

describe("failures", () => {
  const forbidden = new HttpRequestError(403, "AI consent required");
  it.each<[string, unknown, boolean | Error, string[]]>([
    ["a 403 after consent was revoked elsewhere opens the dialog", forbidden, false, ["consent read", "consent dialog"]],
    ["a 403 while consent is still granted is an error toast", forbidden, true, ["consent read", "error: AI consent required"]],
    ["a 403 whose consent cannot be read is an error toast", forbidden, new Error("offline"), ["consent read", "error: AI consent required"]],
    ["another status shows the service's message", new HttpRequestError(500, "Model down"), false, ["error: Model down"]],
    ["a failure without a message shows the general text", new Error(""), false, ["error: That request could not be completed. Try again."]],
  ])("%s", async (_name, failure, granted, events) => {
    const h = harness({ rephrase: () => Promise.reject(failure) }, granted);
    await h.runner.run("rephrase", "src");
    expect(h.events).toEqual(events);
    expect(h.runner.store.getState().running).toEqual([]);
  });

  it("a store that refuses the derived item is told and leaves no result", async () => {
    const h = harness({ rephrase: async () => derived() });
    const runner = createAiRunner({
      ai: { rephrase: async () => derived(), translate: async () => null, ocr: async () => null, describeImage: async () => null },
      createItem: () => Promise.reject(new Error("A generated copy needs its source copy")),
      refetchItems: async () => undefined,
      consent: { refresh: async () => true, openDialog: () => undefined },
      showError: (text) => h.events.push(`error: ${text}`),
      log: { error: () => undefined },
    });
    await runner.run("rephrase", "src");
    expect(h.events).toEqual(["error: A generated copy needs its source copy"]);
    expect(runner.store.getState()).toEqual({ running: [], result: null });
  });
});
