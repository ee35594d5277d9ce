// What the sync engine listens to for changes made elsewhere: the remote
// change feed always, and the poll as well while the feed is down. Either one
// is only a hint that something may have changed: a change notice from the
// feed, or a bare tick from the poll.
import type { ItemsChange } from "../changes";
import type { ChangePoller } from "./poller";
import type { FeedStatus, RemoteChangeFeed } from "./feed";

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
