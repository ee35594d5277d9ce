// The catalogues: a key's text comes from the provider's messages for the
// namespace, else the English default, else the key; ICU plural, select and
// number arguments format under the locale; a formatter is kept per locale
// and pattern, so one pattern under two locales formats twice.
import { render, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { CatalogueProvider, defineCatalogue, formatMessage, useTranslator, type Messages } from "./catalogue";

const catalogue = defineCatalogue("tags", {
  greeting: "Hello, {name}!",
  items: "{count, plural, =0 {No items} one {# item} other {# items}}",
  owner: "{role, select, owner {You own it} editor {You can edit it} other {You can view it}}",
  total: "{amount, number} in all",
  onlyEnglish: "Only in English",
});
type Key = keyof typeof catalogue.messages;

describe("message catalogues", () => {
  it.each([
    ["the provider's text for the namespace", { tags: { greeting: "Hallo, {name}!" } }, "greeting", "Hallo, Ada!"],
    ["the English default when the provider lacks the key", { tags: { items: "x" } }, "onlyEnglish", "Only in English"],
    ["the English default when the provider has another namespace only", { ui: { greeting: "Nope" } }, "greeting", "Hello, Ada!"],
    ["the key when neither has it", { tags: {} }, "missing.key", "missing.key"],
    ["not a key inherited from Object", {}, "toString", "toString"],
  ] as [string, Record<string, Messages>, string, string][])("%s", (_name, messages, key, expected) => {
    expect(formatMessage(catalogue, key as Key, { name: "Ada" }, { locale: "en", messages })).toBe(expected);
  });

  it.each([
    ["items", { count: 0 }, "No items"],
    ["items", { count: 1 }, "1 item"],
    ["items", { count: 1200 }, "1,200 items"],
    ["owner", { role: "owner" }, "You own it"],
    ["owner", { role: "editor" }, "You can edit it"],
    ["owner", { role: "stranger" }, "You can view it"],
  ] as [Key, Record<string, string | number>, string][])("%s with %o reads %j", (key, values, expected) => {
    expect(formatMessage(catalogue, key, values)).toBe(expected);
  });

  // A plain pattern is taken as it is; one with a quote, a tag or an argument still goes through the formatter.
  it.each([
    ["Only in English", "Only in English"],
    ["Copied  ·  3 of 4 (done)", "Copied  ·  3 of 4 (done)"],
    ["It''s here", "It's here"],
    ["'{name}' stays", "{name} stays"],
    ["Hello, {name}!", "Hello, Ada!"],
  ])("the pattern %j reads %j", (pattern, expected) => {
    const plain = defineCatalogue("plain", { text: pattern });
    expect(formatMessage(plain, "text", { name: "Ada" })).toBe(expected);
  });

  it("formats one pattern under each locale it is used with", () => {
    const pattern = { tags: { total: "{amount, number} in all" } };
    expect(formatMessage(catalogue, "total", { amount: 1234.5 }, { locale: "en", messages: pattern })).toBe("1,234.5 in all");
    expect(formatMessage(catalogue, "total", { amount: 1234.5 }, { locale: "de", messages: pattern })).toBe("1.234,5 in all");
    expect(formatMessage(catalogue, "total", { amount: 1234.5 }, { locale: "en", messages: pattern })).toBe("1,234.5 in all");
  });

  it("a translator reads the nearest provider, and the English defaults without one", () => {
    function Greeting() {
      const t = useTranslator(catalogue);
      return <p>{t("greeting", { name: "Ada" })}</p>;
    }
    render(
      <>
        <Greeting />
        <CatalogueProvider locale="en" messages={{ tags: { greeting: "Welcome back, {name}" } }}>
          <Greeting />
        </CatalogueProvider>
      </>,
    );
    expect(screen.getAllByRole("paragraph").map((p) => p.textContent)).toEqual(["Hello, Ada!", "Welcome back, Ada"]);
  });
});
