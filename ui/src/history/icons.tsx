// The line icons of the history: the one way they are drawn, and the page's
// own: the empty state's copy and camera, and the filter badge over the empty
// filtered list.
import type { ReactNode } from "react";

/**
 * A line icon drawn inline, so that it needs no file: round-capped strokes in
 * the text colour on a square grid of `box` units, `size` pixels wide;
 * decorative only, so hidden from assistive technology.
 */
export function LineIcon({
  children,
  className,
  box,
  size,
  stroke,
}: {
  children: ReactNode;
  className: string;
  box: number;
  size: number;
  stroke: number;
}) {
  return (
    <svg className={className} viewBox={`0 0 ${box} ${box}`} width={size} height={size} aria-hidden="true" focusable="false">
      <g fill="none" stroke="currentColor" strokeWidth={stroke} strokeLinecap="round" strokeLinejoin="round">
        {children}
      </g>
    </svg>
  );
}

function Icon({ children }: { children: ReactNode }) {
  return (
    <LineIcon className="history-icon" box={24} size={20} stroke={1.6}>
      {children}
    </LineIcon>
  );
}

export const CopyIcon = () => (
  <Icon>
    <rect x="8" y="8" width="12" height="12" rx="2" />
    <path d="M16 8V6a2 2 0 0 0-2-2H6a2 2 0 0 0-2 2v8a2 2 0 0 0 2 2h2" />
  </Icon>
);

export const CameraIcon = () => (
  <Icon>
    <path d="M4 8h3l2-3h6l2 3h3v11H4z" />
    <circle cx="12" cy="13" r="3.5" />
  </Icon>
);

export const FilterIcon = () => (
  <Icon>
    <path d="M4 5h16l-6 8v6l-4-2v-4z" />
  </Icon>
);
