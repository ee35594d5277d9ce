// Texts of the support dialogs, bug report and feature request ("support").
import { defineCatalogue } from "../../shared/catalogue";

export const supportMessages = defineCatalogue("support", {
  "bugReport.title": "Report a Bug",
  "bugReport.summaryLabel": "What's not working right?",
  "bugReport.summaryPlaceholder": "Give a brief summary of the issue",
  "bugReport.expectedLabel": "What did you expect to happen?",
  "bugReport.expectedPlaceholder": "Tell us what you were trying to do",
  "bugReport.stepsLabel": "How can we reproduce this?",
  "bugReport.stepsPlaceholder": "What steps did you take before encountering this issue?",
  "bugReport.cancel": "Cancel",
  "bugReport.submit": "Submit Report",
  "bugReport.submitting": "Submitting...",
  "bugReport.success": "Bug report submitted successfully!",
  "bugReport.failure": "Failed to submit bug report",
  "featureRequest.title": "Request a Feature",
  "featureRequest.titleLabel": "What would you like to see?",
  "featureRequest.titlePlaceholder": "Give it a short name",
  "featureRequest.descriptionLabel": "Tell us more",
  "featureRequest.descriptionPlaceholder": "How would this help you?",
  "featureRequest.cancel": "Cancel",
  "featureRequest.submit": "Submit",
  "featureRequest.submitting": "Submitting...",
  "featureRequest.success": "Feature request submitted successfully!",
  "featureRequest.failure": "Failed to submit feature request",
});
