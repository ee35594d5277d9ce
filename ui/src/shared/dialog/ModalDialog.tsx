// The one modal dialog of the interface: a dialog element with a fixed id,
// shown as modal while its open flag is true and closed when it turns false;
// Escape, the close button or a click on the backdrop asks to clear the flag.
// Its header shows the title (when there is one) and an icon where given.
// The card is an element inside the dialog, so that only a press on the
// backdrop lands on the dialog element itself.
import { X } from "lucide";
import { useEffect, useRef, type ReactNode, type Ref } from "react";
import { Icon } from "../icons";
import { useTranslator } from "../catalogue";
import { uikitMessages } from "./messages";

export interface ModalDialogProps {
  id: string;
  title?: string;
  icon?: ReactNode;
  open: boolean;
  onClose: () => void;
  children: ReactNode;
  /** The title's element, for a dialog that moves focus to it (it can then take focus). */
  titleRef?: Ref<HTMLHeadingElement>;
  /** A class of the dialog's own beside the shared one. */
  className?: string;
}

export function ModalDialog({ id, title, icon, open, onClose, children, titleRef, className }: ModalDialogProps) {
  const t = useTranslator(uikitMessages);
  const ref = useRef<HTMLDialogElement>(null);
  useEffect(() => {
    const dialog = ref.current;
    if (!dialog) return;
    if (open && !dialog.open) {
      if (typeof dialog.showModal === "function") dialog.showModal();
      else dialog.setAttribute("open", "");
    } else if (!open && dialog.open) {
      if (typeof dialog.close === "function") dialog.close();
      else dialog.removeAttribute("open");
    }
  }, [open]);
  return (
    <dialog
      id={id}
      ref={ref}
      className={className ? `modal-dialog ${className}` : "modal-dialog"}
      {...(title === undefined ? {} : { "aria-labelledby": `${id}-title` })}
      onCancel={(event) => {
        event.preventDefault();
        onClose();
      }}
      onClick={(event) => {
        // A click on the backdrop lands on the dialog element itself.
        if (event.target === event.currentTarget) onClose();
      }}
    >
      <div className="modal-dialog-body">
        <header className="modal-dialog-header">
          {icon}
          {title !== undefined && (
            <h2 id={`${id}-title`} ref={titleRef} tabIndex={titleRef ? -1 : undefined}>
              {title}
            </h2>
          )}
          <button type="button" className="icon-button modal-dialog-close" aria-label={t("dialog.close")} onClick={onClose}>
            <Icon glyph={X} />
          </button>
        </header>
        {open && children}
      </div>
    </dialog>
  );
}
