import { describe, expect, it, vi } from "vitest";
import { createFakeHost } from "../testing/fake-host";
import { createItemsClient } from "./client";
import { createFakeItems } from "../testing/fake-native";
import { createSettingsStore } from "../settings/store";
import { createLocalResets, type SyncEngines } from "./reset";

/** Every step of a reset, in the order it ran, from the sync engines, the native commands and the host. */
function recorded() {
  const order: string[] = [];
  const native = createFakeItems();
  const fake = createFakeHost();
  const client = createItemsClient(native.channel);
  const sync: SyncEngines = {
    setResetting: (flag) => order.push(`resetting ${flag}`),
    forgetAccount: () => order.push("forget account"),
    stopAll: async () => {
      await Promise.resolve();
      order.push("engines stopped");
    },
    forgetPushedWithoutAssets: () => order.push("forget pushed"),
  };
  const spy = (cmd: string) => {
    const original = native.channel.invoke;
    native.channel.invoke = ((name: string, args?: never) => {
      if (name === cmd) order.push(cmd);
      return original(name, args);
    }) as typeof original;
  };
  ["items_sync_reset_all", "reset_local_mcp_settings"].forEach(spy);
  fake.answer("localAssets.clear", () => void order.push("assets cleared"));
  fake.answer("shortcuts.unregister", (shortcut: string) => void order.push(`unregister ${shortcut}`));
  const storage = window.localStorage;
  const settings = createSettingsStore({ storage, window: null, prefersDark: false });
  const resets = createLocalResets({ client, localAssets: fake.host.localAssets!, shortcuts: fake.host.shortcuts!, sync, storage, settings });
  return { order, native, fake, resets, storage, settings, client };
}

describe("resetLocalData", () => {
  it.each<[string, boolean | undefined, string[]]>([
    ["without the flag the files go", undefined, ["assets cleared"]],
    ["keeping recovery keeps the recovery copies, while the emptied history's folders go", true, ["item-1 removed"]],
  ])("%s", async (_name, preserveRecovery, files) => {
    const { order, native, fake, resets, client } = recorded();
    await client.createItem({ id: "item-1", source: "manual", text: "kept file" });
    fake.answer("localAssets.deleteItem", (itemId: string) => void order.push(`${itemId} removed`));
    await resets.resetLocalData(preserveRecovery === undefined ? undefined : { preserveRecovery });
    expect(order).toEqual([
      "resetting true",
      "forget account",
      "engines stopped",
      "items_sync_reset_all",
      "reset_local_mcp_settings",
      ...files,
      "forget pushed",
      "resetting false",
    ]);
    expect(native.callsTo("items_sync_reset_all")).toEqual([{ preserveRecovery: preserveRecovery ?? false }]);
  });

  it("a failing step stops the reset, clears the mark and passes the failure on", async () => {
    const { order, native, resets } = recorded();
    native.fail("items_sync_reset_all", { status: null, message: "database is locked" });
    await expect(resets.resetLocalData()).rejects.toThrow("database is locked");
    expect(order).toEqual(["resetting true", "forget account", "engines stopped", "items_sync_reset_all", "resetting false"]);
  });
});

describe("resetLocalApp", () => {
  it.each<[string, string | null, string[]]>([
    ["with a stored shortcut it is unregistered first", JSON.stringify("CONTROL+SHIFT+V"), ["unregister CONTROL+SHIFT+V"]],
    ["without one, local storage is still cleared", null, []],
  ])("%s", async (_name, shortcut, unregister) => {
    const { order, storage, resets, settings } = recorded();
    if (shortcut !== null) settings.set("shortcut", JSON.parse(shortcut));
    settings.set("autoTagging", false);
    storage.setItem("tessaron.entry", '"guest"');
    storage.setItem("telemetry.consent", '{"analytics":true}');
    await resets.resetLocalApp();
    expect(order[0]).toBe(unregister[0] ?? "resetting true");
    expect(storage.length).toBe(0);
    expect([settings.get("shortcut"), settings.get("autoTagging")]).toEqual([null, true]);
    // Sign-out keeps recovery (and the files) unless told otherwise.
    expect(order).not.toContain("assets cleared");
  });

  it("goes on when the shortcut cannot be unregistered", async () => {
    const { fake, storage, resets, order } = recorded();
    const error = vi.spyOn(console, "error").mockImplementation(() => undefined);
    fake.fail("shortcuts.unregister", new Error("not held"));
    storage.setItem("shortcut", JSON.stringify("ALT+SUPER+K"));
    await resets.resetLocalApp({ preserveRecovery: false });
    expect(error).toHaveBeenCalledWith("Failed to unregister the shortcut during reset:", new Error("not held"));
    expect(storage.length).toBe(0);
    expect(order).toContain("assets cleared");
  });
});
