// The interface's shared in-memory flags: one open flag per dialog (all
// false at start and after a reload), the item the new-tag dialog is for,
// and the screenshot capture the overlay shows (none at start). The
// credential-error flag is the account's own (see account.ts); the program's
// version is the settings store's "interfaceVersion".
import { create } from "zustand";
import type { OpenScreenshot } from "../host/contract";

export interface DialogFlags {
  resetApp: boolean;
  deleteAccount: boolean;
  aiConsent: boolean;
  bugReport: boolean;
  featureRequest: boolean;
  deleteItems: boolean;
  chat: boolean;
  manualItemCreation: boolean;
  /** The item the new-tag dialog is for; open while set. */
  newTagFor: string | null;
}

export interface SharedViewState extends DialogFlags {
  screenshot: OpenScreenshot | null;
  /** The items whose tags are being saved or computed; their rows show placeholders. */
  taggingItemIds: readonly string[];
  /** The item the source view is asked to show (a result opened from its "created" toast). */
  sourceViewItemId: string | null;
}

export type DialogFlag = Exclude<keyof DialogFlags, "newTagFor">;

export const INITIAL_VIEW_STATE: SharedViewState = {
  resetApp: false,
  deleteAccount: false,
  aiConsent: false,
  bugReport: false,
  featureRequest: false,
  deleteItems: false,
  chat: false,
  manualItemCreation: false,
  newTagFor: null,
  screenshot: null,
  taggingItemIds: [],
  sourceViewItemId: null,
};

export const useViewState = create<SharedViewState>(() => ({ ...INITIAL_VIEW_STATE }));

export function setDialogOpen(flag: DialogFlag, open: boolean): void {
  useViewState.setState({ [flag]: open } as Partial<SharedViewState>);
}

/** One dialog's open flag with its setter. */
export function useDialogFlag(flag: DialogFlag): [boolean, (open: boolean) => void] {
  const open = useViewState((state) => state[flag]);
  return [open, (next: boolean) => setDialogOpen(flag, next)];
}

/** Clears the open screenshot capture: the overlay goes. */
export function clearScreenshot(): void {
  useViewState.setState({ screenshot: null });
}

/** Marks an item's tags as being saved, or takes one mark off (two saves of one item hold two marks). */
export function markTagging(itemId: string, on: boolean): void {
  useViewState.setState((state) => {
    if (on) return { taggingItemIds: [...state.taggingItemIds, itemId] };
    const at = state.taggingItemIds.indexOf(itemId);
    return at < 0 ? {} : { taggingItemIds: state.taggingItemIds.filter((_, i) => i !== at) };
  });
}

/** Opens the new-tag dialog for an item, or closes it with null. */
export function setNewTagFor(itemId: string | null): void {
  useViewState.setState({ newTagFor: itemId });
}
