// The interface on the fake host, for the browser harness: the same
// assembly and frame as in the program, the host replaced by the fake one,
// which the page exposes as window.tessaronFake for the tests to drive. A test
// may point the service client at the stand-in (window.tessaronServiceUrl) and
// start with a session token (window.tessaronSessionToken).
import { memoryTokenStore } from "../src/account/credential-storage";
import { assembleApplication } from "../src/app/application";
import { createFakeHost, type FakeHostOptions } from "../src/testing/fake-host";
import { buildSettings } from "../src/shared/build-settings";
import { mountApplication } from "../src/views/mount";

declare global {
  interface Window {
    tessaronFakeOptions?: FakeHostOptions;
    tessaronFake?: ReturnType<typeof createFakeHost>;
    tessaronServiceUrl?: string;
    tessaronSessionToken?: string;
  }
}

const fake = createFakeHost(window.tessaronFakeOptions ?? {});
window.tessaronFake = fake;
try {
  const settings = window.tessaronServiceUrl ? { ...buildSettings, webApp: window.tessaronServiceUrl } : buildSettings;
  const tokenStore = memoryTokenStore();
  if (window.tessaronSessionToken) tokenStore.set(window.tessaronSessionToken);
  const application = assembleApplication({ host: fake.host, settings, tokenStore });
  fake.host.attachAssets?.(application.assets.assetCheck);
  mountApplication(application);
} catch (error) {
  console.error("The interface could not start:", error);
}
