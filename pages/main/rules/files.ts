// What the import decides without reading a byte or touching the page: a
// file's refusal by name and size, the size as the summary writes it, and the
// messages of a failed read, made again in each language.
import { InputError } from "../core.ts";
import { errorText } from "../../shared/error_text.ts";
import { localize, type MainState } from "../state.ts";

export const MAX_FILE_BYTES = 20 * 1024 * 1024;

/** Kilobytes with one decimal, an exact half going up. */
export function kilobytes(bytes: number): string {
  return (Math.round((bytes / 1024) * 10) / 10).toFixed(1);
}

export function refusal(file: File): string | null {
  if (!file.name.toLowerCase().endsWith(".xlsx")) return localize("请选择 .xlsx 格式的 Excel 文件。");
  if (file.size > MAX_FILE_BYTES) return localize("文件超过 20 MB，请拆分设备清单后重试。");
  if (file.size === 0) return localize("文件为空，请重新选择。");
  return null;
}

/** The messages of a failed read: the workbook's own, or what went wrong. */
export function failureIssues(error: unknown): string[] {
  if (error instanceof InputError) return error.issues;
  return [localize("处理失败：{error}", { error: errorText(error) })];
}

/**
 * The messages of a held file that has no bytes, in the language now applied:
 * for a file refused before reading, one message chosen by size first (so an
 * empty file reads as empty whatever its name), and for a file whose read
 * failed, why it failed. Null when there is none (no file, or its read still runs).
 */
export function heldFileIssues(s: Readonly<MainState>): string[] | null {
  const file = s.file;
  if (!file || s.buffer) return null;
  if (refusal(file)) {
    if (file.size === 0) return [localize("文件为空，请重新选择。")];
    if (file.size > MAX_FILE_BYTES) return [localize("文件超过 20 MB，请拆分设备清单后重试。")];
    return [localize("请选择 .xlsx 格式的 Excel 文件。")];
  }
  const failure = s.readFailure;
  if (failure && failure.generation === s.fileGeneration) return failureIssues(failure.error);
  return null;
}
