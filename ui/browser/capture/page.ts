// The drop road's page for the browser tests: a drop collected with the
// page's own image decoder, canvas and HTML sanitiser, answered as plain
// data for the test to read.
import { browserImageDecoder, collectDrop } from "../../src/items/capture/drop";
import { sanitizeHtml } from "../../src/items/content/sanitize";

export interface DroppedFile {
  name: string;
  type: string;
  bytes: number[];
}

async function collect(drop: { files: DroppedFile[]; plainText?: string; html?: string; uriList?: string }) {
  let next = 0;
  const { capture, staged, skipped } = await collectDrop(
    {
      files: drop.files.map((file) => new File([new Uint8Array(file.bytes)], file.name, { type: file.type })),
      plainText: drop.plainText ?? "",
      html: drop.html ?? "",
      uriList: drop.uriList ?? "",
    },
    { newId: () => `a${++next}`, sanitizeHtml, decodeImage: browserImageDecoder },
  );
  return { capture, skipped, staged: Object.fromEntries([...staged].map(([id, bytes]) => [id, Array.from(bytes)])) };
}

(window as unknown as { tessaronDrop: unknown }).tessaronDrop = { collect };
document.body.dataset.ready = "true";
