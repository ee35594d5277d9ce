// Moving the focus to a row that is drawn, drawn a moment later, or only
// once the list has brought it in.
import { afterEach, describe, expect, it } from "vitest";
import { DRAW_WAIT_FRAMES, FOCUS_RETRY_FRAMES, focusRow } from "./focus";

/** A feed of rows 0 to `drawn - 1`, and frames run one at a time. */
function list(drawn: number) {
  const feed = document.createElement("div");
  feed.setAttribute("role", "feed");
  document.body.append(feed);
  const draw = (index: number) => {
    const row = document.createElement("article");
    row.tabIndex = 0;
    row.dataset.rowIndex = String(index);
    feed.append(row);
    return row;
  };
  for (let i = 0; i < drawn; i++) draw(i);
  const frames: Array<() => void> = [];
  const asked: number[] = [];
  const options = { scrollRowIntoView: (index: number) => void asked.push(index), requestFrame: (callback: () => void) => void frames.push(callback) };
  /** Runs the next frame; false when none is asked for. */
  const nextFrame = () => {
    const run = frames.shift();
    run?.();
    return run !== undefined;
  };
  return { feed, draw, asked, options, nextFrame, row: (index: number) => feed.querySelector(`[data-row-index="${index}"]`) };
}

afterEach(() => document.body.replaceChildren());

describe("focusRow", () => {
  it("focuses a drawn row at once and asks nothing of the list", () => {
    const { feed, asked, options, nextFrame, row } = list(3);
    focusRow(feed.firstElementChild!, 2, options);
    expect(document.activeElement).toBe(row(2));
    expect(asked).toEqual([]);
    expect(nextFrame()).toBe(false);
  });

  it("focuses a row the list draws within its first frames without asking the list to scroll", () => {
    const { feed, draw, asked, options, nextFrame } = list(1);
    focusRow(feed.firstElementChild!, 1, options);
    for (let i = 1; i < DRAW_WAIT_FRAMES; i++) nextFrame();
    const drawn = draw(1);
    expect(nextFrame()).toBe(true);
    expect(document.activeElement).toBe(drawn);
    expect(asked).toEqual([]);
  });

  it("asks the list once for a row still not drawn, focuses it when it comes, and gives up after the retry frames", () => {
    const brought = list(1);
    focusRow(brought.feed.firstElementChild!, 9, brought.options);
    for (let i = 0; i < DRAW_WAIT_FRAMES; i++) brought.nextFrame();
    expect(brought.asked).toEqual([9]);
    const drawn = brought.draw(9);
    brought.nextFrame();
    expect(document.activeElement).toBe(drawn);
    expect(brought.asked).toEqual([9]);

    drawn.blur();
    const never = list(1);
    focusRow(never.feed.firstElementChild!, 40, never.options);
    let frames = 0;
    while (never.nextFrame()) frames++;
    expect(frames).toBe(DRAW_WAIT_FRAMES + FOCUS_RETRY_FRAMES);
    expect(never.asked).toEqual([40]);
    expect(document.activeElement).toBe(document.body);
  });
});
