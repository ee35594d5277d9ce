// The toast area at the bottom centre, coloured by kind. It is drawn above
// every open modal dialog, readable and reachable: its element follows the
// topmost one (see followTopmostDialog), and it keeps its toasts as it moves,
// since the toasts are drawn into one element that only changes its place.
import { useLayoutEffect, useRef, useState } from "react";
import { createPortal } from "react-dom";
import { Toaster } from "sonner";
import { followTopmostDialog } from "../../shared/dialog/top-layer";

export function ToastArea() {
  const home = useRef<HTMLDivElement>(null);
  const [area] = useState(() => {
    const element = document.createElement("div");
    element.className = "toast-area";
    return element;
  });
  useLayoutEffect(() => followTopmostDialog(area, home.current!), [area]);
  return (
    <div ref={home} className="toast-area-home">
      {createPortal(<Toaster position="bottom-center" richColors />, area)}
    </div>
  );
}
