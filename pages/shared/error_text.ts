// The text a failure shows inside a message of any of the three pages.

/**
 * An Error's message, else the value as text. With `objectMessages` a plain
 * object's text `message` counts too: the form a failure keeps once it came
 * through the host or from another window as data.
 */
export function errorText(error: unknown, { objectMessages = false }: { objectMessages?: boolean } = {}): string {
  if (error instanceof Error) return error.message;
  if (objectMessages && error !== null && typeof error === "object" && typeof (error as { message?: unknown }).message === "string") {
    return (error as { message: string }).message;
  }
  return String(error);
}
