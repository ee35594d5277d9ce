// Texts of a row's tags and of the add-tag dialog.
import { defineCatalogue, formatMessage, type MessageValues } from "../../shared/catalogue";

export const tagMessages = defineCatalogue("tags", {
  "itemTags.filter": "Filter by tag: {tag}",
  "itemTags.remove": "Remove {tag}",
  "itemTags.add": "Add new tag",
  "newTag.title": "Add a tag",
  "newTag.placeholder": "Create a new tag",
  "newTag.add": "Add",
  "newTag.existing": "Existing tags",
  "newTag.loading": "Loading tags…",
  "newTag.loadFailed": "Unable to load tags.",
  "newTag.empty": "No tags yet.",
  "newTag.addFailed": "Unable to add this tag",
});

export const tagText = (key: keyof typeof tagMessages.messages & string, values?: MessageValues) =>
  formatMessage(tagMessages, key, values);
