// Link previews over real HTTP against the stand-in: asked through the
// maker's service once per text and only while allowed, never for a text
// without a web address, and a failure not asked again.
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { DEFAULT_TOKEN, startStandin, type HttpLogEntry, type Standin } from "../../../../tools/service-standin/index.js";
import { createServiceClient } from "../../service/client";
import { createLinkPreviews, LINK_PATTERN } from "./link-preview";

let standin: Standin;
beforeAll(async () => {
  standin = await startStandin();
});
afterAll(() => standin.close());
beforeEach(async () => {
  standin.reset();
  await fetch(`${standin.api}/ai-consent`, { method: "POST", headers: { authorization: `Bearer ${DEFAULT_TOKEN}`, "content-type": "application/json" }, body: "{}" });
  standin.clearLog();
});

const client = () => createServiceClient({ baseURL: standin.url, getToken: () => DEFAULT_TOKEN });
const asked = () => (standin.log({ kind: "http" }) as HttpLogEntry[]).filter((r) => r.path === "/api/parse/link");

describe("link previews", () => {
  it("are asked through the maker's service with the whole text, once per text", async () => {
    const previews = createLinkPreviews(client(), () => true);
    const text = "https://example.com/a page";
    const [first, second] = await Promise.all([previews.previewOf(text), previews.previewOf(text)]);
    expect(first).toEqual({ title: "example.com", description: "A page on example.com.", domain: "example.com", img: "https://example.com/preview.png" });
    expect(second).toBe(first);
    expect(asked().map((r) => [r.json, r.headers.accept])).toEqual([[{ url: text }, "application/json"]]);
  });

  it.each([
    ["a host without a dot and top-level domain", "https://intranet/page"],
    ["a top-level domain longer than 6 letters", "https://example.abcdefgh"],
    ["no address", "just words"],
  ])("ask nothing for %s", async (_name, text) => {
    expect(LINK_PATTERN.test(text)).toBe(false);
    expect(await createLinkPreviews(client(), () => true).previewOf(text)).toBeNull();
    expect(asked()).toEqual([]);
  });

  it("ask nothing while not allowed (no AI consent)", async () => {
    let allowed = false;
    const previews = createLinkPreviews(client(), () => allowed);
    expect(await previews.previewOf("https://example.com")).toBeNull();
    expect(asked()).toEqual([]);
    allowed = true;
    expect(await previews.previewOf("https://example.com")).not.toBeNull();
  });

  it("a failed request leaves no preview and is not repeated", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    standin.script({ method: "POST", path: "/api/parse/link", status: 502, json: { error: "Upstream down" } });
    const previews = createLinkPreviews(client(), () => true);
    expect(await previews.previewOf("https://example.com")).toBeNull();
    expect(await previews.previewOf("https://example.com")).toBeNull();
    expect(asked().filter((r) => r.method === "POST")).toHaveLength(1);
    warn.mockRestore();
  });
});
