// The set-up page alone on the fake host, for the browser tests: its own
// settings store over the page's local storage, the toast area, and a
// navigate that records where the page went (window.setupNavigations);
// the fake host is window.tessaronFake.
import "../../src/shared/styles";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { Toaster } from "sonner";
import { createFakeHost } from "../../src/testing/fake-host";
import { createSettingsStore, SettingsProvider } from "../../src/settings/store";
import { SetupPage } from "../../src/views/setup/SetupPage";

declare global {
  interface Window {
    tessaronFake?: ReturnType<typeof createFakeHost>;
    setupNavigations?: Array<{ to: string; replace: boolean }>;
  }
}

const fake = createFakeHost();
window.tessaronFake = fake;
const navigations: Array<{ to: string; replace: boolean }> = [];
window.setupNavigations = navigations;
const store = createSettingsStore();

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <SettingsProvider store={store}>
      <Toaster position="bottom-center" richColors />
      <SetupPage host={fake.host} navigate={(to, options) => navigations.push({ to, replace: options?.replace === true })} />
    </SettingsProvider>
  </StrictMode>,
);
document.body.dataset.ready = "true";
