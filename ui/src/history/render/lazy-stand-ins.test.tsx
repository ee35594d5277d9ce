// The first use of each heavy renderer: its plain stand-in shows at once,
// and the renderer replaces it once its module has loaded.
import { render, waitFor } from "@testing-library/react";
import { expect, it, vi } from "vitest";
import { ItemPreview, type ItemPreviewProps } from "./ItemPreview";

const LOADED = { timeout: 15_000 };
vi.setConfig({ testTimeout: 20_000 });

function show(props: Partial<ItemPreviewProps>) {
  return render(
    <ItemPreview itemId="i" text={null} image={null} richContent={null} files={null} contentType={null} subType={null} {...props} />,
  );
}

// Each case is the first in this file to use its renderer.
it.each([
  ["markdown as plain text", { text: "# Title *x*" }, ".preview-plain", "# Title *x*", "h1"],
  ["a formula's source in a code element", { text: "a^2", contentType: "text", subType: "math" }, "code.preview-math--source", "a^2", ".katex"],
  ["code as preformatted text", { text: "let x = 1", contentType: "code", subType: "js" }, "pre.preview-code--plain", "let x = 1", ".token"],
] as const)("shows %s until its renderer is there", async (_name, props, standIn, text, rendered) => {
  const { container } = show(props as Partial<ItemPreviewProps>);
  expect(container.querySelector(standIn)?.textContent).toBe(text);
  expect(container.querySelector(rendered)).toBeNull();
  await waitFor(() => expect(container.querySelector(rendered)).not.toBeNull(), LOADED);
  expect(container.querySelector(standIn)).toBeNull();
});
