// The app menu's icon and its picker: which face a value shows, the
// enterprise dot, the pressed choice, a built-in choice clearing the last
// refusal, a refused upload shown as its text with the value unchanged, and
// the chooser emptied so the same file can be chosen again, and the window
// held shown while the chooser is open (until a choice, a cancel, or the
// window's focus coming back after the chooser took it).
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { describe, expect, it, vi } from "vitest";
import type { AppMenuIcon as AppMenuIconValue } from "../../settings/registry";
import { AppMenuIcon } from "./AppMenuIcon";
import { AppMenuIconPicker } from "./AppMenuIconPicker";

const PNG_URL = "data:image/png;base64,iVBORw0KGgo=";
/** A file of the icon fixtures, as the file chooser hands it over. */
const fixture = (name: string, type: string) =>
  new File([readFileSync(join(__dirname, "../../../test/fixtures/icons", name))], name, { type });

describe("the app menu's icon", () => {
  it.each<[string, AppMenuIconValue, "image" | "logo" | "glyph"]>([
    ["a custom PNG", { kind: "custom", dataUrl: PNG_URL }, "image"],
    ["a custom JPEG", { kind: "custom", dataUrl: "data:image/jpeg;base64,/9j/4AAQ" }, "logo"],
    ["a custom PNG too long", { kind: "custom", dataUrl: `data:image/png;base64,${"A".repeat(65_515)}` }, "logo"],
    ["the built-in logo", { kind: "builtin", name: "tessaron" }, "logo"],
    ["a built-in glyph", { kind: "builtin", name: "book-open" }, "glyph"],
  ])("shows %s as the %s", (_case, value, face) => {
    const { container } = render(<AppMenuIcon value={value} />);
    const image = container.querySelector("img");
    expect(image?.getAttribute("src") ?? null).toBe(face === "image" ? PNG_URL : null);
    expect(image?.getAttribute("alt") ?? "").toBe("");
    expect(container.querySelector("svg.logo") !== null).toBe(face === "logo");
    expect(container.querySelector("svg.app-menu-face-glyph") !== null).toBe(face === "glyph");
  });

  it("carries the dot only for an enterprise account", () => {
    const plain = render(<AppMenuIcon value={{ kind: "builtin", name: "star" }} />);
    expect(plain.container.querySelector(".app-menu-face-dot")).toBeNull();
    plain.unmount();
    const marked = render(<AppMenuIcon value={{ kind: "custom", dataUrl: PNG_URL }} enterprise />);
    expect(marked.container.querySelector(".app-menu-face-dot")).not.toBeNull();
  });
});

function Picker({ initial, onChange }: { initial: AppMenuIconValue; onChange: (value: AppMenuIconValue) => void }) {
  const [value, setValue] = useState(initial);
  return (
    <AppMenuIconPicker
      value={value}
      label="App menu icon"
      onChange={(next) => {
        setValue(next);
        onChange(next);
      }}
    />
  );
}

