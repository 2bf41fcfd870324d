// What passes between the main window and the editor and enlarged-preview
// windows it opens: tokens, labels, page addresses, window sizes, the event
// names and the checks every receiver makes before it uses a payload. Pure
// functions only, so all three pages and the tests share one reading.
// Payloads come from other windows: each reader returns null for anything
// that is not meant for this receiver or not of the expected shape, and
// never throws.

import type { EditorTable } from "../core/types.ts";

export const EVENTS = Object.freeze({
  editorReady: "rack-editor-ready",
  editorInit: "rack-editor-init",
  editorApply: "rack-editor-apply",
  editorResult: "rack-editor-result",
  previewReady: "rack-preview-ready",
  previewData: "rack-preview-data",
  languageChange: "rack-language-change",
});

/** How long an editor waits for its init, and for the result of an apply. */
export const INIT_TIMEOUT_MS = 30_000;
export const APPLY_TIMEOUT_MS = 30_000;

/** The most rows and columns a table may have in an editor. */
export const MAX_ROWS = 10_000;
export const MAX_COLUMNS = 64;
/**
 * A workbook whose first row is formatted beyond its values gives a table
 * wider than 64 columns; the editor shows it (only writing it back is
 * refused), up to the entries of the widest table it holds and the columns
 * a worksheet has.
 */
const MAX_ENTRIES = MAX_ROWS * MAX_COLUMNS;
const MAX_SHEET_COLUMNS = 16_384;

type Settings = Record<string, unknown>;

export type EditorInitPayload =
  | { token: string; table: EditorTable; settings: Settings; fileName: string; isNew: boolean }
  | { token: string; error: string };
export type EditorResultPayload =
  | { token: string; ok: true; devices: number; racks: number; settings: Settings }
  | { token: string; ok: false; issues: string[] };

type Random = (bytes: Uint8Array<ArrayBuffer>) => Uint8Array;

function strongRandom(bytes: Uint8Array<ArrayBuffer>): Uint8Array {
  return globalThis.crypto.getRandomValues(bytes);
}

