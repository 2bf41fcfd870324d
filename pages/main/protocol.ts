// The window protocol between the main window and the editor and
// enlarged-preview windows it opens: tokens, the owner id and the language
// broadcast. Opening the windows themselves comes with those windows.
import { hostApi } from "./host_api.ts";

/** A random version-4 UUID in lower case, 8-4-4-4-12. */
export function createToken(): string {
  const b = new Uint8Array(16);
  crypto.getRandomValues(b);
  b[6] = (b[6]! & 0x0f) | 0x40;
  b[8] = (b[8]! & 0x3f) | 0x80;
  const hex = Array.from(b, (x) => x.toString(16).padStart(2, "0")).join("");
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
}

let owner = "";

/** This main-window instance's id, drawn once per page load. */
export function ownerId(): string {
  if (!owner) owner = createToken();
  return owner;
}

export type WindowRequest = "edit-file" | "new-list" | "preview";

/**
 * Opens an editor window on the held workbook, an editor for a new list, or
 * an enlarged preview. The windows and their events arrive with the editor
 * and preview pages; until then a request opens nothing.
 */
export function openWindow(_request: WindowRequest): void {}

/** Tells every window this one opened of a language change; a failed send is not reported. */
export async function broadcastLanguage(language: string, markup: string): Promise<void> {
  try {
    await (await hostApi()).emit("rack-language-change", { owner: ownerId(), language, html: markup });
  } catch {
    // The switch is complete in this window; the others keep their language.
  }
}
