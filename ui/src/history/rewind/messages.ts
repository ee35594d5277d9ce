// Texts of the rewind timeline ("history"): the handle, the rails' labels and
// tooltips, the range bar's button and why the handle is disabled.
import { defineCatalogue, formatMessage, type MessageValues } from "../../shared/catalogue";

export const rewindMessages = defineCatalogue("history", {
  "rewind.handle": "Rewind history",
  "rewind.now": "Now",
  "rewind.offset": "−{hours} h",
  "rewind.offsetDays": "−{days} d",
  "rewind.dragLeft": "Drag left to rewind",
  "rewind.start": "Start of rewind range",
  "rewind.end": "End of rewind range",
  "rewind.range": "Rewind time range",
  "rewind.loading": "Loading history timeline",
  "rewind.empty": "Save an item to rewind history",
  "rewind.unavailable": "Rewind is unavailable",
  "rewind.jumpToNow": "Jump to now",
});

export type RewindKey = keyof typeof rewindMessages.messages & string;
export const rewind = (key: RewindKey, values?: MessageValues) => formatMessage(rewindMessages, key, values);
