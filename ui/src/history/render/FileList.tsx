// The files of a file item: a summary of count and size, the first eight
// files with their kind and size, how many more there are, and a thumbnail
// of the first small image.
import { File, FileArchive, FileAudio, FileCode, FileImage, FileSpreadsheet, FileText, FileType, FileVideo } from "lucide";
import { formatMessage } from "../../shared/catalogue";
import { Icon, type IconGlyph } from "../../shared/icons";
import type { ItemFile } from "../../host/item-records";
import { fileKind, formatByteSize, LISTED_FILES, thumbnailFile, totalByteLength, type FileKind } from "./files";
import { clipboardMessages, uikitMessages } from "./messages";
import { usePreviewUrls } from "./preview-assets";

const KIND_GLYPH: Readonly<Record<FileKind, IconGlyph>> = {
  image: FileImage,
  video: FileVideo,
  audio: FileAudio,
  pdf: FileText,
  archive: FileArchive,
  spreadsheet: FileSpreadsheet,
  code: FileCode,
  text: FileType,
  file: File,
};

function FileIcon({ kind }: { kind: FileKind }) {
  return (
    <span className={`preview-file-icon preview-file-icon--${kind}`} data-kind={kind} aria-hidden="true">
      <Icon glyph={KIND_GLYPH[kind]} size="small" />
    </span>
  );
}

export function FileList({ itemId, files }: { itemId: string; files: readonly ItemFile[] }) {
  const thumbnail = thumbnailFile(files);
  const urls = usePreviewUrls(itemId, thumbnail ? [thumbnail.assetId] : []);
  const thumbnailUrl = thumbnail ? urls.get(thumbnail.assetId) : null;
  const listed = files.slice(0, LISTED_FILES);
  const more = files.length - listed.length;
  return (
    <div className="preview-files">
      <p className="preview-files-summary">
        {formatMessage(uikitMessages, "clipboardItemPreview.fileSummary", {
          count: files.length,
          size: formatByteSize(totalByteLength(files)),
        })}
      </p>
      <ul className="preview-files-list" aria-label={formatMessage(clipboardMessages, "files.list")}>
        {listed.map((file, index) => (
          <li key={`${file.assetId}-${index}`} className="preview-file">
            <FileIcon kind={fileKind(file.mimeType)} />
            <span className="preview-file-name" title={file.name}>
              {file.name}
            </span>
            <span className="preview-file-size">{formatByteSize(file.byteLength)}</span>
          </li>
        ))}
      </ul>
      {more > 0 && <p className="preview-files-more">{formatMessage(uikitMessages, "clipboardItemPreview.fileMore", { count: more })}</p>}
      {thumbnail && thumbnailUrl && (
        <img
          className="preview-file-thumbnail"
          decoding="async"
          src={thumbnailUrl}
          alt={formatMessage(clipboardMessages, "files.thumbnailAlt", { name: thumbnail.name })}
        />
      )}
    </div>
  );
}
