// Where each page's component comes from: one loader per page, run on first
// use. A page whose issue has not landed yet has no loader, and its route
// shows the router's not-found view. To plug a page in, give its entry a
// loader that imports the page's module and answers its component, e.g.
//   setup: () => import("./setup/SetupPage").then((m) => m.SetupPage),
import type { ComponentType } from "react";

export type PageLoader = () => Promise<ComponentType>;

export interface PageLoaders {
  history: PageLoader | null;
  hiding: PageLoader | null;
  settings: PageLoader | null;
  setup: PageLoader | null;
  signIn: PageLoader | null;
  windowManager: PageLoader | null;
}

export const PAGES: PageLoaders = {
  history: () => import("../history/HistoryPage").then((m) => m.HistoryPage),
  hiding: () => import("./guides/GuideRoutes").then((m) => m.HidingRoute),
  settings: () => import("./settings/SettingsRoute").then((m) => m.SettingsRoute),
  setup: () => import("./setup/SetupRoute").then((m) => m.SetupRoute),
  signIn: () => import("./SignInRoute").then((m) => m.SignInRoute),
  windowManager: () => import("./guides/GuideRoutes").then((m) => m.WindowManagerRoute),
};

/** Loads a page's code ahead of its first use; a failure is only logged (the page's route reports its own). */
function preload(name: string, loader: PageLoader | null): void {
  if (!loader) return;
  loader().catch((error: unknown) => console.warn(`Failed to preload ${name}:`, error));
}

/** Loads the settings page's code ahead of its first use. */
export function preloadSettings(loader: PageLoader | null = PAGES.settings): void {
  preload("Settings", loader);
}

// How long after the start's effects the settings' code loads: past the first rows.
const AFTER_START_MS = 500;

/**
 * Loads the settings page's code a moment after the start, once the first
 * rows are drawn, so that its parsing does not hold them up. Answers a cancel.
 */
export function preloadSettingsAfterStart(loader: PageLoader | null = PAGES.settings): () => void {
  const id = window.setTimeout(() => preloadSettings(loader), AFTER_START_MS);
  return () => window.clearTimeout(id);
}

/** Loads the history page's code beside the start, for a document that opens on it. */
export function preloadHistory(loader: PageLoader | null = PAGES.history): void {
  preload("History", loader);
}
