// Entry of the interface in the program's web view: the start sequence over
// the shell's bridge, then the application frame in the root element.
import { openCredentialStorage, vaultOf } from "./account/credential-storage";
import { startInterface } from "./application";
import { bridgeOf, createChannel } from "./host/channel";
import { buildSettings } from "./settings/build-settings";
import { runSettings } from "./settings/test-settings";
import { mountApplication } from "./views/mount";

const channel = createChannel(bridgeOf());
startInterface({
  channel,
  settings: runSettings(buildSettings),
  openTokenStorage: () => openCredentialStorage({ vault: vaultOf(channel.invoke) }),
  mount: mountApplication,
}).catch((error: unknown) => console.error("The interface could not start:", error));
