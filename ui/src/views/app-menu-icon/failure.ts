// Why an icon file was refused: one code per text the picker shows. Every
// refusal of the conversion is an IconRefusal; anything else that goes wrong
// on the way counts as an unreadable image.

export const ICON_FAILURES = ["fileTooLarge", "iconTooLarge", "unsupportedType", "unsupportedSvg", "unreadableImage"] as const;
export type IconFailure = (typeof ICON_FAILURES)[number];

export class IconRefusal extends Error {
  constructor(readonly code: IconFailure) {
    super(`The icon was refused: ${code}`);
    this.name = "IconRefusal";
  }
}

/** The refusal code of any error a conversion ended with. */
export function failureOf(error: unknown): IconFailure {
  if (error instanceof IconRefusal && (ICON_FAILURES as readonly string[]).includes(error.code)) return error.code;
  return "unreadableImage";
}
