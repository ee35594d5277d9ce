// The product logo, drawn inline from the application icon's shapes: a
// clipboard with a smiling face on its white board.
export function Logo({ size = 18, className }: { size?: number; className?: string }) {
  return (
    <svg className={className ? `logo ${className}` : "logo"} viewBox="0 0 256 256" width={size} height={size} aria-hidden="true" focusable="false">
      <rect className="logo-board" x="56" y="44" width="144" height="184" rx="16" />
      <rect className="logo-line" x="56" y="44" width="144" height="184" rx="16" fill="none" strokeWidth="14" />
      <rect className="logo-fill" x="96" y="28" width="64" height="36" rx="10" />
      <rect className="logo-highlight" x="108" y="36" width="40" height="10" rx="5" />
      <circle className="logo-fill" cx="104" cy="122" r="10" />
      <circle className="logo-fill" cx="152" cy="122" r="10" />
      <path className="logo-line" d="M96 160 q32 32 64 0" fill="none" strokeWidth="12" strokeLinecap="round" />
    </svg>
  );
}
