// Texts of the screenshot overlay ("history"): its name, the hint and the
// whole-screen button, the handles, the size label, the toolbar's actions
// and the notices on the AI actions it cannot offer.
import { defineCatalogue } from "../../shared/catalogue";

export const screenshotMessages = defineCatalogue("history", {
  "screenshot.capture": "Screenshot",
  "screenshot.hint": "Drag to select an area",
  "screenshot.selectAll": "Select whole screen",
  "screenshot.handle": "Resize selection",
  "screenshot.selection": "{width} × {height}",
  "screenshot.save": "Save screenshot",
  "screenshot.extractText": "Extract text",
  "screenshot.describe": "Describe image",
  "screenshot.aiUnsupported": "AI screenshot actions aren't available in this app.",
  "screenshot.aiSignIn": "Sign in to use Extract text and Describe image.",
  "screenshot.aiAnalytics": "Turn on usage analytics in Settings, Privacy to load these AI actions.",
  "screenshot.aiUnavailable": "These AI actions aren't enabled for your account yet.",
  "screenshot.aiSync": "Image description needs sync. Extract text is still available.",
});

export type ScreenshotMessageKey = keyof typeof screenshotMessages.messages & string;
