// Dropping onto the history panel in jsdom, with the application over the
// fake host: the overlay held while the pointer crosses child elements, the
// copy effect, and which drops reach which port of the host (a table), with
// their toasts; plain text onto a host that takes only files is ignored.
import { fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { assembleApplication } from "../../app/application";
import { createFakeHost } from "../../testing/fake-host";
import { ApplicationProvider } from "../../app/application-context";
import { DropOverlay, useDropIn } from "./drop-in";
import { TEST_SETTINGS } from "../../../test/build-settings";

const settings = TEST_SETTINGS;

type Road = "transfer" | "files" | "both" | "no capability";

function setup(road: Road = "transfer") {
  const fake = createFakeHost({
    ...(road === "files" ? { omit: ["clipboard.dropTransfer"] } : {}),
    ...(road === "no capability" ? { capabilities: { fileDropIn: false } } : {}),
  });
  const droppedFiles: File[][] = [];
  if (road === "files" || road === "both")
    fake.host.clipboard!.dropFiles = async (files) => {
      droppedFiles.push(files);
    };
  const toasts: string[] = [];
  const errors: unknown[][] = [];
  const application = assembleApplication({ host: fake.host, settings });
  function Page() {
    const drop = useDropIn({
      toasts: { success: (t) => toasts.push(`success: ${t}`), warning: (t) => toasts.push(`warning: ${t}`), error: (t) => toasts.push(`error: ${t}`) },
      log: { error: (...args: unknown[]) => errors.push(args) },
    });
    return (
      <main data-testid="page" {...drop.handlers}>
        <section data-testid="child">
          <span data-testid="grandchild">rows</span>
        </section>
        {drop.isDragging && <DropOverlay />}
      </main>
    );
  }
  render(
    <ApplicationProvider application={application}>
      <Page />
    </ApplicationProvider>,
  );
  return { fake, droppedFiles, toasts, errors };
}

interface Drag {
  files?: File[];
  data?: Record<string, string>;
  /** The types announced during the drag; those of the files and data unless given. */
  types?: string[];
}

function transfer({ files = [], data = {}, types }: Drag) {
  return {
    types: types ?? [...(files.length > 0 ? ["Files"] : []), ...Object.keys(data)],
    files,
    dropEffect: "none",
    getData: (type: string) => data[type] ?? "",
  };
}

const overlay = () => screen.queryByRole("status");
const el = (id: string) => screen.getByTestId(id);
const tick = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("the drop overlay", () => {
  it("stays up while the pointer crosses child elements and goes when it leaves the page", () => {
    setup();
    const dataTransfer = transfer({ data: { "text/plain": "hello" } });
    fireEvent.dragEnter(el("page"), { dataTransfer });
    expect(overlay()).toHaveTextContent("Drop items to save them");
    // Into a child: its enter comes before the page's leave.
    fireEvent.dragEnter(el("child"), { dataTransfer });
    fireEvent.dragLeave(el("page"), { dataTransfer });
    fireEvent.dragEnter(el("grandchild"), { dataTransfer });
    fireEvent.dragLeave(el("child"), { dataTransfer });
    expect(overlay()).not.toBeNull();
    // Back out to the page, then out of the window.
    fireEvent.dragEnter(el("page"), { dataTransfer });
    fireEvent.dragLeave(el("grandchild"), { dataTransfer });
    expect(overlay()).not.toBeNull();
    fireEvent.dragLeave(el("page"), { dataTransfer });
    expect(overlay()).toBeNull();
    // A stray leave does not make the next drag need two enters.
    fireEvent.dragLeave(el("page"), { dataTransfer });
    fireEvent.dragEnter(el("page"), { dataTransfer });
    expect(overlay()).not.toBeNull();
  });

  it("asks for a copy over the page, and a drop on a child removes the overlay", () => {
    setup();
    const dataTransfer = transfer({ files: [new File(["x"], "a.txt")] });
    fireEvent.dragEnter(el("page"), { dataTransfer });
    fireEvent.dragEnter(el("grandchild"), { dataTransfer });
    // fireEvent answers false when the handler prevented the default: the drop is allowed.
    expect(fireEvent.dragOver(el("grandchild"), { dataTransfer })).toBe(false);
    expect(dataTransfer.dropEffect).toBe("copy");
    fireEvent.drop(el("grandchild"), { dataTransfer });
    expect(overlay()).toBeNull();
  });
});

describe("what a drop hands to the host", () => {
  const file = new File(["hello"], "notes.txt", { type: "text/plain" });
  it.each<[string, Road, Drag, "overlay" | "no overlay", "transfer" | "files" | "ignored"]>([
    ["a file, to a host taking whole drops", "transfer", { files: [file] }, "overlay", "transfer"],
    ["plain text, to a host taking whole drops", "transfer", { data: { "text/plain": "hello" } }, "overlay", "transfer"],
    ["HTML alone", "transfer", { data: { "text/html": "<b>hi</b>" } }, "overlay", "transfer"],
    ["a link list alone", "transfer", { data: { "text/uri-list": "https://example.com" } }, "overlay", "transfer"],
    ["text types with nothing in them", "transfer", { data: { "text/plain": "", "text/html": "" } }, "overlay", "ignored"],
    ["a type the panel does not take", "transfer", { data: { "application/x-moz-node": "x" } }, "no overlay", "ignored"],
    ["a file, to a host taking files alone", "files", { files: [file] }, "overlay", "files"],
    ["plain text, to a host taking files alone", "files", { data: { "text/plain": "hello" } }, "no overlay", "ignored"],
    ["a file and text, to a host taking files alone", "files", { files: [file], data: { "text/plain": "hello" } }, "overlay", "files"],
    ["a file, to a host offering both", "both", { files: [file] }, "overlay", "transfer"],
    ["a file, without the drop-in capability", "no capability", { files: [file] }, "no overlay", "ignored"],
  ])("%s (%s)", async (_name, road, drag, shown, expected) => {
    const { fake, droppedFiles, toasts } = setup(road);
    const dataTransfer = transfer(drag);
    fireEvent.dragEnter(el("page"), { dataTransfer });
    expect(overlay() !== null).toBe(shown === "overlay");
    fireEvent.drop(el("page"), { dataTransfer });
    await tick();
    expect(fake.callsTo("clipboard.dropTransfer")).toEqual(expected === "transfer" ? [[dataTransfer]] : []);
    expect(droppedFiles).toEqual(expected === "files" ? [[file]] : []);
    expect(toasts).toEqual(expected === "ignored" ? [] : ["success: Saved the dropped content"]);
  });

  it.each<[string, Road, unknown, string]>([
    ["the host's message", "transfer", new Error("Not saved: 1 file unreadable"), "error: Not saved: 1 file unreadable"],
    ["the fallback without one", "transfer", new Error(""), "error: Couldn't save the dropped content"],
    ["the files port's message", "files", new Error("Disk full"), "error: Disk full"],
  ])("a failed drop shows %s and is logged", async (_name, road, failure, toast) => {
    const { fake, toasts, errors } = setup(road);
    if (road === "transfer") fake.fail("clipboard.dropTransfer", failure);
    else fake.host.clipboard!.dropFiles = () => Promise.reject(failure);
    const dataTransfer = transfer({ files: [new File(["x"], "a.txt")] });
    fireEvent.dragEnter(el("page"), { dataTransfer });
    fireEvent.drop(el("page"), { dataTransfer });
    await tick();
    expect(toasts).toEqual([toast]);
    expect(errors).toEqual([["Dropped items failed:", failure]]);
  });
});
