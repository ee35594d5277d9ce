// The error of a rejected item command: the items service answers with
// {status, message}; the statuses the interface acts on become an
// ItemStoreError with a code, everything else a plain error with the text.

export type ItemStoreErrorCode = "invalid" | "not_found" | "conflict" | "too_large";

const CODES: Record<number, ItemStoreErrorCode> = { 400: "invalid", 404: "not_found", 409: "conflict", 413: "too_large" };

export type ItemStoreStatus = 400 | 404 | 409 | 413;

export class ItemStoreError extends Error {
  override readonly name = "ItemStoreError";
  readonly status: ItemStoreStatus;
  readonly code: ItemStoreErrorCode;

  constructor(status: ItemStoreStatus, message: string) {
    super(message);
    this.status = status;
    this.code = CODES[status]!;
  }
}

function isItemsServiceError(value: unknown): value is { status: number | null; message: string } {
  if (typeof value !== "object" || value === null || Array.isArray(value)) return false;
  const { status, message } = value as { status?: unknown; message?: unknown };
  return typeof message === "string" && (status === null || typeof status === "number");
}

/** What a rejection of an item command becomes for its caller. */
export function itemsErrorFrom(rejection: unknown): Error {
  if (isItemsServiceError(rejection)) {
    const { status, message } = rejection;
    if (status !== null && status in CODES) return new ItemStoreError(status as ItemStoreStatus, message);
    return new Error(message);
  }
  if (rejection instanceof Error) return rejection;
  // A text is the message; anything else carries none, and the caller shows its own.
  return new Error(typeof rejection === "string" ? rejection : "");
}

/** Whether an error is the item store's "not found". */
export function isNotFound(error: unknown): boolean {
  return error instanceof ItemStoreError && error.status === 404;
}
