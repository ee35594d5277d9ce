// The browser harness: the interface built on the fake host, served over
// HTTP on 127.0.0.1 (never "localhost"), and Debian's chromium driven by
// playwright-core. No browser is ever downloaded.
import { existsSync, mkdtempSync, readFileSync, rmSync, statSync } from "node:fs";
import { createServer, type Server } from "node:http";
import { tmpdir } from "node:os";
import { fileURLToPath } from "node:url";
import { extname, join, normalize, resolve, sep } from "node:path";
import { chromium, type Browser, type Page } from "playwright-core";
import { build } from "vite";
import { DEFAULT_TOKEN } from "../../tools/service-standin/index.js";

export const CHROMIUM = process.env.TESSARON_CHROMIUM ?? "/usr/bin/chromium";

/** The document every harness folder holds once it is built. */
export const HARNESS_ENTRY = "browser/index.html";

const TYPES: Record<string, string> = {
  ".html": "text/html",
  ".js": "text/javascript",
  ".css": "text/css",
  ".svg": "image/svg+xml",
  ".json": "application/json",
  ".png": "image/png",
  ".woff2": "font/woff2",
};

/**
 * Builds the harness pages (the interface, the item previews, the history
 * rows, the guides) with the project's Vite configuration into `out`, which
 * is emptied first, or else into a fresh folder.
 */
export async function buildHarness(out: string = mkdtempSync(join(tmpdir(), "tessaron-harness-"))): Promise<string> {
  const root = fileURLToPath(new URL("..", import.meta.url));
  // The test runner's NODE_ENV would otherwise give React's development build.
  const nodeEnv = process.env.NODE_ENV;
  process.env.NODE_ENV = "production";
  try {
    await build({
      root,
      mode: "production",
      configFile: join(root, "vite.config.ts"),
      logLevel: "warn",
      build: {
        outDir: out,
        emptyOutDir: true,
        rollupOptions: {
          input: [
            join(root, "browser/index.html"),
            join(root, "browser/telemetry.html"),
            join(root, "browser/previews/index.html"),
            join(root, "browser/items/index.html"),
            join(root, "browser/capture/index.html"),
            join(root, "browser/search/index.html"),
            join(root, "browser/rows/index.html"),
            join(root, "browser/setup/index.html"),
            join(root, "browser/settings/index.html"),
            join(root, "browser/guides/index.html"),
            join(root, "browser/history-dialogs/index.html"),
            join(root, "browser/history/index.html"),
            join(root, "browser/remote-assets/index.html"),
            join(root, "browser/collections/index.html"),
            join(root, "browser/ai/index.html"),
          ],
        },
      },
    });
  } finally {
    if (nodeEnv === undefined) delete process.env.NODE_ENV;
    else process.env.NODE_ENV = nodeEnv;
  }
  return out;
}

/**
 * Serves a built folder as the shell serves the interface: a known file by
 * its path, anything else with the entry document.
 */
export function serve(folder: string, entry: string): Promise<{ url: string; close: () => Promise<void> }> {
  const base = resolve(folder);
  const server: Server = createServer((request, response) => {
    const path = decodeURIComponent(new URL(request.url ?? "/", "http://127.0.0.1").pathname);
    let file = normalize(join(base, path));
    if (!file.startsWith(base + sep) || !existsSync(file) || statSync(file).isDirectory()) file = join(base, entry);
    response.writeHead(200, { "content-type": TYPES[extname(file)] ?? "application/octet-stream", "cache-control": "no-store" });
    response.end(readFileSync(file));
  });
  return new Promise((resolveServer, reject) => {
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const address = server.address();
      const port = typeof address === "object" && address ? address.port : 0;
      resolveServer({
        url: `http://127.0.0.1:${port}/`,
        close: () => new Promise((done) => server.close(() => done())),
      });
    });
  });
}

export function launchChromium(): Promise<Browser> {
  return chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: [
      "--no-sandbox",
      "--disable-gpu",
      "--disable-dev-shm-usage",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--disable-quic",
      "--no-first-run",
    ],
  });
}

export function removeFolder(folder: string): void {
  rmSync(folder, { recursive: true, force: true });
}

/** Gathers a page's uncaught errors into `errors`, and its console errors too unless `console` is false. */
export function collectErrors(page: Page, errors: string[], { console = true }: { console?: boolean } = {}): void {
  page.on("pageerror", (error) => errors.push(String(error)));
  if (console) {
    page.on("console", (message) => {
      if (message.type() === "error") errors.push(message.text());
    });
  }
}

/** Opens a harness page at `address` in a new page of `viewport`, its errors gathered into `errors`, once it marks its body ready. */
export async function openReadyPage(
  browser: Browser,
  address: string,
  viewport: { width: number; height: number },
  errors: string[],
  options: { console?: boolean } = {},
): Promise<Page> {
  const page = await browser.newPage({ viewport });
  collectErrors(page, errors, options);
  await page.goto(address);
  await page.waitForFunction(() => document.body.dataset.ready === "true");
  return page;
}

/** What `read` answers once it answers the same twice, two frames apart: a layout still moving is read again. */
export async function settled<T>(page: Page, read: () => Promise<T>): Promise<T> {
  let last = await read();
  for (;;) {
    await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
    const now = await read();
    if (JSON.stringify(now) === JSON.stringify(last)) return now;
    last = now;
  }
}

/** Gives the stand-in's default account its AI consent, or takes it back, through the account's own request. */
export function setAiConsent(api: string, given = true): Promise<Response> {
  return fetch(`${api}/ai-consent`, {
    method: given ? "POST" : "DELETE",
    headers: { authorization: `Bearer ${DEFAULT_TOKEN}`, "content-type": "application/json" },
    body: given ? JSON.stringify({ version: "1" }) : null,
  });
}
