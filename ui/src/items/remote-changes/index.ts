// Changes made elsewhere to the account's items, as the sync engine hears of
// them: the remote change feed, the poll while it is down, and the two combined.
export { createRemoteChangeFeed, FeedError, type FeedStatus, type RemoteChangeFeed } from "./feed";
export { createChangePoller, POLL_MS, type ChangePoller } from "./poller";
export { combinedChangeSource, createRemoteChanges, type RemoteChangeListener, type RemoteChangeSource } from "./source";
