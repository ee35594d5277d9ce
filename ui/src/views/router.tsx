// The route tree: one root route drawn by RootLayout with the six pages as
// its children (each page's code loaded on first use, see pages.ts), their
// validated search values (what a route drops leaves the address), and the
// router over the document's history. The entry document's own path is read
// as the history page's. An error thrown by a page is caught at its route
// and shown by the error view, an unknown path shows the not-found view;
// both lead back to the history. The router is registered with the router
// library, so that paths and search values are checked against the tree,
// and the pages navigate through it by a typed page path.
import {
  createRootRoute,
  createRoute,
  createRouter,
  lazyRouteComponent,
  Outlet,
  redirect,
  useLocation,
  type RouteComponent,
  type RouterHistory,
} from "@tanstack/react-router";
import { createContext, useCallback, useContext, useEffect, useState, type ReactNode } from "react";
import { useRouterNavigate } from "./navigate";
import { AccountProvider, useAccount } from "../account/account-context";
import type { ApplicationSync } from "../items/sync/application-sync";
import { SyncEngineProvider } from "../items/sync/provider";
import { SignInGuard } from "../account/SignInGuard";
import { historyRuntime, ItemsProvider, type ItemsRuntime } from "../items/runtime";
import { useApplication } from "../app/application-context";
import { resetApp } from "./dialogs/reset-app";
import { AppFrame } from "./frame/AppFrame";
import { PAGES, preloadSettings, preloadSettingsAfterStart, type PageLoader } from "./pages";
import { NotFoundView, RouteErrorView } from "./RouteFallbacks";
import { ENTRY_DOCUMENT_PATH, PATHS, validateSignInSearch, validateWindowManagerSearch, type PagePath, type PageSearches } from "../shared/paths";
import { SetupGuard } from "./SetupGuard";

/** The signed-in user's sync engine for everything below. */
function AccountSyncEngine({ sync, children }: { sync: ApplicationSync | null; children: ReactNode }) {
  const { signedIn, userId } = useAccount();
  return (
    <SyncEngineProvider sync={sync} userId={signedIn ? userId : null}>
      {children}
    </SyncEngineProvider>
  );
}

/** A history runtime made before the first render (mountApplication), for the root layout to take. */
export const StartedItemsRuntime = createContext<ItemsRuntime | null>(null);

/** The router's navigation in the shape guards and pages take. */
export function RootLayout() {
  const application = useApplication();
  const { host, account, aiConsent, entry, items } = application;
  const pathname = useLocation({ select: (location) => location.pathname });
  const navigate = useRouterNavigate();
  // One runtime for the frame's lifetime: its cache and shared state outlive re-renders.
  const started = useContext(StartedItemsRuntime);
  const [runtime] = useState(() => (items ? (started ?? historyRuntime(items.store)) : null));

  useEffect(() => preloadSettingsAfterStart(), []);
  const onMenuOpen = useCallback(() => preloadSettings(), []);
  const onReset = useCallback(() => {
    resetApp({ application, navigate }).catch((error: unknown) => console.error("Failed to reset the app:", error));
  }, [application, navigate]);

  const frame = (
    <AppFrame
      application={application}
      landmark={pathname !== PATHS.signIn}
      navigate={navigate}
      onReset={onReset}
      onMenuOpen={onMenuOpen}
      captures={runtime !== null}
    >
      <Outlet />
    </AppFrame>
  );
  return (
    <AccountProvider value={{ account, aiConsent, entry }}>
      <AccountSyncEngine sync={items?.sync ?? null}>
        {runtime ? <ItemsProvider runtime={runtime}>{frame}</ItemsProvider> : frame}
      </AccountSyncEngine>
      <SignInGuard pathname={pathname} navigate={navigate} />
      <SetupGuard capabilities={host.capabilities} pathname={pathname} navigate={navigate} />
    </AccountProvider>
  );
}

/** A page's route component: its lazily loaded page, or the not-found view until the page exists. */
export function pageComponent(loader: PageLoader | null): RouteComponent {
  if (!loader) return NotFoundView;
  return lazyRouteComponent(() => loader().then((Page) => ({ default: Page })));
}

/**
 * A route's check of its search values: anything its validator drops leaves
 * the address too, replacing the history entry.
 */
function keepValidSearch<S extends object>(path: string, validate: (search: Record<string, unknown>) => S) {
  return ({ search: given }: { search: object }): void => {
    const search = given as Record<string, unknown>;
    const kept = validate(search) as Record<string, unknown>;
    if (Object.keys(search).some((key) => !Object.hasOwn(kept, key) || kept[key] !== search[key]))
      throw redirect({ to: path, search: kept, replace: true });
  };
}

const rootRoute = createRootRoute({ component: RootLayout });

const page = <P extends PagePath>(path: P, loader: PageLoader | null) =>
  createRoute({ getParentRoute: () => rootRoute, path, component: pageComponent(loader) });

/** A page whose route takes search values: those `validate` keeps, of the type navigation hands it. */
const searchPage = <P extends keyof PageSearches>(
  path: P,
  validate: (search: Record<string, unknown>) => PageSearches[P],
  loader: PageLoader | null,
) =>
  createRoute({
    getParentRoute: () => rootRoute,
    path,
    validateSearch: validate,
    beforeLoad: keepValidSearch(path, validate),
    component: pageComponent(loader),
  });

export const routeTree = rootRoute.addChildren([
  page(PATHS.history, PAGES.history),
  page(PATHS.hiding, PAGES.hiding),
  page(PATHS.settings, PAGES.settings),
  page(PATHS.setup, PAGES.setup),
  searchPage(PATHS.signIn, validateSignInSearch, PAGES.signIn),
  searchPage(PATHS.windowManager, validateWindowManagerSearch, PAGES.windowManager),
]);

export function createAppRouter(options: { history?: RouterHistory } = {}) {
  return createRouter({
    routeTree,
    defaultNotFoundComponent: NotFoundView,
    defaultErrorComponent: RouteErrorView,
    ...(options.history ? { history: options.history } : {}),
    rewrite: {
      input: ({ url }) => {
        if (url.pathname !== ENTRY_DOCUMENT_PATH) return undefined;
        url.pathname = PATHS.history;
        return url;
      },
    },
  });
}

export type AppRouter = ReturnType<typeof createAppRouter>;

declare module "@tanstack/react-router" {
  interface Register {
    router: AppRouter;
  }
}
