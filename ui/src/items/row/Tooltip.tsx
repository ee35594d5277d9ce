// A tooltip above its element, shown on hover and on focus, placed by the
// positioning library so that it stays inside the window.
import {
  flip,
  FloatingPortal,
  offset,
  shift,
  useDismiss,
  useFloating,
  useFocus,
  useHover,
  useInteractions,
  useRole,
} from "@floating-ui/react";
import { useState, type ReactNode } from "react";

export interface TooltipProps {
  text: string;
  /** Renders the element the tooltip belongs to, with the props that wire it. */
  children: (props: { ref: (node: HTMLElement | null) => void } & Record<string, unknown>) => ReactNode;
}

export function Tooltip({ text, children }: TooltipProps) {
  const [open, setOpen] = useState(false);
  const { refs, floatingStyles, context } = useFloating({
    open,
    onOpenChange: setOpen,
    placement: "top",
    middleware: [offset(6), flip({ padding: 8 }), shift({ padding: 8 })],
  });
  const { getReferenceProps, getFloatingProps } = useInteractions([
    useHover(context, { delay: { open: 300, close: 0 } }),
    useFocus(context),
    useDismiss(context),
    useRole(context, { role: "tooltip" }),
  ]);
  return (
    <>
      {children({ ref: refs.setReference, ...getReferenceProps() })}
      {open && (
        <FloatingPortal>
          <div ref={refs.setFloating} className="row-tooltip" style={floatingStyles} {...getFloatingProps()}>
            {text}
          </div>
        </FloatingPortal>
      )}
    </>
  );
}
