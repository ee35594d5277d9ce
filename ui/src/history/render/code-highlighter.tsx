// The highlighted code view, loaded on first use: Prism grammars for the
// known languages only, drawn as React elements with the dark theme. Lines
// are not wrapped; a block wider than its box scrolls sideways and is then a
// tab stop, so that the keys can scroll it too (marked as a scroll region: a
// press on it inside a row is still a press on the row).
import { toJsxRuntime } from "hast-util-to-jsx-runtime";
import { memo, useLayoutEffect, useRef, useState, type RefObject } from "react";
import { Fragment, jsx, jsxs } from "react/jsx-runtime";
import { refractor } from "refractor/core";
import bash from "refractor/bash";
import c from "refractor/c";
import cpp from "refractor/cpp";
import csharp from "refractor/csharp";
import css from "refractor/css";
import diff from "refractor/diff";
import docker from "refractor/docker";
import go from "refractor/go";
import java from "refractor/java";
import javascript from "refractor/javascript";
import json from "refractor/json";
import jsxGrammar from "refractor/jsx";
import kotlin from "refractor/kotlin";
import markdown from "refractor/markdown";
import markup from "refractor/markup";
import powershell from "refractor/powershell";
import python from "refractor/python";
import ruby from "refractor/ruby";
import rust from "refractor/rust";
import scss from "refractor/scss";
import sql from "refractor/sql";
import swift from "refractor/swift";
import toml from "refractor/toml";
import tsx from "refractor/tsx";
import typescript from "refractor/typescript";
import yaml from "refractor/yaml";
import type { HighlightLanguage } from "./highlight-languages";
import "./code-theme.css";

for (const grammar of [
  bash, c, cpp, csharp, css, diff, docker, go, java, javascript, json, jsxGrammar, kotlin, markdown, markup,
  powershell, python, ruby, rust, scss, sql, swift, toml, tsx, typescript, yaml,
])
  refractor.register(grammar);

/** Whether the element's content is wider than its box, measured again whenever the box changes size. */
function useOverflows(ref: RefObject<HTMLElement | null>): boolean {
  const [overflows, setOverflows] = useState(false);
  useLayoutEffect(() => {
    const element = ref.current;
    if (!element) return;
    const measure = () => setOverflows(element.scrollWidth > element.clientWidth);
    measure();
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(measure);
    observer.observe(element);
    return () => observer.disconnect();
  }, [ref]);
  return overflows;
}

function HighlightedCode({ code, language }: { code: string; language: HighlightLanguage }) {
  const tree = refractor.highlight(code, language);
  const block = useRef<HTMLPreElement>(null);
  const scrolls = useOverflows(block);
  return (
    <pre
      ref={block}
      className={`preview-code preview-code--highlighted language-${language}`}
      data-language={language}
      tabIndex={scrolls ? 0 : undefined}
      data-scroll-region={scrolls ? "" : undefined}
    >
      <code>{toJsxRuntime(tree, { Fragment, jsx, jsxs })}</code>
    </pre>
  );
}

// A row drawn again with the same text is not parsed again.
export default memo(HighlightedCode);
