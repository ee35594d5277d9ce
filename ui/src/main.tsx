// Entry of the interface in the program's web view: the start sequence over
// the shell's bridge, then the application frame in the root element.
import { startInterface } from "./application";
import { bridgeOf, createChannel } from "./host/channel";
import { buildSettings } from "./settings/build-settings";
import { mountApplication } from "./views/mount";

startInterface({ channel: createChannel(bridgeOf()), settings: buildSettings, mount: mountApplication }).catch(
  (error: unknown) => console.error("The interface could not start:", error),
);
