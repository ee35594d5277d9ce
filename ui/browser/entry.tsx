// The interface on the fake host, for the browser harness: the same
// assembly and frame as in the program, the host replaced by the fake one,
// which the page exposes as window.tessaronFake for the tests to drive.
import { assembleApplication } from "../src/application";
import { createFakeHost, type FakeHostOptions } from "../src/host/fake";
import { buildSettings } from "../src/settings/build-settings";
import { mountApplication } from "../src/views/mount";

declare global {
  interface Window {
    tessaronFakeOptions?: FakeHostOptions;
    tessaronFake?: ReturnType<typeof createFakeHost>;
  }
}

const fake = createFakeHost(window.tessaronFakeOptions ?? {});
window.tessaronFake = fake;
try {
  const application = assembleApplication({ host: fake.host, settings: buildSettings });
  fake.host.attachAssets?.(application.assets.assetCheck);
  mountApplication(application);
} catch (error) {
  console.error("The interface could not start:", error);
}
