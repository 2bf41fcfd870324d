// The two flows that write files: the diagram in three formats and the
// example workbook of the current language. Both build or read the whole
// file first, then ask for a path, then hand the bytes to the host; they are
// the only actions that make the window busy.
import { generateExcelDiagram, loadPngRenderer, loadWordRenderer, normalizeLanguage, validateSettings } from "../core.ts";
import { hostApi } from "../host_api.ts";
import { EXPORT_FORMATS } from "../rules/export_formats.ts";
import { changed, localize, setIssues, setRuntimeError, state } from "../state.ts";
import { reportFailure, setBusy, setStatus } from "./messages.ts";

type Builder = (data: NonNullable<typeof state.data>, settings: typeof state.settings) => Promise<Uint8Array>;

// The Word and PNG renderers load on the first export that needs them.
const BUILDERS: Record<string, Builder> = {
  xlsx: (d, s) => generateExcelDiagram(d, s),
  docx: async (d, s) => (await loadWordRenderer()).generateWordDocument(d, s),
  png: async (d, s) => (await loadPngRenderer()).generatePngDiagram(d, s),
};

/** The example workbook offered for each language, under the page's own origin. */
export const exampleWorkbooks: Record<string, { name: string; asset: string }> = {
  "zh-CN": { name: "example-zh-cn.xlsx", asset: "/assets/templates/example-zh-cn.xlsx" },
  "zh-TW": { name: "example-zh-tw.xlsx", asset: "/assets/templates/example-zh-tw.xlsx" },
  en: { name: "example-en.xlsx", asset: "/assets/templates/example-en.xlsx" },
};

export function exampleFor(language: unknown): { name: string; asset: string } {
  return exampleWorkbooks[normalizeLanguage(language)]!;
}

export const TEMPLATE_TIME_LIMIT_MS = 8000;

/** The default file name: the translated "机柜图", "_", the UTC date and the extension. */
export function defaultExportName(key: string, now = new Date()): string {
  return `${localize("机柜图")}_${now.toISOString().slice(0, 10)}.${key}`;
}

/** Asks for a path and saves; the status says cancelled or saved. Throws what the dialog or the host rejects with. */
async function saveThroughDialog(bytes: Uint8Array, defaultPath: string, filterName: string, extension: string): Promise<void> {
  const host = await hostApi();
  const path = await host.saveDialog({ defaultPath, filters: [{ name: filterName, extensions: [extension] }] });
  if (!path) {
    setStatus(localize("已取消保存，文件未写入磁盘"));
    return;
  }
  await host.saveExport(path, bytes, state.settings.language);
  setStatus(localize("保存成功：{path}", { path }));
}

/**
 * Resolves once the window has drawn what the flow just changed: after its
 * next frame, or after a short while where it draws none (hidden or
 * minimised), so that a flow never waits on a frame that never comes.
 */
function afterNextFrame(): Promise<void> {
  return new Promise((resolve) => {
    const fallback = setTimeout(resolve, 100);
    requestAnimationFrame(() =>
      setTimeout(() => {
        clearTimeout(fallback);
        resolve();
      }, 0),
    );
  });
}

export async function exportDiagram(key: string): Promise<void> {
  const data = state.data;
  if (!data || state.busy) return;
  const problems = validateSettings(state.settings);
  if (problems.length > 0) {
    // Only the messages change: the status and the export buttons show them.
    setIssues(problems);
    changed("status");
    changed("busy");
    return;
  }
  if (!Object.hasOwn(EXPORT_FORMATS, key)) return;
  const format = EXPORT_FORMATS[key]!;
  const build = BUILDERS[key]!;
  setRuntimeError("");
  setBusy(true);
  setStatus(localize("正在生成 {format} 机柜图…", { format: format.display }));
  const settings = state.settings;
  try {
    // The renderer holds the page for as long as it works: the progress text
    // and the disabled buttons are drawn first, not after it.
    await afterNextFrame();
    const bytes = await build(data, settings);
    await saveThroughDialog(bytes, defaultExportName(key), localize("{format} 文件", { format: format.display }), key);
  } catch (error) {
    reportFailure("导出失败：{error}", error);
  } finally {
    setBusy(false);
  }
}

/** Reads an embedded example workbook within the time limit; refuses what is no ZIP file. */
export async function readTemplate(asset: string): Promise<Uint8Array> {
  const response = await fetch(asset, { signal: AbortSignal.timeout(TEMPLATE_TIME_LIMIT_MS) });
  const unreadable = () => new Error(localize("无法读取模板文件。"));
  if (!response.ok) throw unreadable();
  const bytes = new Uint8Array(await response.arrayBuffer());
  if (bytes.length < 4 || bytes[0] !== 0x50 || bytes[1] !== 0x4b) throw unreadable();
  return bytes;
}

export async function downloadTemplateFile(): Promise<void> {
  if (state.busy) return;
  const example = exampleFor(state.settings.language);
  setRuntimeError("");
  setBusy(true);
  setStatus(localize("正在准备模板文件…"));
  try {
    const bytes = await readTemplate(example.asset);
    await saveThroughDialog(bytes, example.name, localize("Excel 文件"), "xlsx");
  } catch (error) {
    reportFailure("模板下载失败：{error}", error);
  } finally {
    setBusy(false);
  }
}
