// The history page in the application's frame, as the harness pages that
// drive it mount it: the application's and the account's providers, an items
// runtime over the application's store (the tests reach it), and the frame
// with its capture road around the page. Each open replaces what the page
// mounted before.
import { createRoot, type Root } from "react-dom/client";
import { AccountProvider } from "../src/account/account-context";
import type { Application } from "../src/app/application";
import { ApplicationProvider } from "../src/app/application-context";
import { HistoryPage } from "../src/history/HistoryPage";
import { createItemsRuntime, historyState, ItemsProvider, type ItemsRuntime } from "../src/items/runtime";
import { AppFrame } from "../src/views/frame/AppFrame";

let root: Root | null = null;

/** Unmounts what the page shows. */
export function unmountFramed(): void {
  root?.unmount();
  root = null;
}

/** Mounts the history page in the frame into #root; answers its runtime once an element matches `ready`. */
export async function mountFramed(application: Application, ready: string): Promise<ItemsRuntime> {
  unmountFramed();
  const runtime = createItemsRuntime({ store: application.items!.store, state: historyState(application.items!.store) });
  const { account, aiConsent, entry } = application;
  root = createRoot(document.getElementById("root")!);
  root.render(
    <ApplicationProvider application={application}>
      <AccountProvider value={{ account, aiConsent, entry }}>
        <ItemsProvider runtime={runtime}>
          <AppFrame application={application} landmark navigate={() => undefined} onReset={() => undefined} onMenuOpen={() => undefined} captures>
            <HistoryPage />
          </AppFrame>
        </ItemsProvider>
      </AccountProvider>
    </ApplicationProvider>,
  );
  while (!document.querySelector(ready)) await new Promise((resolve) => requestAnimationFrame(resolve));
  return runtime;
}
