// The row's small line icons, drawn inline so that they need no files.
import type { ReactNode } from "react";
import { LineIcon } from "../icons";

function Icon({ children, className }: { children: ReactNode; className?: string }) {
  return (
    <LineIcon className={`row-icon ${className ?? ""}`} box={16} size={14} stroke={1.5}>
      {children}
    </LineIcon>
  );
}

const TYPE_PATHS: Record<string, ReactNode> = {
  text: <path d="M3 4h10M3 8h10M3 12h6" />,
  code: <path d="M6 4 2 8l4 4M10 4l4 4-4 4" />,
  image: (
    <>
      <rect x="2" y="3" width="12" height="10" rx="1.5" />
      <path d="m3 12 4-4 3 3 2-2 2 2" />
    </>
  ),
  link: <path d="M7 9a3 3 0 0 0 4 0l2-2a3 3 0 0 0-4-4l-1 1M9 7a3 3 0 0 0-4 0L3 9a3 3 0 0 0 4 4l1-1" />,
  files: <path d="M4 2h5l3 3v9H4zM9 2v3h3" />,
  rich_content: <path d="M3 3h10v10H3zM3 7h10M7 7v6" />,
};

export function TypeIcon({ type }: { type: string | null }) {
  return <Icon>{(type && TYPE_PATHS[type]) ?? <circle cx="8" cy="8" r="5" />}</Icon>;
}

export const AppIcon = () => (
  <Icon>
    <rect x="2.5" y="2.5" width="11" height="11" rx="2.5" />
  </Icon>
);

export const GlobeIcon = () => (
  <Icon>
    <circle cx="8" cy="8" r="6" />
    <path d="M2 8h12M8 2c2 2 2 10 0 12M8 2c-2 2-2 10 0 12" />
  </Icon>
);

export const TrashIcon = () => (
  <Icon>
    <path d="M3 4h10M6 4V2.5h4V4M4.5 4l.5 9.5h6l.5-9.5" />
  </Icon>
);

export const MoreIcon = () => (
  <Icon>
    <path d="M4 8h.01M8 8h.01M12 8h.01" strokeWidth="2.5" />
  </Icon>
);

export const WarningIcon = () => (
  <Icon className="row-icon--warning">
    <path d="M8 2 1.5 13.5h13zM8 6.5v3M8 11.5h.01" />
  </Icon>
);

export const DownloadIcon = () => (
  <Icon>
    <path d="M8 2v8M4.5 7 8 10.5 11.5 7M3 13.5h10" />
  </Icon>
);
