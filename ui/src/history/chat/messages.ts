// Texts of the chat with selected items ("chat").
import { defineCatalogue } from "../../shared/catalogue";

export const chatMessages = defineCatalogue("chat", {
  title: "Chat with selected items",
  scrollToLatest: "Scroll to latest message",
  inputLabel: "Message the assistant",
  inputPlaceholder: "Type your message...",
  send: "Send message",
  failed: "Something went wrong. Please try again later.",
});
