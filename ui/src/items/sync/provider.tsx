// The engine provider: for the signed-in user it takes one engine of the
// application's sync side (once per user), starts it when it is made and
// stops it when the user signs out or changes, and hands the engine and its
// status to the views below.
import { createContext, useContext, useEffect, useState, useSyncExternalStore, type ReactNode } from "react";
import type { ApplicationSync } from "./application-sync";
import type { SyncEngine, SyncStatus } from "./engine";

const EngineContext = createContext<SyncEngine | null>(null);

export function SyncEngineProvider({
  sync,
  userId,
  children,
}: {
  sync: Pick<ApplicationSync, "syncEngineFor"> | null;
  /** The signed-in user, or null while signed out. */
  userId: string | null;
  children: ReactNode;
}) {
  const [engine, setEngine] = useState<SyncEngine | null>(null);
  useEffect(() => {
    if (!sync || userId === null) return;
    const made = sync.syncEngineFor(userId);
    if (!made) return;
    setEngine(made);
    made.start().catch((error: unknown) => console.error("sync: the engine could not start", error));
    return () => {
      made.stop();
      setEngine((shown) => (shown === made ? null : shown));
    };
  }, [sync, userId]);
  return <EngineContext.Provider value={engine}>{children}</EngineContext.Provider>;
}

/** The signed-in user's engine, or null when there is none. */
export function useSyncEngine(): SyncEngine | null {
  return useContext(EngineContext);
}

const noSubscription = () => () => undefined;
const noStatus = () => null;

/** The engine's status, following every change; null without an engine. */
export function useSyncStatus(engine: Pick<SyncEngine, "subscribe" | "getStatus"> | null): SyncStatus | null {
  return useSyncExternalStore(engine ? engine.subscribe : noSubscription, engine ? engine.getStatus : noStatus);
}
