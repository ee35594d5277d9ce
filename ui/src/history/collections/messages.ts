// Texts of the collection tabs, the collections panel, its create form, its
// settings view and the sharing fields (history), and the tab counts (uikit).
// Inbox's name is the search bar's own "collections.default".
import { defineCatalogue, formatMessage, type MessageValues } from "../../shared/catalogue";

export const collectionMessages = defineCatalogue("history", {
  // Tabs
  "collections.label": "Collections",
  "collections.all": "All",
  "collections.sharedBadge": "Team",
  "collections.privateBadge": "Private",
  "collections.new": "New collection",
  // Panel
  "collections.settingsShort": "Settings",
  "collections.detailsShort": "Details",
  "collections.settings": "Settings for {name}",
  "collections.remove": "Remove {name}",
  "collections.removeError": "Could not remove the collection. Please try again.",
  // Create form
  "collections.iconButton": "Choose icon: {name}",
  "collections.icons.folder": "Folder",
  "collections.icons.briefcase": "Briefcase",
  "collections.icons.code": "Code",
  "collections.icons.book-open": "Book",
  "collections.icons.star": "Star",
  "collections.icons.heart": "Heart",
  "collections.name": "Collection name",
  "collections.iconChoices": "Collection icons",
  "collections.color": "Collection color",
  "collections.colors.blue": "Blue",
  "collections.colors.amber": "Amber",
  "collections.colors.violet": "Violet",
  "collections.colors.green": "Green",
  "collections.colors.red": "Red",
  "collections.colors.pink": "Pink",
  "collections.colors.slate": "Slate",
  "collections.colors.orange": "Orange",
  "collections.colors.teal": "Teal",
  "collections.colors.lime": "Lime",
  "collections.cancel": "Cancel",
  "collections.create": "Create",
  "collections.signInToShare": "Sign in to share collections with a team.",
  "collections.fixMembers": "Fix the highlighted email addresses.",
  "collections.audienceRequired": "Invite a group or at least one person.",
  "collections.createError": "Could not create the collection. Please try again.",
  // Personal sharing
  "collections.visibility": "Visibility",
  "collections.private": "Private",
  "collections.shared": "Shared with team",
  "collections.privateHint": "Only you can open this collection.",
  "collections.invitePeople": "Invite by email",
  "collections.emailPlaceholder": "name@company.com",
  "collections.addPerson": "Add",
  "collections.invalidEmail": "Enter a valid email address.",
  "collections.ownEmail": "You cannot add your own email address.",
  "collections.duplicateEmail": "This email is already in the list.",
  "collections.roleFor": "Access for {email}",
  "collections.roles.viewer": "Viewer",
  "collections.roles.editor": "Editor",
  "collections.roles.owner": "Owner",
  "collections.removeRecipientEmail": "Remove {email}",
  "collections.noMembers": "No members yet. You can share an empty collection.",
  // Enterprise sharing
  "collections.audienceEnterprise": "Everyone at {name}",
  "collections.groupAccess": "Group access",
  "collections.notEligibleMember": "That address is not someone you can invite.",
  "collections.noRecipients": "No recipients yet.",
  "collections.groupInvite": "Groups",
  "collections.groupInviteHint": "Invite a whole group",
  "collections.searchGroups": "Search groups…",
  "collections.none": "None",
  "collections.noMatchingGroups": "No groups match.",
  "collections.clear": "Clear",
  "collections.removeGroup": "Remove {name}",
  "collections.groupMembers": "{count, plural, one {# member} other {# members}}",
  "collections.groupRestricted": "You do not administer this group",
  "collections.noInvitablePeople": "You can invite people from a group you belong to.",
  // Settings view
  "collections.back": "Back",
  "collections.visibilityValue": "Visibility: {visibility}",
  "collections.yourRole": "Your role: {role}",
  "collections.audienceValue": "Audience: {audience}",
  "collections.owner": "Owner: {email}",
  "collections.members": "Team members",
  "collections.privateEnterpriseHint": "Private collections stay private. Create a team collection to share with a group.",
  "collections.save": "Save changes",
  "collections.updateError": "Could not update collection settings. Please try again.",
  "collections.delete": "Delete collection",
  "collections.confirmDelete": "Delete {name}? Its items will move to Inbox.",
  "collections.confirmDeleteButton": "Delete collection",
});

export const countMessages = defineCatalogue("uikit", {
  itemCountLoading: "Counting items",
  itemCountUnavailable: "Count unavailable",
  itemCountOfTotal: "{count, number} / {total, number}",
  itemCountLabel: "{count, number} of {total, number} items match",
});

export type CollectionKey = keyof typeof collectionMessages.messages & string;

export const ct = (key: CollectionKey, values?: MessageValues) => formatMessage(collectionMessages, key, values);
export const counts = (key: keyof typeof countMessages.messages & string, values?: MessageValues) =>
  formatMessage(countMessages, key, values);
