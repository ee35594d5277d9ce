// The pieces the rich view is drawn from: preview images, sanitised HTML,
// tables of cells and the structured view of a drawing scene.
import { memo, useMemo } from "react";
import { formatMessage } from "../../shared/catalogue";
import { useLinkHandlers } from "./content-links";
import { htmlForDarkSheet, useDarkTheme } from "./html-colours";
import { clipboardMessages, uikitMessages } from "./messages";
import type { ResolvedUrls } from "./preview-assets";
import { sceneCounts, type SceneElement } from "./structures";

/** The images of the ids whose URLs resolved, each once; the others are left out. */
export function PreviewImages({ ids, urls }: { ids: readonly string[]; urls: ResolvedUrls }) {
  const shown = [...new Set(ids)].filter((id) => urls.get(id));
  if (shown.length === 0) return null;
  return (
    <div className="preview-images">
      {shown.map((id) => (
        <img key={id} className="preview-image" src={urls.get(id)!} decoding="async" alt={formatMessage(clipboardMessages, "preview.clipboardImageAlt")} />
      ))}
    </div>
  );
}

/** Sanitised HTML, inserted as markup (again only when it or the theme changed), in the theme's colours; its links never navigate the panel. */
export const SnapshotHtml = memo(function SnapshotHtml({ html }: { html: string }) {
  const dark = useDarkTheme();
  const shown = useMemo(() => (dark ? htmlForDarkSheet(html) : html), [dark, html]);
  return <div className="preview-html" {...useLinkHandlers()} dangerouslySetInnerHTML={{ __html: shown }} />;
});

export function TablesView({ tables }: { tables: readonly string[][][] }) {
  return (
    <div className="preview-tables">
      {tables.map((rows, t) => (
        <table key={t} className="preview-table">
          <tbody>
            {rows.map((row, r) => (
              <tr key={r}>
                {row.map((cell, c) => (
                  <td key={c}>{cell === "" ? "\u00a0" : cell}</td>
                ))}
              </tr>
            ))}
          </tbody>
        </table>
      ))}
    </div>
  );
}

export function SceneView({
  elements,
  images,
  urls,
}: {
  elements: readonly SceneElement[];
  images: readonly string[];
  urls: ResolvedUrls;
}) {
  return (
    <div className="preview-scene">
      <p className="preview-scene-title">{formatMessage(clipboardMessages, "nativeFormats.sceneTitle")}</p>
      <p className="preview-scene-counts">
        {sceneCounts(elements) ?? formatMessage(clipboardMessages, "nativeFormats.sceneEmpty")}
      </p>
      {elements.length > 0 && (
        <ol className="preview-scene-elements">
          {elements.map((element, index) => (
            <li key={index}>
              {element.type}
              {element.text !== null && formatMessage(uikitMessages, "nativePreview.sceneElementText", { text: element.text })}
            </li>
          ))}
        </ol>
      )}
      <PreviewImages ids={images} urls={urls} />
    </div>
  );
}
