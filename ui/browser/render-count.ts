// Which of the given components of a harness page React drew again since a
// mark, by the names they are given under:
// the committed tree is read from the root React keeps on its container
// element, and a component counts as drawn when its props or its state are
// no longer the ones it had at the mark (a component skipped because nothing
// it reads changed keeps both), or when it was not there at the mark.
interface Fiber {
  tag: number;
  type: unknown;
  memoizedProps: unknown;
  memoizedState: unknown;
  alternate: Fiber | null;
  child: Fiber | null;
  sibling: Fiber | null;
  stateNode: unknown;
}

// React's kinds of fibers that run a component: function, class, forwardRef, simple memo.
const COMPONENT_TAGS = new Set([0, 1, 11, 15]);
let marked = new WeakMap<Fiber, { props: unknown; state: unknown }>();

/** The committed trees of every React root on the page. */
function roots(): Fiber[] {
  const found: Fiber[] = [];
  for (const element of document.querySelectorAll("*")) {
    const key = Object.keys(element).find((name) => name.startsWith("__reactContainer$"));
    if (!key) continue;
    const first = (element as unknown as Record<string, Fiber>)[key]!;
    found.push((first.stateNode as { current: Fiber }).current);
  }
  return found;
}

function visit(each: (fiber: Fiber) => void) {
  const stack = roots();
  while (stack.length > 0) {
    const fiber = stack.pop()!;
    if (fiber.sibling) stack.push(fiber.sibling);
    if (fiber.child) stack.push(fiber.child);
    if (COMPONENT_TAGS.has(fiber.tag)) each(fiber);
  }
}

/** Marks what every component has now. */
export function markRenders(): void {
  marked = new WeakMap();
  visit((fiber) => {
    const now = { props: fiber.memoizedProps, state: fiber.memoizedState };
    marked.set(fiber, now);
    if (fiber.alternate) marked.set(fiber.alternate, now);
  });
}

/** How many of each component (a function or what forwardRef made) were drawn since the mark, under its name. */
export function rendersSinceMark(components: Record<string, unknown>): Record<string, number> {
  const names = new Map(Object.entries(components).map(([name, type]) => [type, name]));
  const counts = Object.fromEntries(Object.keys(components).map((name) => [name, 0]));
  visit((fiber) => {
    const name = names.get(fiber.type);
    if (name === undefined) return;
    const then = marked.get(fiber) ?? (fiber.alternate ? marked.get(fiber.alternate) : undefined);
    if (!then || then.props !== fiber.memoizedProps || then.state !== fiber.memoizedState) counts[name]! += 1;
  });
  return counts;
}
