// The add-tag dialog ("new-tag-dialog"), open while the shared view state
// names an item: a field for a new tag and the existing tags to choose from.
// A save marks the item as saving, attaches the tag, reloads the tag list and
// the item list, and closes the dialog only when no newer request began
// meanwhile; closing forgets the item, the text and any pending request.
import { useEffect, useRef, useState, type FormEvent } from "react";
import { markTagging, setNewTagFor, useViewState } from "../../app/dialog-flags";
import type { Toasts } from "../../items/capture/messages";
import { panelToasts } from "../../items/capture/toasts";
import { useTagList } from "../../items/view-state";
import { ModalDialog } from "../../shared/dialog/ModalDialog";
import { shownMessage } from "../../shared/error-text";
import { tagText } from "./messages";
import { localeOrdered } from "./order";
import "./tags.css";

export const NEW_TAG_DIALOG_ID = "new-tag-dialog";

export interface AddTagDialogProps {
  /** Reads the item list again. */
  refetchItems(): Promise<void>;
  toasts?: Pick<Toasts, "error">;
}


export function AddTagDialog({ refetchItems, toasts = panelToasts }: AddTagDialogProps) {
  const itemId = useViewState((state) => state.newTagFor);
  const tagList = useTagList();
  const [text, setText] = useState("");
  const [saving, setSaving] = useState(false);
  // Each save and each close takes a new number; only the latest save may close.
  const request = useRef(0);
  const field = useRef<HTMLInputElement>(null);

  useEffect(() => {
    if (itemId !== null) field.current?.focus();
  }, [itemId]);

  const close = () => {
    request.current += 1;
    setText("");
    setSaving(false);
    setNewTagFor(null);
  };

  const save = async (raw: string) => {
    const name = raw.trim();
    if (name === "" || itemId === null) return;
    const mine = ++request.current;
    setSaving(true);
    markTagging(itemId, true);
    try {
      await tagList.createTag({ itemId, tagName: name });
      await refetchItems();
      if (mine === request.current) close();
    } catch (error) {
      toasts.error(shownMessage(error) ?? tagText("newTag.addFailed"));
    } finally {
      markTagging(itemId, false);
      if (mine === request.current) setSaving(false);
    }
  };

  const submit = (event: FormEvent) => {
    event.preventDefault();
    void save(text);
  };

  const names = localeOrdered(tagList.tags.map((tag) => tag.name));
  return (
    <ModalDialog id={NEW_TAG_DIALOG_ID} title={tagText("newTag.title")} open={itemId !== null} onClose={close}>
      <form className="new-tag-form" onSubmit={submit}>
        <input
          ref={field}
          type="text"
          aria-label={tagText("newTag.placeholder")}
          placeholder={tagText("newTag.placeholder")}
          value={text}
          onChange={(event) => setText(event.target.value)}
        />
        <button type="submit" className="button-primary" disabled={text.trim() === "" || saving}>
          {tagText("newTag.add")}
        </button>
      </form>
      <section className="new-tag-existing" aria-labelledby={`${NEW_TAG_DIALOG_ID}-existing`}>
        <h3 id={`${NEW_TAG_DIALOG_ID}-existing`}>{tagText("newTag.existing")}</h3>
        {tagList.isLoading ? (
          <p role="status">{tagText("newTag.loading")}</p>
        ) : tagList.error ? (
          <p role="alert">{tagText("newTag.loadFailed")}</p>
        ) : names.length === 0 ? (
          <p>{tagText("newTag.empty")}</p>
        ) : (
          <ul className="new-tag-names">
            {names.map((name) => (
              <li key={name}>
                <button type="button" disabled={saving} onClick={() => void save(name)}>
                  {name}
                </button>
              </li>
            ))}
          </ul>
        )}
      </section>
    </ModalDialog>
  );
}
