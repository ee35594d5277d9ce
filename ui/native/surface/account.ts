// The session token in the core's keyring through the credential-backed
// storage, and the sign-in port's loopback listener: open from the
// preparation until the release, and a whole sign-in in which the browser's
// way from the service's callback page to the listener is real HTTP and the
// listener's code is exchanged for a session the service knows.
import { get } from "node:http";
import { connect } from "node:net";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startStandin, type Standin } from "../../../tools/service-standin/index.js";
import {
  createTokenStore,
  openCredentialStorage,
  SESSION_TOKEN_KEY,
  vaultOf,
} from "../../src/account/credential-storage";
import { createDesktopAuth } from "../../src/host/auth";
import { createServiceClient } from "../../src/service/client";
import type { InvokeChannel } from "../invoke-channel";
import { memoryStorage, startTool, until } from "./support";

interface Page {
  status: number;
  location: string | undefined;
  body: string;
}

/** One GET as a browser would send it, without following a redirect. */
function browse(url: string): Promise<Page> {
  return new Promise((resolve, reject) => {
    get(url, (response) => {
      let body = "";
      response.setEncoding("utf8");
      response.on("data", (chunk: string) => (body += chunk));
      response.on("end", () => resolve({ status: response.statusCode ?? 0, location: response.headers.location, body }));
      response.on("error", reject);
    }).on("error", reject);
  });
}

/** Whether something listens on the loopback port. */
function listening(port: number): Promise<boolean> {
  return new Promise((resolve) => {
    const socket = connect(port, "127.0.0.1");
    socket.once("connect", () => {
      socket.destroy();
      resolve(true);
    });
    socket.once("error", () => resolve(false));
  });
}

export function describeAccount() {
  describe("credentials and sign-in", () => {
    let channel: InvokeChannel;
    let standin: Standin;
    beforeAll(async () => {
      channel = startTool();
      standin = await startStandin();
    });
    afterAll(() => Promise.all([channel.close(), standin.close()]));

    // The keyring's answer is what these cases check, not the start's time-out:
    // a loaded machine may take longer than a start would wait.
    const open = (local: Storage) => openCredentialStorage({ vault: vaultOf(channel.invoke), local, timeoutMs: 60_000 });

    it("keeps the session token in the keyring: a token an earlier version left moves there, a sign-out removes it", async () => {
      const earlier = memoryStorage({ [SESSION_TOKEN_KEY]: "left-behind" });
      const storage = await open(earlier);
      expect(storage.mode).toBe("vault");
      expect(earlier.getItem(SESSION_TOKEN_KEY)).toBeNull();
      expect(createTokenStore(storage).get()).toBe("left-behind");

      // A later start reads it from the keyring alone; a new sign-in replaces it there.
      const later = await open(memoryStorage());
      expect(createTokenStore(later).get()).toBe("left-behind");
      createTokenStore(later).set("signed-in");
      await later.flush();
      const signedIn = await open(memoryStorage());
      expect(createTokenStore(signedIn).get()).toBe("signed-in");

      createTokenStore(signedIn).clear();
      await signedIn.flush();
      expect(createTokenStore(await open(memoryStorage())).get()).toBeNull();
    });

    const desktopAuth = () =>
      createDesktopAuth({ channel, service: createServiceClient({ baseURL: standin.url }) });
    const portOf = (auth: ReturnType<typeof desktopAuth>) =>
      Number(new URL(auth.magicLinkCallbackURL(), standin.url).searchParams.get("port"));

    it("listens for the sign-in's callback from the preparation until the release", async () => {
      const auth = desktopAuth();
      const release = await auth.prepare();
      const port = portOf(auth);
      expect(await listening(port)).toBe(true);
      release();
      await until(() => listening(port), (open) => !open, "the listener to stop");
    });

    it("signs in: the browser goes from the service's callback page to the listener, whose code buys a session", async () => {
      const auth = desktopAuth();
      const tokens: string[] = [];
      const stop = auth.onSessionToken((token) => tokens.push(token));
      const release = await auth.prepare();
      const callback = new URL(auth.magicLinkCallbackURL(), standin.url);
      const port = portOf(auth);

      // The service's callback page sends the browser on to the listener with a code.
      const page = await browse(callback.href);
      expect(page.status).toBe(302);
      const loopback = new URL(page.location!);
      expect(`${loopback.hostname}:${loopback.port}`).toBe(`127.0.0.1:${port}`);
      const answered = await browse(loopback.href);
      expect(answered.body).toContain(`${standin.url}/sign-in-success`);

      await until(async () => tokens, (seen) => seen.length === 1, "the exchanged session token");
      const session = await fetch(`${standin.api}/auth/get-session`, { headers: { authorization: `Bearer ${tokens[0]}` } });
      expect(await session.json()).toMatchObject({ user: { email: expect.any(String) } });
      release();
      stop();
    });
  });
}
