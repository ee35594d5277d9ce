// The whole interface on the fake host over the fake items service, for the
// settings page's browser tests: the application assembled as at start, the
// router over an in-memory history that starts on the history page, and a
// history of `window.settingsHarness.count` text items ("item 1" the oldest).
// The fake host is window.tessaronFake; window.settingsHarness.path() is the
// router's current path. A test may point the service client at the
// stand-in (window.tessaronServiceUrl) and start signed in
// (window.tessaronSessionToken).
import { createMemoryHistory } from "@tanstack/react-router";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { memoryTokenStore } from "../../src/account/credential-storage";
import { assembleApplication } from "../../src/app/application";
import { buildSettings } from "../../src/shared/build-settings";
import "../../src/shared/styles";
import { createFakeHost, type FakeHostOptions } from "../../src/testing/fake-host";
import { createFakeItems } from "../../src/testing/fake-native";
import { App } from "../../src/views/App";
import { createAppRouter } from "../../src/views/router";

declare global {
  interface Window {
    tessaronFakeOptions?: FakeHostOptions;
    tessaronFake?: ReturnType<typeof createFakeHost>;
    tessaronServiceUrl?: string;
    tessaronSessionToken?: string;
    settingsHarness?: { count?: number; path?: () => string };
  }
}

const fake = createFakeHost(window.tessaronFakeOptions ?? {});
window.tessaronFake = fake;
const count = window.settingsHarness?.count ?? 0;
const native = createFakeItems({ copyAnswers: true });
native.seed(count, (i) => ({ text: `item ${i + 1}` }));
const settings = window.tessaronServiceUrl ? { ...buildSettings, webApp: window.tessaronServiceUrl } : buildSettings;
const tokenStore = memoryTokenStore();
if (window.tessaronSessionToken) tokenStore.set(window.tessaronSessionToken);
const application = assembleApplication({ host: fake.host, settings, tokenStore, itemsChannel: native.channel });
fake.host.attachAssets?.(application.assets.assetCheck);
const router = createAppRouter({ history: createMemoryHistory({ initialEntries: ["/"] }) });
window.settingsHarness = { ...window.settingsHarness, path: () => router.state.location.pathname };
createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <App application={application} router={router} />
  </StrictMode>,
);
document.body.dataset.ready = "true";
