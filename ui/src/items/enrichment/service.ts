// The maker's AI work on items through the service client: the on-demand
// actions (rephrase, translate, text reading, description) and the reading of
// a screenshot, each answering the derived item the service made or null
// when its answer carries none (the derived-item check); the background
// enrichment and classification, whose answers are not read; the local copy
// of a derived item as the data layer stores it; and which failures mean
// that the user's AI consent is needed.
import { HttpRequestError, type ServiceClient } from "../../service/client";
import type { ContentType } from "../item-type";
import type { SourceApp } from "../../host/item-records";

export const DERIVATION_KINDS = ["rephrased", "ocr_extracted", "image_description", "translated_text"] as const;
export type DerivationKind = (typeof DERIVATION_KINDS)[number];

/** An item the service derived from another, as its answer carries it. */
export interface DerivedItem {
  id: string;
  source?: string;
  text: string | null;
  image?: string | null;
  contentType?: ContentType | null;
  sourceApp?: SourceApp | null;
  derivationKind: DerivationKind | null;
  sourceItemId: string | null;
  sourceLanguage?: string | null;
  targetLanguage?: string | null;
}

/** The `item` handed to the data layer's createItem for a derived item. */
export type DerivedCopy = Record<string, unknown> & { id: string; source: string };

const isTextOrNull = (value: unknown) => value === null || typeof value === "string";

/**
 * The item of a derived-item answer {"item": {...}}: accepted only when its
 * id is a text, its text a text or null, its derivation kind null or a known
 * kind and its source item id a text or null; anything else is no item.
 */
export function derivedItemOf(answer: unknown): DerivedItem | null {
  if (typeof answer !== "object" || answer === null) return null;
  const item = (answer as { item?: unknown }).item;
  if (typeof item !== "object" || item === null) return null;
  const { id, text, derivationKind, sourceItemId } = item as Record<string, unknown>;
  if (typeof id !== "string" || !isTextOrNull(text) || !isTextOrNull(sourceItemId)) return null;
  if (derivationKind !== null && !(DERIVATION_KINDS as readonly unknown[]).includes(derivationKind)) return null;
  return item as DerivedItem;
}

/** What is stored of a derived item: its fields as answered, text and image only when present. */
export function localCopyOf(derived: DerivedItem): DerivedCopy {
  const copy: DerivedCopy = {
    id: derived.id,
    source: derived.source as string,
    contentType: derived.contentType,
    sourceApp: derived.sourceApp,
    derivationKind: derived.derivationKind,
    sourceItemId: derived.sourceItemId,
    sourceLanguage: derived.sourceLanguage,
    targetLanguage: derived.targetLanguage,
  };
  if (derived.text !== null && derived.text !== undefined) copy.text = derived.text;
  if (derived.image !== null && derived.image !== undefined) copy.image = derived.image;
  return copy;
}

/** A service answer that means the user's AI consent is needed. */
export function isConsentFailure(error: unknown): boolean {
  return error instanceof HttpRequestError && error.status === 403;
}

/** The AI consent as a refused call needs it: read again, and its dialog. */
export interface ConsentRecheck {
  /** Reads the consent again; answers whether it is granted now. */
  refresh(): Promise<boolean>;
  openDialog(): void;
}

/**
 * After a consent failure: reads the consent again and, when it is no longer
 * granted, opens its dialog and answers true. A consent still granted, or one
 * that cannot be read (logged), answers false: the failure is the caller's
 * to tell.
 */
export async function askConsentAgain(consent: ConsentRecheck, log: Pick<Console, "error">): Promise<boolean> {
  let granted = true;
  try {
    granted = await consent.refresh();
  } catch (refusal) {
    log.error("Failed to read the AI consent:", refusal);
  }
  if (granted) return false;
  consent.openDialog();
  return true;
}

/** The on-demand actions and the screenshot reading; each answers the derived item or null. */
export interface AiService {
  rephrase(itemId: string): Promise<DerivedItem | null>;
  /** `lang` is the chosen entry of the language list. */
  translate(itemId: string, lang: string): Promise<DerivedItem | null>;
  ocr(itemId: string): Promise<DerivedItem | null>;
  describeImage(itemId: string): Promise<DerivedItem | null>;
  readScreenshotText(png: Uint8Array): Promise<DerivedItem | null>;
  enrich(itemId: string): Promise<void>;
  classify(itemId: string): Promise<void>;
}

export function createAiService(service: Pick<ServiceClient, "post">): AiService {
  const derive = async (path: string, json: unknown) => derivedItemOf(await service.post(path, { json }));
  return {
    rephrase: (itemId) => derive("rephrase", { itemId }),
    translate: (itemId, lang) => derive("translate", { itemId, lang }),
    ocr: (itemId) => derive("ocr", { itemId }),
    describeImage: (itemId) => derive("describe-image", { itemId }),
    async readScreenshotText(png) {
      const body = png as Uint8Array<ArrayBuffer>;
      return derivedItemOf(await service.post("screenshot/ocr", { body, headers: { "Content-Type": "image/png" } }));
    },
    async enrich(itemId) {
      await service.post("items/enrich", { json: { itemId } });
    },
    async classify(itemId) {
      await service.post("items/classify", { json: { itemId } });
    },
  };
}
