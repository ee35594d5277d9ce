// The enrichment port: available only with the AI service and consent, its
// calls refused without the service, and the enriching marks handed on.
import { describe, expect, it } from "vitest";
import { createEnrichmentPort, ENRICHMENT_UNAVAILABLE } from "./port";

const ai = { enrich: async () => undefined, classify: async () => undefined };

describe("the enrichment port", () => {
  it.each([
    ["the service and consent", ai, true, true],
    ["no consent", ai, false, false],
    ["no service", null, true, false],
  ])("with %s", (_name, service, granted, available) => {
    expect(createEnrichmentPort({ ai: service, consentGranted: () => granted, mark: () => undefined }).hasEnrichment()).toBe(available);
  });

  it("without the service enrichment and classification fail with the reason; the marks go to the shared list", async () => {
    const marks: Array<[string, boolean]> = [];
    const port = createEnrichmentPort({ ai: null, consentGranted: () => true, mark: (id, on) => marks.push([id, on]) });
    await expect(port.enrichItem("a")).rejects.toThrow(ENRICHMENT_UNAVAILABLE);
    await expect(port.classifyItem("a")).rejects.toThrow("Item enrichment is not available: the host supplies no AI");
    port.startItemEnrichment("a");
    port.finishItemEnrichment("a");
    expect(marks).toEqual([["a", true], ["a", false]]);
  });
});
