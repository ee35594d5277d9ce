// The guide pages in the real program under Xvfb: the window-manager guide's
// i3 rule names the class the panel's window carries (its WM_CLASS, as the
// window manager reads it), a click on a copy button puts
// its step on the X clipboard through the web view and says so, and the hiding notice
// goes to the history and hides the panel two seconds after it opens.
import { spawnSync } from "node:child_process";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { missingTools, ProgramHarness, waitFor } from "./harness.mjs";

const missing = missingTools(undefined, ["xclip"]);
if (missing) console.log(`SKIPPED: ${missing}`);

describe.skipIf(missing !== null)("the guide pages in the real program", () => {
  const harness = new ProgramHarness();
  beforeAll(() => harness.startOnHistory());
  afterAll(() => harness.stop());

  const open = (path: string) => harness.command("POST", "/url", { url: `tessaron://localhost${path}` });
  const byLabel = (label: string) =>
    `document.querySelector(${JSON.stringify(`[aria-label="${label}"]`)})`;
  const clipboard = () => spawnSync("xclip", ["-o", "-selection", "clipboard"], { env: harness.env, timeout: 10_000, encoding: "utf8" }).stdout;

  it("the i3 guide's rule names the panel's own window class, and Copy puts a step on the clipboard", async () => {
    await open("/window-manager?manager=i3");
    await harness.waitInPage(
      "Array.from(document.querySelectorAll('h1')).some(function (h) { return h.textContent === 'Set up i3 yourself.'; })",
      "the i3 guide",
    );
    const windowClass = /WM_CLASS\(STRING\) = "[^"]*", "([^"]*)"/.exec(harness.xprop(["-id", harness.panelWindow()!, "WM_CLASS"]))?.[1];
    expect(windowClass).toBe("Tessaron");
    expect(await harness.execute(`return ${byLabel("Instructions for step 1")}.textContent;`)).toBe(
      `for_window [class="^${windowClass}$"] floating enable, sticky enable`,
    );
    // The status stands two seconds only, so the page itself records the first one that shows:
    // a slow machine may take longer than that between two of the driver's calls.
    const statuses = "Array.from(document.querySelectorAll('[role=status]')).map(function (s) { return s.textContent; }).join('|')";
    await harness.execute(
      `window.firstStatuses = null; new MutationObserver(function (_, observer) {
         var now = ${statuses}; if (now !== '|') { window.firstStatuses = now; observer.disconnect(); }
       }).observe(document.body, { subtree: true, childList: true, characterData: true }); return true;`,
    );
    // A press of the pointer through XTest: the web view writes the clipboard only for a user's own gesture.
    await harness.clickAtRest('[aria-label="Copy step 2"]');
    await harness.waitInPage("window.firstStatuses !== null", "the copy's status");
    expect(await harness.execute("return window.firstStatuses;")).toBe("|Copied");
    await waitFor(() => clipboard() === "i3-msg reload", "the step on the clipboard", 10_000);
  });

  it("the hiding notice returns to the history and hides the panel after two seconds", async () => {
    expect(harness.panelViewable()).toBe(true);
    await open("/hiding");
    await harness.waitInPage("document.querySelector('h1') !== null && document.querySelector('h1').textContent === 'Tessaron is running! 🥳'", "the notice");
    // Measured from the document's own start, which comes before the notice's: the driver may
    // see the notice late on a slow machine.
    const opened = (await harness.execute("return performance.timeOrigin;")) as number;
    await waitFor(() => !harness.panelViewable(), "the panel to hide", 15_000);
    expect(Date.now() - opened).toBeGreaterThanOrEqual(2_000);
    expect(await harness.execute("return location.pathname;")).toBe("/");
  });
});
