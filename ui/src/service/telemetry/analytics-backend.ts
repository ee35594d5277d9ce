// The analytics backend over the product-analytics client library. This
// module and the library are loaded only once the user has granted analytics.
// The client captures nothing by itself, keeps everything in memory, loads no
// outside scripts, and drops every request and event once stopped or once
// the grant is gone.
import posthog, { type PostHog } from "posthog-js";
import type { AnalyticsBackend } from "./backends";

/** Elements whose content session recordings never show. */
export const PRIVATE_ELEMENTS = "[data-tessaron-private], img, video, canvas, svg";

export interface AnalyticsBackendOptions {
  /** The analytics service's ingestion address. */
  host: string;
  projectKey: string;
  sessionReplay: boolean;
  /** Whether analytics is still granted. */
  granted: () => boolean;
}

let instances = 0;

export async function createAnalyticsBackend(options: AnalyticsBackendOptions): Promise<AnalyticsBackend> {
  // The recorder is part of the program; the client may not fetch it from anywhere.
  if (options.sessionReplay) await import("posthog-js/dist/recorder");
  let stopped = false;
  const active = () => !stopped && options.granted();
  instances += 1;
  const client: PostHog = posthog.init(
    options.projectKey,
    {
      api_host: options.host,
      person_profiles: "identified_only",
      autocapture: false,
      rageclick: false,
      capture_pageview: false,
      capture_pageleave: false,
      capture_heatmaps: false,
      capture_dead_clicks: false,
      capture_exceptions: false,
      disable_session_recording: !options.sessionReplay,
      session_recording: {
        maskAllInputs: true,
        maskTextSelector: "*",
        blockSelector: PRIVATE_ELEMENTS,
        recordHeaders: false,
        recordBody: false,
        streamNetworkBody: false,
      },
      capture_performance: false,
      disable_surveys: true,
      disable_external_dependency_loading: true,
      persistence: "memory",
      request_batching: false,
      before_send: (event) => (active() ? event : null),
    },
    `tessaron-${instances}`,
  );
  // Every request the client makes passes here, flags and recordings included.
  const send = client._send_request.bind(client);
  client._send_request = (request) => {
    if (active()) send(request);
  };

  return {
    track(event, properties) {
      if (active()) client.capture(event, properties);
    },
    identify(userId) {
      if (!active()) return;
      if (userId === null) client.reset();
      else client.identify(userId);
    },
    isFlagEnabled: (remoteKey) => client.isFeatureEnabled(remoteKey, { send_event: false }),
    onFlagsChanged: (callback) => client.onFeatureFlags(() => callback()),
    stop() {
      if (stopped) return;
      // Opting out happens here, in memory: the client's own opt-out would be written to storage.
      stopped = true;
      client.stopSessionRecording();
      client.reset();
      void client.shutdown();
    },
  };
}
