// The interface's six page paths, the search values their routes accept
// (anything else is dropped), and the navigation signature the guards and
// pages are handed: a page path with that page's search values.

export const PATHS = {
  history: "/",
  hiding: "/hiding",
  settings: "/settings",
  setup: "/setup",
  signIn: "/sign-in",
  windowManager: "/window-manager",
} as const;

export type PagePath = (typeof PATHS)[keyof typeof PATHS];


/** The window managers of this desktop that the guide covers, in its order. */
export const WINDOW_MANAGERS = ["i3", "sway", "hyprland"] as const;
export type WindowManager = (typeof WINDOW_MANAGERS)[number];

export interface SignInSearch {
  /** Where the page goes once signed in; only the settings page is accepted. */
  return?: typeof PATHS.settings;
}

export interface WindowManagerSearch {
  manager?: WindowManager;
}

export function validateSignInSearch(search: Record<string, unknown>): SignInSearch {
  return search.return === PATHS.settings ? { return: PATHS.settings } : {};
}

export function validateWindowManagerSearch(search: Record<string, unknown>): WindowManagerSearch {
  const manager = search.manager;
  return typeof manager === "string" && (WINDOW_MANAGERS as readonly string[]).includes(manager)
    ? { manager: manager as WindowManager }
    : {};
}

/** The search values of the pages whose routes take any. */
export interface PageSearches {
  [PATHS.signIn]: SignInSearch;
  [PATHS.windowManager]: WindowManagerSearch;
}

/** What a page's route takes as its search: nothing, for a page not in `PageSearches`. */
export type SearchOf<P extends PagePath> = P extends keyof PageSearches ? PageSearches[P] : Record<string, never>;

/** Goes to a page, with its search values, in a new history entry or in place of the current one. */
export interface Navigate {
  <P extends PagePath>(to: P, options?: { replace?: boolean; search?: SearchOf<P> }): void;
}

/** The paths the set-up guard leaves alone while set-up is wanted. */
export const SETUP_ALLOWED_PATHS: readonly string[] = [PATHS.setup, PATHS.settings, PATHS.signIn, PATHS.windowManager];

/** The entry document's own path, which the shell opens: the history page's. */
export const ENTRY_DOCUMENT_PATH = "/index.html";

/** Whether a document at this path opens on the history page. */
export function opensHistory(pathname: string): boolean {
  return pathname === PATHS.history || pathname === ENTRY_DOCUMENT_PATH;
}