describe("the app menu icon picker", () => {
  const NAMES = ["Tessaron", "Folder", "Briefcase", "Code", "Book", "Star", "Heart", "Upload"];

  it("offers the choices in order, the current one pressed", () => {
    render(<Picker initial={{ kind: "builtin", name: "code" }} onChange={() => {}} />);
    const group = screen.getByRole("group", { name: "App menu icon" });
    const buttons = Array.from(group.querySelectorAll("button"));
    expect(buttons.map((b) => b.getAttribute("aria-label"))).toEqual(NAMES);
    expect(buttons.map((b) => b.getAttribute("aria-pressed"))).toEqual(NAMES.map((n) => String(n === "Code")));
    const chooser = group.querySelector<HTMLInputElement>("input[type=file]")!;
    expect(chooser.accept).toBe(
      "image/svg+xml,image/png,image/jpeg,image/webp,image/gif,image/avif,.svg,.png,.jpg,.jpeg,.webp,.gif,.avif",
    );
  });

  it("presses Upload while the value is a custom icon", () => {
    render(<Picker initial={{ kind: "custom", dataUrl: PNG_URL }} onChange={() => {}} />);
    expect(screen.getByRole("button", { name: "Upload" })).toHaveAttribute("aria-pressed", "true");
    expect(screen.getByRole("button", { name: "Tessaron" })).toHaveAttribute("aria-pressed", "false");
  });

  it("shows a refused upload, keeps the value, takes the same file again and clears the text on a built-in choice", async () => {
    const user = userEvent.setup({ applyAccept: false });
    const onChange = vi.fn();
    render(<Picker initial={{ kind: "builtin", name: "heart" }} onChange={onChange} />);
    const chooser = document.querySelector<HTMLInputElement>("input[type=file]")!;
    const empty = new File([], "empty.png", { type: "image/png" });

    await user.upload(chooser, empty);
    expect(await screen.findByText("Choose an image smaller than 2 MB.")).toHaveAttribute("role", "alert");
    expect(chooser.value).toBe("");
    expect(onChange).not.toHaveBeenCalled();
    expect(screen.getByRole("button", { name: "Heart" })).toHaveAttribute("aria-pressed", "true");

    await user.upload(chooser, new File(["x"], "notes.txt", { type: "text/plain" }));
    expect(await screen.findByText("Choose an SVG, PNG, JPEG, WebP, GIF, or AVIF image.")).toBeInTheDocument();
    await user.upload(chooser, fixture("strip.png", "image/jpeg"));
    expect(await screen.findByText("Choose an SVG, PNG, JPEG, WebP, GIF, or AVIF image.")).toBeInTheDocument();
    for (const name of ["flat-viewbox.svg", "groups-only.svg"]) {
      await user.upload(chooser, fixture("strip.png", "image/png"));
      // jsdom decodes no picture: the text changes before the SVG's comes.
      expect(await screen.findByText("This image could not be opened. Try another file.")).toBeInTheDocument();
      await user.upload(chooser, fixture(name, "image/svg+xml"));
      expect(
        await screen.findByText("This SVG uses unsupported features. Try a simpler SVG or export it as a PNG."),
      ).toBeInTheDocument();
    }

    await user.click(screen.getByRole("button", { name: "Star" }));
    expect(onChange).toHaveBeenCalledWith({ kind: "builtin", name: "star" });
    expect(screen.queryByRole("alert")).toBeNull();
    expect(screen.getByRole("button", { name: "Star" })).toHaveAttribute("aria-pressed", "true");
  });
});

describe("the window while the chooser is open", () => {
  function setUp() {
    const releases: Array<ReturnType<typeof vi.fn>> = [];
    const holdWindow = vi.fn(() => {
      const release = vi.fn();
      releases.push(release);
      return release;
    });
    render(<AppMenuIconPicker value={{ kind: "builtin", name: "tessaron" }} label="App menu icon" onChange={() => undefined} holdWindow={holdWindow} />);
    const input = document.querySelector<HTMLInputElement>('input[type="file"]')!;
    return { holdWindow, releases, input };
  }

  it.each<[string, (input: HTMLInputElement) => Promise<void> | void]>([
    ["a choice", (input) => userEvent.upload(input, fixture("strip.png", "image/png"))],
    ["a cancel", (input) => void input.dispatchEvent(new Event("cancel"))],
    ["the focus back after the chooser took it", () => {
      window.dispatchEvent(new Event("blur"));
      window.dispatchEvent(new Event("focus"));
    }],
  ])("is held from Upload until %s", async (_case, end) => {
    const { holdWindow, releases, input } = setUp();
    await userEvent.click(screen.getByRole("button", { name: "Upload" }));
    expect(holdWindow).toHaveBeenCalledTimes(1);
    // A focus before the chooser has taken it is no end.
    window.dispatchEvent(new Event("focus"));
    expect(releases[0]).not.toHaveBeenCalled();
    await end(input);
    expect(releases[0]).toHaveBeenCalledTimes(1);
  });
});

