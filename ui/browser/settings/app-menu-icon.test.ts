// The app menu icon picker in chromium, in the whole interface on the fake
// host: every refusal text from a fixture file with the setting left as it
// was, a hostile SVG (script, event handlers, an image and foreign content)
// stored as a plain 64x64 PNG of its shapes alone, a long strip drawn whole
// and centred, the title bar's button showing the stored icon with the dot
// for a member of an enterprise (read from the stand-in service), and a
// stored value that is no PNG data URL drawn as the logo. Screenshots of the
// picker in both themes are kept as artefacts.
import { mkdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import type { Browser, BrowserContext, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, inject, it } from "vitest";
import { DEFAULT_TOKEN, startStandin, type Standin } from "../../../tools/service-standin/index.js";
import { artefactFolder } from "../../test/artefacts";
import { launchChromium } from "../harness";

const harness = inject("harnessUrl");
const artefacts = artefactFolder("settings");
const FIXTURES = fileURLToPath(new URL("../../test/fixtures/icons/", import.meta.url));
const fixture = (name: string) => join(FIXTURES, name);
const STORED_KEY = "app_menu_icon";

const TEXTS = {
  fileTooLarge: "Choose an image smaller than 2 MB.",
  iconTooLarge: "This image is too detailed to use as an app icon.",
  unsupportedType: "Choose an SVG, PNG, JPEG, WebP, GIF, or AVIF image.",
  unsupportedSvg: "This SVG uses unsupported features. Try a simpler SVG or export it as a PNG.",
  unreadableImage: "This image could not be opened. Try another file.",
};

type Upload = string | { name: string; mimeType: string; buffer: Buffer };

describe.skipIf(!inject("chromium"))("the app menu icon picker in chromium", () => {
  let browser: Browser;
  let standin: Standin;
  let context: BrowserContext | undefined;
  let page: Page;
  let errors: string[];
  let requested: string[];

  beforeAll(async () => {
    mkdirSync(artefacts, { recursive: true });
    [browser, standin] = await Promise.all([launchChromium(), startStandin()]);
  });
  afterAll(async () => {
    await context?.close();
    await browser?.close();
    await standin?.close();
  });

  /**
   * The settings page on the fake host, a local profile past set-up (signed in to the stand-in with
   * `signedIn`), with `stored` as the icon's stored text.
   */
  async function open({ theme = "light", stored, signedIn = false }: { theme?: "light" | "dark"; stored?: string; signedIn?: boolean } = {}) {
    await context?.close();
    context = await browser.newContext({ viewport: { width: 360, height: 520 }, colorScheme: theme });
    page = await context.newPage();
    errors = [];
    requested = [];
    page.on("pageerror", (error) => errors.push(String(error)));
    page.on("request", (request) => requested.push(new URL(request.url()).pathname));
    await page.addInitScript(
      ({ icon, service, token }) => {
        localStorage.setItem("tessaron.entry", '"local"');
        localStorage.setItem("shortcut", '"CONTROL+SHIFT+V"');
        if (icon !== null) localStorage.setItem("app_menu_icon", icon);
        window.tessaronServiceUrl = service;
        if (token !== null) window.tessaronSessionToken = token;
      },
      { icon: stored ?? null, service: standin.url, token: signedIn ? DEFAULT_TOKEN : null },
    );
    await page.goto(`${harness}settings/index.html`);
    await page.waitForFunction(() => document.body.dataset.ready === "true");
    await page.getByRole("button", { name: "App menu" }).click();
    await page.getByRole("menuitem", { name: "App settings" }).click();
    await page.getByRole("heading", { name: "App Settings" }).waitFor();
  }

  const picker = () => page.getByRole("group", { name: "App menu icon" });
  const stored = () => page.evaluate((key) => localStorage.getItem(key), STORED_KEY);

  async function upload(file: Upload) {
    await picker().locator("input[type=file]").setInputFiles(file);
  }

  /** The stored icon's pixels: its size and the alpha of every pixel, row by row. */
  function storedPixels(): Promise<{ width: number; height: number; alpha: number[][]; colour: number[] }> {
    return page.evaluate(async (key) => {
      const icon = JSON.parse(localStorage.getItem(key)!) as { kind: string; dataUrl: string };
      const image = new Image();
      image.src = icon.dataUrl;
      await image.decode();
      const canvas = document.createElement("canvas");
      canvas.width = image.naturalWidth;
      canvas.height = image.naturalHeight;
      const context = canvas.getContext("2d")!;
      context.drawImage(image, 0, 0);
      const data = context.getImageData(0, 0, canvas.width, canvas.height).data;
      const alpha = Array.from({ length: canvas.height }, (_, y) =>
        Array.from({ length: canvas.width }, (_, x) => data[(y * canvas.width + x) * 4 + 3]!),
      );
      const at = (4 * canvas.width + 4) * 4;
      return { width: canvas.width, height: canvas.height, alpha, colour: [data[at]!, data[at + 1]!, data[at + 2]!] };
    }, STORED_KEY);
  }

  it("refuses every failure with its text and leaves the setting as it was", async () => {
    await open();
    const strip = readFileSync(fixture("strip.png"));
    const cases: Array<[Upload, keyof typeof TEXTS]> = [
      [{ name: "large.png", mimeType: "image/png", buffer: Buffer.alloc(3_000_000, 1) }, "fileTooLarge"],
      [{ name: "strip.png", mimeType: "image/jpeg", buffer: strip }, "unsupportedType"],
      [{ name: "strip.bmp", mimeType: "image/bmp", buffer: strip }, "unsupportedType"],
      [fixture("flat-viewbox.svg"), "unsupportedSvg"],
      [fixture("groups-only.svg"), "unsupportedSvg"],
      [fixture("wide.png"), "unreadableImage"],
      [fixture("broken.png"), "unreadableImage"],
    ];
    for (const [file, code] of cases) {
      // Each refusal replaces the last: a built-in choice in between clears it.
      await picker().getByRole("button", { name: "Folder" }).click();
      await expect.poll(() => page.getByRole("alert").count()).toBe(0);
      await upload(file);
      await expect.poll(() => page.getByRole("alert").textContent(), { message: code }).toBe(TEXTS[code]);
      expect(JSON.parse((await stored())!)).toEqual({ kind: "builtin", name: "folder" });
    }
    expect(errors).toEqual([]);
  });

  it("refuses an icon whose PNG would be longer than 65,536 characters", async () => {
    // A 64x64 PNG cannot reach that length, so the page's encoder is made to pad its answer.
    await open();
    await page.evaluate(() => {
      const encode = HTMLCanvasElement.prototype.toDataURL;
      HTMLCanvasElement.prototype.toDataURL = function padded(this: HTMLCanvasElement, ...args: [string?, number?]) {
        const url = encode.apply(this, args);
        return url + "A".repeat(65_537 - url.length);
      };
    });
    await upload(fixture("star.svg"));
    await expect.poll(() => page.getByRole("alert").textContent()).toBe(TEXTS.iconTooLarge);
    expect(await stored()).toBeNull();
  });

  it("stores a hostile SVG as a 64x64 PNG of its shapes alone, shown on the menu button", async () => {
    await open();
    await upload(fixture("hostile.svg"));
    await expect.poll(async () => JSON.parse((await stored()) ?? "null")?.kind).toBe("custom");
    const { dataUrl } = JSON.parse((await stored())!) as { dataUrl: string };
    expect(dataUrl).toMatch(/^data:image\/png;base64,[A-Za-z0-9+/]+={0,2}$/);
    const png = Buffer.from(dataUrl.slice("data:image/png;base64,".length), "base64");
    expect(png.subarray(1, 4).toString()).toBe("PNG");
    expect(png.toString("latin1")).not.toMatch(/script|iconScriptRan|<svg/);

    // The rectangle fills the left half; the image and the foreign content drew nothing on the right.
    const { width, height, alpha, colour } = await storedPixels();
    expect([width, height]).toEqual([64, 64]);
    expect(alpha.every((row) => row.slice(0, 30).every((a) => a === 255))).toBe(true);
    expect(alpha.every((row) => row.slice(34).every((a) => a === 0))).toBe(true);
    expect(colour).toEqual([31, 111, 153]);
    expect(await page.evaluate(() => (window as { iconScriptRan?: boolean }).iconScriptRan)).toBeUndefined();
    expect(requested).not.toContain("/icon-fixture-fetched.png");

    await expect.poll(() => picker().getByRole("button", { name: "Upload" }).getAttribute("aria-pressed")).toBe("true");
    const face = page.getByRole("button", { name: "App menu" }).locator("img");
    expect(await face.getAttribute("src")).toBe(dataUrl);
    expect(errors).toEqual([]);
  });

  it("draws a 1,000 by 10 strip whole, centred in a transparent icon", async () => {
    await open();
    await upload(fixture("strip.png"));
    await expect.poll(async () => JSON.parse((await stored()) ?? "null")?.kind).toBe("custom");
    const { alpha } = await storedPixels();
    const painted = alpha.map((row) => row.some((a) => a > 0));
    // 0.64 pixels high from y = 31.68: only rows 31 and 32 carry paint, across the whole width.
    expect(painted.flatMap((on, y) => (on ? [y] : []))).toEqual([31, 32]);
    expect(alpha[31]!.every((a) => a > 0) && alpha[32]!.every((a) => a > 0)).toBe(true);
  });

  it("draws a stored value that is no PNG data URL as the logo", async () => {
    await open({ stored: JSON.stringify({ kind: "custom", dataUrl: "data:image/jpeg;base64,/9j/4AAQSkZJRg==" }) });
    const button = page.getByRole("button", { name: "App menu" });
    expect(await button.locator("img").count()).toBe(0);
    expect(await button.locator("svg.logo").count()).toBe(1);
    expect(await picker().getByRole("button", { name: "Upload" }).getAttribute("aria-pressed")).toBe("true");
  });

  it("marks the icon of a member of an enterprise with a dot", async () => {
    const dot = () => page.getByRole("button", { name: "App menu" }).locator(".app-menu-face-dot");
    standin.reset();
    await open({ signedIn: true });
    // The service's summary says no enterprise; once it has answered, the button still has no dot.
    await expect.poll(() => standin.log({ kind: "http", method: "GET", path: "/api/enterprise/summary" }).length).toBeGreaterThan(0);
    await page.getByRole("button", { name: "App menu" }).locator("svg.app-menu-face-glyph, svg.logo").waitFor();
    expect(await dot().count()).toBe(0);

    standin.script([{ method: "GET", path: "/api/enterprise/summary", json: { name: "Acme" }, times: 5 }]);
    await open({ signedIn: true, stored: JSON.stringify({ kind: "builtin", name: "briefcase" }) });
    await expect.poll(() => dot().count()).toBe(1);
    await page.getByRole("button", { name: "App menu" }).screenshot({ path: join(artefacts, "app-menu-icon-enterprise.png") });
    standin.reset();
  });

  it.each(["light", "dark"] as const)("draws the picker in the %s theme (kept as a screenshot)", async (theme) => {
    await open({ theme, stored: JSON.stringify({ kind: "builtin", name: "star" }) });
    const group = picker();
    await group.scrollIntoViewIfNeeded();
    await upload(fixture("groups-only.svg"));
    await page.getByRole("alert").waitFor();
    const row = page.locator(".settings-row", { has: group });
    await row.screenshot({ path: join(artefacts, `app-menu-icon-${theme}.png`) });
    expect(errors).toEqual([]);
  });
});