/** A random version-4 UUID, 36 lower-case characters in groups 8-4-4-4-12. */
export function createToken(random: Random = strongRandom): string {
  const b = random(new Uint8Array(16));
  b[6] = (b[6]! & 0x0f) | 0x40;
  b[8] = (b[8]! & 0x3f) | 0x80;
  let hex = "";
  for (const x of b) hex += x.toString(16).padStart(2, "0");
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20, 32)}`;
}

const TOKEN_SHAPE = /^[0-9a-fA-F-]{36}$/;

/** The secondary pages' rule for the token of their address: 36 hex digits or hyphens, in any place. */
export function isTokenShaped(token: unknown): token is string {
  return typeof token === "string" && TOKEN_SHAPE.test(token);
}

export function editorLabel(token: string): string {
  return "rack-editor-" + token;
}

export function previewLabel(token: string): string {
  return "rack-preview-" + token;
}

/** The page address of an editor window; a new list adds the mode. */
export function editorAddress(token: string, language: string, owner: string, isNew: boolean): string {
  const base = `editor.html?token=${encodeURIComponent(token)}&language=${language}&owner=${owner}`;
  return isNew ? base + "&mode=new" : base;
}

export function previewAddress(token: string, language: string, owner: string): string {
  return `preview.html?token=${encodeURIComponent(token)}&language=${language}&owner=${owner}`;
}

export const PREVIEW_SIZE = Object.freeze({ width: 1100, height: 800 });
export const EDITOR_SIZE = Object.freeze({ width: 1240, height: 780 });
export const SIZE_MARGIN = Object.freeze({ width: 40, height: 60 });

/** One side of a new window: the preferred size, kept inside the available one less a margin, 260 unless even less is there. */
export function windowSize(preferred: number, available: unknown, margin: number): number {
  const n = typeof available === "number" && Number.isFinite(available) && available > 0 ? available : preferred;
  return Math.min(preferred, n, Math.max(260, n - margin));
}

/** Width and height of a new window for a screen's available size. */
export function windowSizeFor(preferred: { width: number; height: number }, available: { width?: unknown; height?: unknown }) {
  return {
    width: windowSize(preferred.width, available.width, SIZE_MARGIN.width),
    height: windowSize(preferred.height, available.height, SIZE_MARGIN.height),
  };
}

/** The query keys a secondary page reads from its address. */
export interface PageQuery {
  token: string | null;
  owner: string | null;
  language: string | null;
  mode: string | null;
}

export function readPageQuery(search: string): PageQuery {
  const q = new URLSearchParams(search);
  return { token: q.get("token"), owner: q.get("owner"), language: q.get("language"), mode: q.get("mode") };
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return value !== null && typeof value === "object" && !Array.isArray(value);
}

function isTextList(value: unknown): value is string[] {
  return Array.isArray(value) && value.every((v) => typeof v === "string");
}

function isCount(value: unknown): value is number {
  return typeof value === "number" && Number.isInteger(value) && value >= 0;
}

/**
 * An editor table as another window sent it: a sheet name, header texts and
 * at most 10,000 rows of texts, none longer than the headers; more than 64
 * headers only as far as 10,000 rows of 64 texts reach.
 * Shorter rows are filled with empty texts, so every row is as long as the
 * headers. Null for anything else.
 */
export function readTable(value: unknown): EditorTable | null {
  if (!isRecord(value)) return null;
  const { sourceSheetName, headers, rows } = value;
  if (typeof sourceSheetName !== "string" || !isTextList(headers) || !Array.isArray(rows)) return null;
  if (rows.length > MAX_ROWS || headers.length > MAX_SHEET_COLUMNS) return null;
  if (headers.length > MAX_COLUMNS && headers.length * rows.length > MAX_ENTRIES) return null;
  const width = headers.length;
  const out: string[][] = new Array(rows.length);
  for (let i = 0; i < rows.length; i++) {
    const row = rows[i];
    if (!isTextList(row) || row.length > width) return null;
    out[i] = row.length === width ? row : row.concat(new Array<string>(width - row.length).fill(""));
  }
  return { sourceSheetName, headers, rows: out };
}

/** What an editor makes of an init: null when it is not for `token`. */
export type InitReading =
  | { kind: "table"; table: EditorTable; settings: Settings; fileName: string; isNew: boolean }
  | { kind: "error"; error: string }
  | { kind: "malformed" };

export function readInit(payload: unknown, token: string): InitReading | null {
  if (!isRecord(payload) || payload.token !== token) return null;
  const error = payload.error;
  if (error !== undefined && error !== null && error !== "") {
    return typeof error === "string" ? { kind: "error", error } : { kind: "malformed" };
  }
  const table = readTable(payload.table);
  if (!table || !isRecord(payload.settings)) return { kind: "malformed" };
  const fileName = typeof payload.fileName === "string" ? payload.fileName : "";
  return { kind: "table", table, settings: payload.settings, fileName, isNew: Boolean(payload.isNew) };
}

/** A result for `token` of one of the two forms, or null. */
export function readResult(payload: unknown, token: string): EditorResultPayload | null {
  if (!isRecord(payload) || payload.token !== token) return null;
  if (payload.ok === true) {
    if (!isCount(payload.devices) || !isCount(payload.racks) || !isRecord(payload.settings)) return null;
    return { token, ok: true, devices: payload.devices, racks: payload.racks, settings: payload.settings };
  }
  if (payload.ok === false) {
    const issues = payload.issues === undefined || payload.issues === null ? [] : payload.issues;
    if (!isTextList(issues)) return null;
    return { token, ok: false, issues };
  }
  return null;
}

/**
 * A language change from `owner`. Its markup is a text (absent counts as
 * empty), or null when it is of another shape: the preview drops such a
 * change, the editor never reads the markup.
 */
export function readLanguageChange(payload: unknown, owner: string | null): { language: unknown; html: string | null } | null {
  if (owner === null || !isRecord(payload) || payload.owner !== owner) return null;
  const html = payload.html === undefined || payload.html === null ? "" : payload.html;
  return { language: payload.language, html: typeof html === "string" ? html : null };
}

/** A preview's data: its markup must be a text; the language may be absent. */
export function readPreviewData(payload: unknown): { html: string; language: unknown } | null {
  if (!isRecord(payload) || typeof payload.html !== "string") return null;
  return { html: payload.html, language: payload.language };
}

/** The token of a ready, or of an apply with its table left for the rebuild to judge. */
export function readReady(payload: unknown): string | null {
  return isRecord(payload) && typeof payload.token === "string" ? payload.token : null;
}

export function readApply(payload: unknown): { token: string; table: unknown } | null {
  return isRecord(payload) && typeof payload.token === "string" ? { token: payload.token, table: payload.table } : null;
}
