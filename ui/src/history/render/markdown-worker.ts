// The markdown worker: parses a text with the markdown view's own pipeline
// off the main thread, so that a text whose parse runs long (unclosed
// emphasis or links by the thousand, quotes nested thousands deep) never
// holds the panel up; the page ends the worker when a parse overruns its
// time. Each answer is the tree in slices, one message each, then the end,
// or the refusal; a parse that throws (such a text can run out of stack) is
// answered as failed.
import remarkParse from "remark-parse";
import remarkRehype from "remark-rehype";
import { unified } from "unified";
import { rehypePlugins, remarkPlugins } from "./markdown-pipeline";
import { sliceTree } from "./markdown-tree";
import type { WorkerAnswer, WorkerRequest } from "./markdown-worker-client";

// As the markdown view builds it: raw HTML goes through as raw nodes, which
// the view shows as text.
const processor = unified()
  .use(remarkParse)
  .use(remarkPlugins)
  .use(remarkRehype, { allowDangerousHtml: true })
  .use(rehypePlugins as never);

const scope = self as unknown as { onmessage: ((event: MessageEvent<WorkerRequest>) => void) | null; postMessage(answer: WorkerAnswer): void };

scope.onmessage = ({ data: { id, text } }) => {
  let sliced;
  try {
    sliced = sliceTree(processor.runSync(processor.parse(text)) as never);
  } catch (error) {
    scope.postMessage({ id, kind: "failed", reason: String(error) });
    return;
  }
  if (sliced.kind === "refused") {
    scope.postMessage({ id, kind: "refused", reason: sliced.reason });
    return;
  }
  for (const slice of sliced.slices) scope.postMessage({ id, kind: "slice", slice });
  scope.postMessage({ id, kind: "done", weight: sliced.weight });
};
