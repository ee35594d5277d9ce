// The chat dialog ("chat-dialog"): a conversation with the service's
// assistant about the items selected in the history list. Each sent message
// carries the selection and filter of the moment it is sent and the whole
// conversation; the answer streams into an assistant message drawn through
// the markdown view (plain text with its line breaks until that has loaded;
// raw HTML shows as text). Enter sends, Shift+Enter breaks the line, a blank
// input sends nothing. The list follows the conversation to its end; the
// scroll-to-latest button shows while the reader is 50 px or more above it.
// Any failure shows one error toast and keeps what arrived. Closing the
// dialog ends its answers and forgets the conversation.
import { MessageSquare, ArrowDown, SendHorizontal } from "lucide";
import { nanoid } from "nanoid";
import { useEffect, useLayoutEffect, useRef, useState, type FormEvent, type KeyboardEvent } from "react";
import { toast } from "sonner";
import { useApplication } from "../../app/application-context";
import { useDialogFlag } from "../../app/dialog-flags";
import type { ItemsState } from "../../items/state";
import { useItemsRuntime } from "../../items/runtime";
import { streamChat } from "../../service/chat-stream";
import type { ServiceClient } from "../../service/client";
import { useTranslator } from "../../shared/catalogue";
import { ModalDialog } from "../../shared/dialog/ModalDialog";
import { Icon } from "../../shared/icons";
import { lazyRenderer } from "../render/lazy";
import { PlainText } from "../render/plain-text";
import { applyChunk, chatRequestBody, newAnswer, userMessage, type ChatMessage } from "./conversation";
import { chatMessages } from "./messages";
import "../render/preview.css";
import "./chat.css";

export const CHAT_DIALOG_ID = "chat-dialog";

/** How close to the end of the list counts as being at the latest message. */
export const LATEST_THRESHOLD_PX = 50;

/** The toast of every failure: one at a time, however many answers fail. */
const FAILURE_TOAST_ID = "chat-failed";

const ChatMarkdown = lazyRenderer<{ text: string }>(
  () => import("../render/bounded-markdown"),
  ({ text }) => <PlainText text={text} />,
);

function MessageView({ message }: { message: ChatMessage }) {
  return (
    <div className={`chat-message chat-message--${message.role}`} data-role={message.role}>
      {message.parts.map((part, index) => (
        <div className="chat-message-part" key={index}>
          {message.role === "assistant" ? <ChatMarkdown text={part.text} /> : <PlainText text={part.text} />}
        </div>
      ))}
    </div>
  );
}

interface ConversationProps {
  service: Pick<ServiceClient, "fetch" | "url">;
  items: ItemsState;
}

/** One conversation, from the dialog's opening to its closing. */
function Conversation({ service, items }: ConversationProps) {
  const t = useTranslator(chatMessages);
  const [conversationId] = useState(() => nanoid());
  const [messages, setMessages] = useState<ChatMessage[]>([]);
  const latest = useRef<ChatMessage[]>([]);
  const [input, setInput] = useState("");
  const [showLatest, setShowLatest] = useState(false);
  const list = useRef<HTMLDivElement>(null);
  const field = useRef<HTMLTextAreaElement>(null);
  const answers = useRef(new Set<AbortController>());

  const update = (change: (current: ChatMessage[]) => ChatMessage[]) => {
    latest.current = change(latest.current);
    setMessages(latest.current);
  };

  useLayoutEffect(() => {
    const end = list.current;
    if (!end) return;
    end.scrollTo?.({ top: end.scrollHeight, behavior: messages.length === 0 ? "auto" : "smooth" });
  }, [messages]);

  useEffect(() => {
    // After the dialog's own opening, which moves the focus to its first control.
    const frame = requestAnimationFrame(() => field.current?.focus());
    const running = answers.current;
    return () => {
      cancelAnimationFrame(frame);
      for (const controller of running) controller.abort();
      running.clear();
    };
  }, []);

  const fail = (error: unknown) => {
    console.error("The chat answer failed:", error);
    toast.error(t("failed"), { id: FAILURE_TOAST_ID });
  };

  const send = (text: string) => {
    const sent = userMessage(nanoid(), text);
    update((current) => [...current, sent]);
    // The selection and filter of this moment, not of the dialog's opening.
    const { selection, filter } = items.getState();
    const body = chatRequestBody(selection, filter, conversationId, latest.current);
    const controller = new AbortController();
    answers.current.add(controller);
    const answer = newAnswer();
    void (async () => {
      try {
        for await (const chunk of streamChat(service, body, controller.signal)) {
          if (chunk.type === "error") {
            fail(new Error(chunk.errorText));
            break;
          }
          update((current) => applyChunk(current, answer, chunk, nanoid));
        }
      } catch (error) {
        if (!controller.signal.aborted) fail(error);
      } finally {
        controller.abort();
        answers.current.delete(controller);
      }
    })();
  };

  const submit = (event?: FormEvent) => {
    event?.preventDefault();
    if (input.trim() === "") return;
    const text = input;
    setInput("");
    send(text);
  };

  const onKeyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    if (event.key !== "Enter" || event.shiftKey || event.nativeEvent.isComposing) return;
    event.preventDefault();
    submit();
  };

  const onScroll = () => {
    const end = list.current;
    if (!end) return;
    const distance = end.scrollHeight - end.scrollTop - end.clientHeight;
    setShowLatest(!(latest.current.length > 0 && distance < LATEST_THRESHOLD_PX));
  };

  return (
    <div className="chat">
      <div className="chat-messages" ref={list} onScroll={onScroll} role="log" aria-labelledby={`${CHAT_DIALOG_ID}-title`}>
        {messages.map((message) => (
          <MessageView key={message.id} message={message} />
        ))}
      </div>
      {showLatest && (
        <button
          type="button"
          className="icon-button chat-latest"
          aria-label={t("scrollToLatest")}
          title={t("scrollToLatest")}
          onClick={() => list.current?.scrollTo({ top: list.current.scrollHeight, behavior: "smooth" })}
        >
          <Icon glyph={ArrowDown} />
        </button>
      )}
      <form id="chat-form" className="chat-form" onSubmit={submit}>
        <textarea
          ref={field}
          rows={2}
          aria-label={t("inputLabel")}
          placeholder={t("inputPlaceholder")}
          value={input}
          onChange={(event) => setInput(event.target.value)}
          onKeyDown={onKeyDown}
        />
        <button type="submit" className="icon-button button-primary" aria-label={t("send")} title={t("send")} disabled={input.trim() === ""}>
          <Icon glyph={SendHorizontal} />
        </button>
      </form>
    </div>
  );
}

export function ChatDialog() {
  const t = useTranslator(chatMessages);
  const [open, setOpen] = useDialogFlag("chat");
  const { service } = useApplication();
  const { state } = useItemsRuntime();
  return (
    <ModalDialog
      id={CHAT_DIALOG_ID}
      title={t("title")}
      icon={<Icon glyph={MessageSquare} />}
      open={open}
      onClose={() => setOpen(false)}
    >
      {/* Drawn only while open: every opening starts an empty conversation. */}
      <Conversation service={service} items={state} />
    </ModalDialog>
  );
}

export default ChatDialog;
