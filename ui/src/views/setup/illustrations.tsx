// The set-up page's pictures, drawn inline in the theme's colours: a row of
// keys with the chord lit, a face in sunglasses waiting for the press, and a
// burst of confetti once it came. They only decorate: screen readers skip
// them.
import type { SVGProps } from "react";

const frame = (props: SVGProps<SVGSVGElement>) => ({
  width: 120,
  height: 96,
  viewBox: "0 0 120 96",
  "aria-hidden": true,
  focusable: false,
  ...props,
});

export function KeysIllustration(props: SVGProps<SVGSVGElement>) {
  const keys = [
    { x: 6, label: "Ctrl" },
    { x: 44, label: "Shift" },
    { x: 82, label: "K" },
  ];
  return (
    <svg {...frame(props)} className="setup-illustration">
      <rect className="setup-art-tray" x="2" y="22" width="116" height="58" rx="10" />
      {keys.map((key) => (
        <g key={key.x}>
          <rect className="setup-art-key" x={key.x} y="34" width="32" height="32" rx="6" strokeWidth="1.5" />
          <text className="setup-art-key-label" x={key.x + 16} y="54" textAnchor="middle" fontSize="10" fontWeight="600">
            {key.label}
          </text>
        </g>
      ))}
      <path className="setup-art-line" d="M40 50h2M78 50h2" strokeWidth="2" strokeLinecap="round" />
    </svg>
  );
}

export function CoolFaceIllustration(props: SVGProps<SVGSVGElement>) {
  return (
    <svg {...frame(props)} className="setup-illustration">
      <circle className="setup-art-sun" cx="60" cy="48" r="36" />
      <path className="setup-art-ink" d="M30 40h60v4c0 8-6 13-13 13s-12-5-13-11h-8c-1 6-6 11-13 11s-13-5-13-13z" />
      <path className="setup-art-ink-line" d="M44 64c9 7 23 7 32 0" fill="none" strokeWidth="3" strokeLinecap="round" />
    </svg>
  );
}

export function CelebrationIllustration(props: SVGProps<SVGSVGElement>) {
  const confetti = [
    [20, 18, "red"],
    [96, 14, "blue"],
    [104, 46, "green"],
    [14, 56, "violet"],
    [80, 8, "orange"],
    [36, 6, "green"],
  ] as const;
  return (
    <svg {...frame(props)} className="setup-illustration">
      <path className="setup-art-cone" d="M28 88l22-52 30 30z" />
      <path className="setup-art-cone-line" d="M36 70l8 8M42 56l16 16" strokeWidth="3" strokeLinecap="round" />
      <path className="setup-art-line" d="M62 34c6-10 16-12 22-8M70 44c10-4 20 0 24 6M56 28c0-10 6-18 14-20" fill="none" strokeWidth="2" strokeLinecap="round" />
      {confetti.map(([x, y, tint]) => (
        <rect key={`${x}-${y}`} className={`setup-art-confetti-${tint}`} x={x} y={y} width="6" height="6" rx="1" transform={`rotate(25 ${x + 3} ${y + 3})`} />
      ))}
    </svg>
  );
}
