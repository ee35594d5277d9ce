// Entry of the interface in the program's web view: the start sequence over
// the shell's bridge, then the application frame in the root element.
import { toast } from "sonner";
import { openCredentialStorage, vaultOf } from "./account/credential-storage";
import { startInterface } from "./app/application";
import { createAutoUpdatePort } from "./host/auto-update";
import { bridgeOf, createChannel } from "./host/channel";
import { buildSettings } from "./shared/build-settings";
import { opensHistory } from "./shared/paths";
import { runSettings } from "./settings/test-settings";
import { mountApplication, startRouter, type StartedRouter } from "./views/mount";
import { preloadHistory } from "./views/pages";
import { loadTextFaces } from "./shared/styles/text-faces";

// The text's faces load beside the start, so that the first layout draws in them.
loadTextFaces();

// Opening on the history, its page's code loads beside the start rather than after the mount, and its first page beside that.
const opensOnHistory = opensHistory(window.location.pathname);
if (opensOnHistory) preloadHistory();
const channel = createChannel(bridgeOf());
// Failures the user must see; a toast made before the toast area mounts is shown once it does.
const showError = (message: string) => void toast.error(message);
let routing: StartedRouter | undefined;
startInterface({
  channel,
  settings: runSettings(buildSettings),
  openTokenStorage: () => openCredentialStorage({ vault: vaultOf(channel.invoke), showError }),
  showError,
  createAutoUpdatePort: async (options) => createAutoUpdatePort({ channel, ...options }),
  mount: (application) => mountApplication(application, undefined, routing, { readFirstPage: opensOnHistory }),
}).catch((error: unknown) => console.error("The interface could not start:", error));
// The router's first load runs once the start sequence's first questions are with the host, while it answers them.
routing = startRouter();
