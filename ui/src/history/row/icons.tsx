// The row's icons: one per item type (a clipboard for an item without a
// type), the generic application and website icons of the source badges, and
// the icons of the row's buttons, menu actions and warnings.
import {
  AppWindow,
  Clipboard,
  ClipboardCopy,
  Code,
  Copy,
  Download,
  Ellipsis,
  Files,
  FileText,
  FolderInput,
  Globe,
  Image,
  Languages,
  Link,
  Pencil,
  Save,
  ScanEye,
  ScanText,
  Sparkles,
  TextAlignStart,
  Trash2,
  TriangleAlert,
  WandSparkles,
  Tag as TagIcon,
} from "lucide";
import { Icon, type IconGlyph } from "../../shared/icons";
import type { RowActionId } from "./availability";

const TYPE_GLYPHS: Record<string, IconGlyph> = {
  text: TextAlignStart,
  code: Code,
  image: Image,
  link: Link,
  files: Files,
  rich_content: FileText,
};

export function TypeIcon({ type }: { type: string | null }) {
  return <Icon glyph={(type !== null && TYPE_GLYPHS[type]) || Clipboard} size="small" className="row-icon" />;
}

export const AppIcon = () => <Icon glyph={AppWindow} size="small" className="row-icon" />;
export const GlobeIcon = () => <Icon glyph={Globe} size="small" className="row-icon" />;
export const TrashIcon = () => <Icon glyph={Trash2} size="small" className="row-icon" />;
export const TagPlusIcon = () => <Icon glyph={TagIcon} size="small" className="row-icon" />;
export const MoreIcon = () => <Icon glyph={Ellipsis} size="small" className="row-icon" />;
export const WarningIcon = () => <Icon glyph={TriangleAlert} size="small" className="row-icon row-icon--warning" />;

const ACTION_GLYPHS: Record<RowActionId, IconGlyph> = {
  copy: Copy,
  copyOriginal: ClipboardCopy,
  edit: Pencil,
  rephrase: WandSparkles,
  ocr: ScanText,
  describeImage: ScanEye,
  translate: Languages,
  moveToCollection: FolderInput,
  save: Save,
  delete: Trash2,
};

/** The icon of a menu action; saving reads as a download where the label says so. */
export function ActionIcon({ action, download }: { action: RowActionId; download: boolean }) {
  return <Icon glyph={download ? Download : ACTION_GLYPHS[action]} size="small" className="row-icon" />;
}

export const SparklesIcon = () => <Icon glyph={Sparkles} size="small" className="row-icon" />;
