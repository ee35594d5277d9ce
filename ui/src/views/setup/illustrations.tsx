// The set-up page's pictures, drawn inline: a row of keys with the chord
// lit, a face in sunglasses waiting for the press, and a burst of confetti
// once it came. They only decorate: screen readers skip them.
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
    { x: 6, label: "Ctrl", lit: true },
    { x: 44, label: "⇧", lit: true },
    { x: 82, label: "K", lit: true },
  ];
  return (
    <svg {...frame(props)} className="setup-illustration">
      <rect x="2" y="22" width="116" height="58" rx="10" fill="currentColor" opacity="0.08" />
      {keys.map((key) => (
        <g key={key.x}>
          <rect x={key.x} y="34" width="32" height="32" rx="6" fill={key.lit ? "#3b82f6" : "none"} stroke="currentColor" strokeWidth="1.5" />
          <text x={key.x + 16} y="55" textAnchor="middle" fontSize="11" fontWeight="600" fill={key.lit ? "#fff" : "currentColor"}>
            {key.label}
          </text>
        </g>
      ))}
      <path d="M40 50h2M78 50h2" stroke="currentColor" strokeWidth="2" strokeLinecap="round" />
    </svg>
  );
}

export function CoolFaceIllustration(props: SVGProps<SVGSVGElement>) {
  return (
    <svg {...frame(props)} className="setup-illustration">
      <circle cx="60" cy="48" r="36" fill="#facc15" />
      <path d="M30 40h60v4c0 8-6 13-13 13s-12-5-13-11h-8c-1 6-6 11-13 11s-13-5-13-13z" fill="#1f2937" />
      <path d="M44 64c9 7 23 7 32 0" fill="none" stroke="#1f2937" strokeWidth="3" strokeLinecap="round" />
    </svg>
  );
}

export function CelebrationIllustration(props: SVGProps<SVGSVGElement>) {
  const confetti = [
    [20, 18, "#ef4444"],
    [96, 14, "#3b82f6"],
    [104, 46, "#22c55e"],
    [14, 56, "#a855f7"],
    [80, 8, "#f97316"],
    [36, 6, "#22c55e"],
  ] as const;
  return (
    <svg {...frame(props)} className="setup-illustration">
      <path d="M28 88l22-52 30 30z" fill="#f59e0b" />
      <path d="M36 70l8 8M42 56l16 16" stroke="#b45309" strokeWidth="3" strokeLinecap="round" />
      <path d="M62 34c6-10 16-12 22-8M70 44c10-4 20 0 24 6M56 28c0-10 6-18 14-20" fill="none" stroke="currentColor" strokeWidth="2" strokeLinecap="round" />
      {confetti.map(([x, y, colour]) => (
        <rect key={`${x}-${y}`} x={x} y={y} width="6" height="6" rx="1" fill={colour} transform={`rotate(25 ${x + 3} ${y + 3})`} />
      ))}
    </svg>
  );
}
