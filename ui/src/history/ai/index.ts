export { AiRunnerContext, useAiStatus } from "./context";
export { useResultReveal, RESULT_FALLBACK_MS } from "./reveal";
export { createAiRunner, statusLine, type AiAction, type AiRunner } from "./runner";
