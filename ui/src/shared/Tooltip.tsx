// A tooltip above its element, shown on hover (after 300 ms) and on keyboard
// focus, gone on leaving, on blur, on Escape and on a press elsewhere; the
// positioning library places it inside the window. The history's rows carry
// several tooltips each and a long scroll draws thousands of rows, and the
// settings page gives each row's description as one, so a closed tooltip is
// only a little state and its element's handlers: the placement and the
// dismissal listeners exist only while it is open.
import { flip, FloatingPortal, offset, shift, useFloating } from "@floating-ui/react";
import { useCallback, useEffect, useId, useRef, useState, type FocusEvent, type PointerEvent, type ReactNode } from "react";

export interface TooltipProps {
  text: string;
  /** Renders the element the tooltip belongs to, with the props that wire it. */
  children: (props: Record<string, unknown>) => ReactNode;
}

const OPEN_DELAY_MS = 300;

export function Tooltip({ text, children }: TooltipProps) {
  // The element the tooltip is open at, or null while it is closed.
  const [anchor, setAnchor] = useState<HTMLElement | null>(null);
  const id = useId();
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  // Focus that comes with a press of the pointer is not the keyboard's, and
  // shows nothing; the press ends when the pointer is released or leaves.
  const pointerPressed = useRef(false);
  const close = useCallback(() => {
    clearTimeout(timer.current);
    setAnchor(null);
  }, []);
  useEffect(() => () => clearTimeout(timer.current), []);

  const wiring = {
    "aria-describedby": anchor ? id : undefined,
    onPointerEnter: (event: PointerEvent<HTMLElement>) => {
      const element = event.currentTarget;
      clearTimeout(timer.current);
      timer.current = setTimeout(() => setAnchor(element), OPEN_DELAY_MS);
    },
    onPointerLeave: () => {
      pointerPressed.current = false;
      close();
    },
    onPointerDown: () => {
      pointerPressed.current = true;
    },
    onPointerUp: () => {
      pointerPressed.current = false;
    },
    onFocus: (event: FocusEvent<HTMLElement>) => {
      if (!pointerPressed.current) setAnchor(event.currentTarget);
    },
    onBlur: () => {
      pointerPressed.current = false;
      close();
    },
  };
  return (
    <>
      {children(wiring)}
      {anchor && <Bubble id={id} text={text} reference={anchor} onDismiss={close} />}
    </>
  );
}

/** The open tooltip: placed above its element, dismissed by Escape or a press outside both. */
function Bubble({ id, text, reference, onDismiss }: { id: string; text: string; reference: HTMLElement; onDismiss(): void }) {
  const { refs, floatingStyles, elements } = useFloating({
    elements: { reference },
    placement: "top",
    middleware: [offset(6), flip({ padding: 8 }), shift({ padding: 8 })],
  });
  const floating = elements.floating;
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") onDismiss();
    };
    const onPress = (event: globalThis.PointerEvent) => {
      const target = event.target as Node | null;
      if (target && (reference.contains(target) || floating?.contains(target))) return;
      onDismiss();
    };
    document.addEventListener("keydown", onKey);
    document.addEventListener("pointerdown", onPress, true);
    return () => {
      document.removeEventListener("keydown", onKey);
      document.removeEventListener("pointerdown", onPress, true);
    };
  }, [reference, floating, onDismiss]);
  return (
    <FloatingPortal>
      <div ref={refs.setFloating} id={id} role="tooltip" className="tooltip" style={floatingStyles}>
        {text}
      </div>
    </FloatingPortal>
  );
}
