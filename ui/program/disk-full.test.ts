// A full disk in the real program: with its data folder on a small tmpfs
// filled to the last byte, a copy by another X11 client cannot be kept, and
// the panel says so with the folder that has no room; once there is room
// again the next copy becomes a stored item. Needs the right to mount a
// tmpfs (as root); skipped without it.
import { spawnSync } from "node:child_process";
import { closeSync, existsSync, mkdirSync, mkdtempSync, openSync, rmSync, writeSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { artefactFolder } from "../test/artefacts";
import { missingTools, ProgramHarness } from "./harness.mjs";

const artefacts = artefactFolder("disk-full");

function mount(folder: string): boolean {
  return spawnSync("mount", ["-t", "tmpfs", "-o", "size=16m", "tmpfs", folder], { stdio: "ignore" }).status === 0;
}

function unmount(folder: string): void {
  spawnSync("umount", ["-l", folder], { stdio: "ignore" });
}

function canMount(): boolean {
  const probe = mkdtempSync(join(tmpdir(), "tessaron-mount-"));
  const mounted = mount(probe);
  if (mounted) unmount(probe);
  rmSync(probe, { recursive: true, force: true });
  return mounted;
}

const peer = process.env.TESSARON_X11_PEER ?? "";
const missing =
  missingTools() ??
  (existsSync(peer) ? null : "the X11 peer is not built (TESSARON_X11_PEER)") ??
  (canMount() ? null : "no tmpfs can be mounted here");
// Not the suite's skip marker: the other roads of the real program still run.
if (missing) console.log(`The full-disk road is not run: ${missing}`);

/** Writes a file until the file system refuses more. */
function fill(path: string): void {
  const block = Buffer.alloc(64 * 1024, 0x78);
  const fd = openSync(path, "w");
  try {
    for (;;) writeSync(fd, block);
  } catch {
    // ENOSPC: full.
  } finally {
    closeSync(fd);
  }
}

describe.skipIf(missing !== null)("a full disk in the real program", () => {
  const harness = new ProgramHarness();
  let data = "";

  beforeAll(async () => {
    await harness.startDesktop();
    data = harness.env.XDG_DATA_HOME!;
    mkdirSync(data, { recursive: true });
    if (!mount(data)) throw new Error("the tmpfs could not be mounted");
    await harness.startProgram();
    await harness.waitInPage("window.tessaronInterface !== undefined && document.querySelector('[data-host]') !== null", "the interface");
    await harness.untilCopiesAreStored();
  });
  afterAll(async () => {
    await harness.stopProgram().catch(() => undefined);
    if (data) unmount(data);
    await harness.stop();
  });

  const toastTexts = async (): Promise<string[]> =>
    (await harness.execute(
      "return Array.from(document.querySelectorAll('[data-sonner-toast]')).map(function (t) { return t.textContent; });",
    )) as string[];

  it("a copy lost to the full disk is told with the folder, and the next copy is kept once there is room", async () => {
    const filler = join(data, "filler");
    fill(filler);
    await harness.offer({ UTF8_STRING: "lost to the full disk" });
    const folder = join(harness.dataDir, "clipboard");
    const deadline = Date.now() + 20_000;
    let shown: string[] = [];
    while (Date.now() < deadline) {
      shown = await toastTexts();
      if (shown.some((text) => text.includes("Couldn't save this item"))) break;
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
    expect(shown).toContainEqual(expect.stringContaining(`Couldn't save this item`));
    expect(shown).toContainEqual(expect.stringContaining(`The disk is full: ${folder}`));
    mkdirSync(artefacts, { recursive: true });
    await new Promise((resolve) => setTimeout(resolve, 800));
    harness.screenshotRoot(join(artefacts, "toast.png"));
    expect((await harness.storedItems<{ text: string }>()).some((item) => item.text === "lost to the full disk")).toBe(false);

    rmSync(filler);
    await harness.offer({ UTF8_STRING: "kept with room again" });
    const kept = Date.now() + 20_000;
    while (!(await harness.storedItems<{ text: string }>()).some((item) => item.text === "kept with room again")) {
      if (Date.now() > kept) throw new Error("the copy after the full disk was never stored");
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
  });
});
