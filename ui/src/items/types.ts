// The item store's records as they cross to the interface (JSON, camelCase,
// null where a value is absent); only the fields the interface reads.

export interface ItemFile {
  name: string;
  mimeType: string;
  byteLength: number;
  assetId: string;
}

export interface SourceApp {
  id: string;
  name: string;
  iconPng: string | null;
}

export interface Item {
  id: string;
  text: string | null;
  /** null, an https URL, or "asset:" followed by an asset id of the item's folder. */
  image: string | null;
  richContent: RichClipboardContent | null;
  files: ItemFile[] | null;
  createdAt: string;
  updatedAt: string;
  contentType: "text" | "code" | "image" | "link" | "files" | "rich_content" | null;
  subType: string | null;
  sourceApp: SourceApp | null;
  itemSource: unknown;
  derivationKind: string | null;
  sourceItemId: string | null;
  sourceLanguage: string | null;
  targetLanguage: string | null;
  collectionId: string | null;
  contributorEmail: string | null;
  tags: string[];
}

export interface RichAsset {
  id: string;
  kind: "native" | "preview";
  contentType: string;
  byteLength: number;
}

export interface RichFormat {
  type: string;
  status: "captured" | "unavailable" | "too_large";
  assetId: string | null;
}

/** The rich clipboard snapshot. */
export interface RichClipboardContent {
  version: 1;
  platform: string;
  textEdited: boolean;
  assets: RichAsset[];
  items: Array<{
    formats: RichFormat[];
    text: string | null;
    html: string | null;
    images: string[];
    structure: unknown;
  }>;
}
