// The preview page of the browser tests and the render benchmark: the item
// preview on the fake host's asset store, drawing one fixture, hostile text
// or large item at a time on request (window.previewPage).
import "../../src/shared/styles";
import { flushSync } from "react-dom";
import { createRoot, type Root } from "react-dom/client";
import { createAssetLayer } from "../../src/host/asset-layer";
import { createFakeHost } from "../../src/testing/fake-host";
import { ItemPreview, type ItemPreviewProps } from "../../src/history/render/ItemPreview";
import { PreviewAssetsContext } from "../../src/history/render/preview-assets";
import { PlainText } from "../../src/history/render/plain-text";
import { benchmarkProps, FINAL_VIEW, FIXTURES, HOSTILE_MARKDOWN, hostileProps, RAW_HTML_FIXTURES, type Fixture, type HostileMarkdown, type LargeItem } from "./fixtures";

export interface PreviewPage {
  /** Draws a fixture; answers once its assets are kept. */
  show(name: string): Promise<void>;
  /**
   * Draws a markdown text with the main thread's view and with the bounded
   * view (the worker's road for a text of any length but the shortest), and
   * answers the markup of each once complete.
   */
  bothRoads(text: string): Promise<{ mainThread: string; bounded: string }>;
  /** Draws a text with the plain view and as one block of the same style; answers each one's height and text once drawn. */
  plainAndWhole(text: string): Promise<Array<{ height: number; text: string }>>;
  /** Draws a hostile markdown text as its item; answers at once. */
  showHostile(name: HostileMarkdown): void;
  /** Draws a large item or a hostile text and answers the milliseconds until the frame after its view has come to rest. */
  timeRender(kind: BenchmarkItem): Promise<number>;
}

/** The items the page draws for the render benchmark. */
export type BenchmarkItem = LargeItem | HostileMarkdown;


declare global {
  interface Window {
    previewPage?: PreviewPage;
  }
}

const fake = createFakeHost();
const assets = createAssetLayer({ localAssets: fake.host.localAssets! });
const element = document.getElementById("root")!;
let root: Root | null = null;

async function labelledPng(label: string): Promise<Blob> {
  const canvas = new OffscreenCanvas(160, 96);
  const context = canvas.getContext("2d")!;
  context.fillStyle = "#3b6fd8";
  context.fillRect(0, 0, 160, 96);
  context.fillStyle = "#ffffff";
  context.font = "16px sans-serif";
  context.fillText(label, 12, 54);
  return canvas.convertToBlob({ type: "image/png" });
}

function draw(name: string, props: ItemPreviewProps) {
  root?.unmount();
  root = createRoot(element);
  flushSync(() =>
    root!.render(
      <PreviewAssetsContext.Provider value={assets}>
        <section className="fixture" data-fixture={name} style={{ width: 420, padding: 16 }}>
          <ItemPreview {...props} />
        </section>
      </PreviewAssetsContext.Provider>,
    ),
  );
}

const nextFrame = () => new Promise<void>((resolve) => requestAnimationFrame(() => resolve()));

async function settled(selector: string) {
  while (!element.querySelector(selector)) await nextFrame();
  // The frame after the view's own is drawn.
  await nextFrame();
  await new Promise((resolve) => setTimeout(resolve, 0));
}

window.previewPage = {
  async plainAndWhole(text) {
    root?.unmount();
    root = createRoot(element);
    flushSync(() =>
      root!.render(
        <div className="item-preview" style={{ width: 420 }}>
          <PlainText text={text} />
          <div className="preview-plain">{text}</div>
        </div>,
      ),
    );
    while (element.querySelector(".preview-plain[aria-busy]")) await nextFrame();
    return [...element.querySelectorAll(".preview-plain")].map((view) => ({ height: view.getBoundingClientRect().height, text: view.textContent ?? "" }));
  },
  async bothRoads(text) {
    // Loaded here as the preview loads them, on first use.
    const [{ default: MarkdownRenderer }, { default: BoundedMarkdown }] = await Promise.all([
      import("../../src/history/render/markdown-renderer"),
      import("../../src/history/render/bounded-markdown"),
    ]);
    root?.unmount();
    root = createRoot(element);
    flushSync(() =>
      root!.render(
        <>
          <section id="main-thread-road">
            <MarkdownRenderer text={text} />
          </section>
          <section id="bounded-road">
            <BoundedMarkdown text={text} />
          </section>
        </>,
      ),
    );
    const complete = "#bounded-road > .preview-markdown:not([aria-busy]), #bounded-road > [data-unrendered]:not([aria-busy])";
    while (!element.querySelector(complete)) await nextFrame();
    return { mainThread: element.querySelector("#main-thread-road")!.innerHTML, bounded: element.querySelector("#bounded-road")!.innerHTML };
  },
  showHostile(name) {
    draw(`hostile-${name}`, hostileProps(name));
  },
  async show(name) {
    const fixture: Fixture | undefined = FIXTURES[name] ?? RAW_HTML_FIXTURES[name];
    if (!fixture) throw new Error(`No fixture named ${name}`);
    for (const [assetId, label] of Object.entries(fixture.images ?? {}))
      fake.assets.set(`${fixture.props.itemId}/${assetId}`, await labelledPng(label));
    draw(name, fixture.props);
  },
  async timeRender(kind) {
    const props = kind in HOSTILE_MARKDOWN ? hostileProps(kind as HostileMarkdown) : benchmarkProps(kind as LargeItem);
    root?.unmount();
    root = null;
    await nextFrame();
    const started = performance.now();
    draw(`bench-${kind}`, props);
    await settled(FINAL_VIEW);
    return performance.now() - started;
  },
};
