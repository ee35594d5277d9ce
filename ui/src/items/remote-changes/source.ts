// What the sync engine listens to for changes made elsewhere: the remote
// change feed always, and the poll as well while the feed is down. Either one
// is only a hint that something may have changed: a change notice from the
// feed, or a bare tick from the poll.
import type { ServiceClient } from "../../service/client";
import { pageVisibility, type WindowVisibility } from "../../shared/window-visibility";
import type { ItemsChange } from "../changes";
import { createChangePoller, type ChangePoller } from "./poller";
import { createRemoteChangeFeed, type FeedStatus, type RemoteChangeFeed } from "./feed";

export type RemoteChangeListener = (change?: ItemsChange) => void;

export interface RemoteChangeSource {
  subscribe(listener: RemoteChangeListener): () => void;
}

export function combinedChangeSource(feed: RemoteChangeFeed, poller: ChangePoller): RemoteChangeSource {
  return {
    subscribe(listener) {
      let offPoll: (() => void) | null = null;
      const follow = (status: FeedStatus) => {
        if (status === "down") {
          offPoll ??= poller.subscribe(() => listener());
        } else if (offPoll !== null) {
          offPoll();
          offPoll = null;
        }
      };
      const offStatus = feed.onStatusChange(follow);
      const offFeed = feed.subscribe((change) => listener(change));
      follow(feed.getStatus());
      let subscribed = true;
      return () => {
        if (!subscribed) return;
        subscribed = false;
        offStatus();
        offPoll?.();
        offPoll = null;
        offFeed();
      };
    },
  };
}

export interface RemoteChangesOptions {
  visibility?: WindowVisibility;
  /** The source of the feed's retry jitter, in [0, 1). */
  random?: () => number;
}

/** The combined source over the service client: nothing is sent before it has a listener. */
export function createRemoteChanges(
  service: Pick<ServiceClient, "url" | "fetch" | "openSocket">,
  options: RemoteChangesOptions = {},
): RemoteChangeSource {
  const visibility = options.visibility ?? pageVisibility();
  const feed = createRemoteChangeFeed({
    ticketURL: service.url("items/events/ticket"),
    heartbeatURL: service.url("items/events/heartbeat"),
    fetch: (url, init) => service.fetch(url, init),
    openSocket: (url) => service.openSocket(url),
    visibility,
    ...(options.random ? { random: options.random } : {}),
  });
  return combinedChangeSource(feed, createChangePoller({ visibility }));
}
