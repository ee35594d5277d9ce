// The feature flags as the views read them: the host's flag port, the flags
// for as long as the frame lives, and the context through which the frame
// hands them to the page it draws.
import { createContext, useContext, useEffect, useState } from "react";
import type { TessaronHost } from "../host/contract";
import { flagValues, type FeatureFlags } from "../service/telemetry/flags";

/** The host's feature-flag port as the telemetry object builds it. */
export interface FlagsPort {
  subscribe(listener: (flags: FeatureFlags) => void): () => void;
  identify(userId: string | null): void;
}

export function flagsPortOf(host: Pick<TessaronHost, "flags">): FlagsPort | null {
  const port = host.flags as Partial<FlagsPort> | undefined;
  return typeof port?.subscribe === "function" && typeof port.identify === "function" ? (port as FlagsPort) : null;
}

/**
 * The feature flags for as long as the frame lives: the defaults first, then
 * whatever the port delivers; the signed-in user (or none) is identified to it.
 */
export function useFeatureFlags(host: Pick<TessaronHost, "flags">, userId: string | null): FeatureFlags {
  const port = flagsPortOf(host);
  const [flags, setFlags] = useState<FeatureFlags>(flagValues);
  useEffect(() => port?.subscribe((next) => setFlags(next)), [port]);
  useEffect(() => port?.identify(userId), [port, userId]);
  return flags;
}

const FrameFlagsContext = createContext<FeatureFlags | null>(null);

/** Hands the frame's flags to the page it draws. */
export const FrameFlagsProvider = FrameFlagsContext.Provider;

const defaultFlags = flagValues();

/** The flags the frame reads; their defaults outside a frame. */
export function useFrameFlags(): FeatureFlags {
  return useContext(FrameFlagsContext) ?? defaultFlags;
}
