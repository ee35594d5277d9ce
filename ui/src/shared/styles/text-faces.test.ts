import { describe, expect, it, vi } from "vitest";
import { firstFamily, loadTextFaces } from "./text-faces";

describe("the text family of a font stack", () => {
  it.each([
    ['"Inter", "Tessaron Emoji", system-ui, sans-serif', "Inter"],
    [" Inter , sans-serif", "Inter"],
    ["'Noto Sans', sans-serif", "Noto Sans"],
    ['"Inter"', "Inter"],
    ["", ""],
  ])("%j names %j first", (stack, family) => {
    expect(firstFamily(stack)).toBe(family);
  });
});

/** A face as the font set lists it: its family as the stylesheet quotes it, its weight and load status. */
function face(family: string, weight: string, status: FontFaceLoadStatus, load = vi.fn(async () => undefined)) {
  return { family, weight, status, load } as unknown as FontFace & { load: ReturnType<typeof vi.fn> };
}
const setOf = (faces: FontFace[]) => ({ forEach: (visit: (face: FontFace) => void) => faces.forEach(visit) }) as unknown as FontFaceSet;

describe("loading the text faces at the start", () => {
  it("asks for every face of the stack's first family that has not begun to load, and no other", () => {
    const faces = [
      face('"Inter"', "400", "unloaded"),
      face('"Inter"', "600", "unloaded"),
      face('"Inter"', "500", "loading"),
      face('"Inter"', "700", "loaded"),
      face('"Tessaron Emoji"', "100 900", "unloaded"),
      face("Intern", "400", "unloaded"),
    ];
    loadTextFaces('"Inter", "Tessaron Emoji", system-ui, sans-serif', setOf(faces));
    expect(faces.filter((f) => f.load.mock.calls.length > 0).map((f) => f.weight)).toEqual(["400", "600"]);
  });

  it("asks for nothing without a text stack or a font set", () => {
    const faces = [face('"Inter"', "400", "unloaded")];
    loadTextFaces("", setOf(faces));
    loadTextFaces('"Inter"', undefined);
    expect(faces[0]!.load).not.toHaveBeenCalled();
  });

  it("reports a face that cannot load and goes on with the others", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    const faces = [face('"Inter"', "400", "unloaded", vi.fn(async () => Promise.reject(new Error("bad data")))), face('"Inter"', "500", "unloaded")];
    loadTextFaces('"Inter"', setOf(faces));
    expect(faces[1]!.load).toHaveBeenCalled();
    await vi.waitFor(() => expect(warn).toHaveBeenCalledWith("The text face Inter 400 could not load:", expect.any(Error)));
  });
});
