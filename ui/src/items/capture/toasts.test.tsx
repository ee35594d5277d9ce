// The skipped-files warning on the panel's toast area: copied files left out,
// as the started interface hears of them from the native side.
import { act, render, screen } from "@testing-library/react";
import { Toaster } from "sonner";
import { describe, expect, it } from "vitest";
import { recordingBridge, settle } from "../../../test/recording-bridge";
import { startInterface } from "../../app/application";
import type { BuildSettings } from "../../shared/build-settings";
import { TEST_SETTINGS } from "../../../test/build-settings";

const settings: BuildSettings = { ...TEST_SETTINGS, version: "0.0.1" };

describe("the skipped-files warning", () => {
  it("a fileSkipped event shows its warning; counts of nothing show none", async () => {
    const recorder = recordingBridge();
    const application = await startInterface({ channel: recorder.channel, settings, mount: () => undefined });
    render(<Toaster />);
    const stop = application.host.start!();
    await settle();
    act(() => recorder.emit("fileSkipped", { tooLarge: 0, tooMany: 0, notFiles: 0, unreadable: 0 }));
    act(() => recorder.emit("fileSkipped", { tooLarge: 1, tooMany: 0, notFiles: 2, unreadable: 0 }));
    expect(await screen.findByText("Not saved: 1 file too large (8 MB per file, 32 MB per copy), 2 files not a regular file")).toBeInTheDocument();
    expect(screen.queryAllByText(/^Not saved/)).toHaveLength(1);
    stop();
  });
});
