// Link previews: whether an item's text holds a web address worth a preview,
// and the preview itself, asked once per text. The request goes to the
// maker's service (its "parse/link" under the API root, which the security
// policy admits already), never straight to an outside service, and only
// while the caller allows it (the user's AI consent: the text leaves the
// device). A failed request is not repeated; its text has no preview.
import type { ServiceClient } from "../../service/client";

/** An http or https address: a host of letters, digits and URL punctuation (up to 256 characters), a dot and a 2-6 letter top-level domain. */
export const LINK_PATTERN = /https?:\/\/(www\.)?[-a-zA-Z0-9@:%._+~#=]{1,256}\.[a-z]{2,6}\b([-a-zA-Z0-9@:%_+.~#?&/=]*)/;

export interface LinkPreview {
  title: string | null;
  description: string | null;
  domain: string | null;
  img: string | null;
}

const textOrNull = (value: unknown) => (typeof value === "string" && value !== "" ? value : null);

/** The preview of an answer {title, description, domain, img}; null when it carries none. */
export function linkPreviewOf(answer: unknown): LinkPreview | null {
  if (typeof answer !== "object" || answer === null) return null;
  const { title, description, domain, img } = answer as Record<string, unknown>;
  const preview = { title: textOrNull(title), description: textOrNull(description), domain: textOrNull(domain), img: textOrNull(img) };
  return preview.title || preview.img ? preview : null;
}

export interface LinkPreviews {
  /** The preview of a text; null without an address, when not allowed, without a preview or after a failure. */
  previewOf(text: string): Promise<LinkPreview | null>;
}

export function createLinkPreviews(service: Pick<ServiceClient, "post">, allowed: () => boolean): LinkPreviews {
  const asked = new Map<string, Promise<LinkPreview | null>>();
  return {
    previewOf(text) {
      if (!LINK_PATTERN.test(text) || !allowed()) return Promise.resolve(null);
      let answer = asked.get(text);
      if (!answer) {
        answer = service
          .post("parse/link", { json: { url: text }, headers: { Accept: "application/json" } })
          .then(linkPreviewOf, (error: unknown) => {
            console.warn("The link preview could not be read:", error);
            return null;
          });
        asked.set(text, answer);
      }
      return answer;
    },
  };
}
