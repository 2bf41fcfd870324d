// The main window's side of the editor and enlarged-preview windows: the
// owner id that names this window to them, opening them (listeners first,
// then the window), answering an editor's readies with its table and its
// applies with a rebuilt inventory, a preview's ready with the markup taken
// when it was opened, and the language broadcast. Nothing here marks the main
// window busy, and a window that does not open hinders no later one.
import { createBlankTable, exportEditedWorkbook, InputError, readEditorTable, type EditorTable } from "../core.ts";
import { hostApi } from "../host_api.ts";
import { errorText } from "../../shared/error_text.ts";
import { diagramMarkup } from "../rules/diagram.ts";
import { copySettings } from "../settings_store.ts";
import { changed, localize, state, takeEditedTable } from "../state.ts";
import { reportFailure } from "./messages.ts";
import {
  createToken,
  EDITOR_SIZE,
  editorAddress,
  editorLabel,
  EVENTS,
  PREVIEW_SIZE,
  previewAddress,
  previewLabel,
  readApply,
  readReady,
  windowSizeFor,
  type EditorInitPayload,
  type EditorResultPayload,
} from "../../shared/window_protocol.ts";

type Unlisten = () => Promise<unknown>;

export interface OpenedEditor {
  token: string;
  label: string;
  isNew: boolean;
  /** The main window's file when the editor opened (none for no file); an apply is refused once it differs. */
  openedFile: File | null;
  listAdopted: boolean;
  fileName: string;
  tableRead: Promise<EditorTable>;
  unlisten: Unlisten[];
}

// The core works on this page's thread and reads a table in one call, which
// for the largest tables takes a second or more: started only once the
// window has been asked for, in a task of its own, so the click returns at
// once and the window opens while the table is read.
function deferredRead(read: () => Promise<EditorTable> | EditorTable): { tableRead: Promise<EditorTable>; start: () => void } {
  let start!: () => void;
  const tableRead = new Promise<EditorTable>((resolve, reject) => {
    let started = false;
    start = () => {
      if (started) return;
      started = true;
      setTimeout(() => {
        try {
          resolve(read());
        } catch (error) {
          reject(error);
        }
      }, 0);
    };
  });
  return { tableRead, start };
}

let owner = "";

/** This main-window instance's id, drawn once per page load. */
export function ownerId(): string {
  if (!owner) owner = createToken();
  return owner;
}

export type WindowRequest = "edit-file" | "new-list" | "preview";

/** Opens an editor window on the held workbook, an editor for a new list, or an enlarged preview. */
export function openWindow(request: WindowRequest): void {
  if (request === "preview") void openPreviewWindow();
  else openEditorWindow(request === "new-list");
}

/** The diagram as the preview box shows it, made again only when the inventory or the settings changed. */
export function currentDiagramMarkup(): string {
  return diagramMarkup(state.data, state.settings);
}

/** Tells every window this one opened of a language change. */
export async function broadcastLanguage(language: string, markup: string): Promise<void> {
  let host: Awaited<ReturnType<typeof hostApi>>;
  try {
    host = await hostApi();
    // A page outside the desktop host has opened no window to tell.
    if (!host.hostAvailable()) return;
    await host.emit(EVENTS.languageChange, { owner: ownerId(), language, html: markup });
  } catch (error) {
    // The switch is complete in this window; the others keep their language,
    // and the status panel says why.
    reportFailure("操作失败：{error}", error, { objectMessages: true });
  }
}

function screenSize(): { width: unknown; height: unknown } {
  return { width: globalThis.screen?.availWidth, height: globalThis.screen?.availHeight };
}

function reportWindowFailure(text: string, error: unknown): void {
  reportFailure(text, error, { objectMessages: true });
}

async function stopAll(list: Unlisten[]): Promise<void> {
  for (const stop of list.splice(0)) await stop().catch(() => {});
}

/** Opens one enlarged preview of the diagram as it stands now. */
export async function openPreviewWindow(): Promise<void> {
  if (!state.data) return;
  const token = createToken();
  const label = previewLabel(token);
  const address = previewAddress(token, state.settings.language, ownerId());
  const snapshot = currentDiagramMarkup();
  const { width, height } = windowSizeFor(PREVIEW_SIZE, screenSize());
  const title = localize("机柜图放大预览");
  const stops: Unlisten[] = [];
  let host: Awaited<ReturnType<typeof hostApi>>;
  try {
    host = await hostApi();
    let answered = false;
    stops.push(
      await host.listen(EVENTS.previewReady, (event) => {
        if (answered || readReady(event.payload) !== token) return;
        void host
          .emitTo(label, EVENTS.previewData, { html: snapshot, language: state.settings.language })
          .then(() => {
            answered = true;
            return stopAll(stops);
          })
          .catch((error) => reportWindowFailure("无法打开预览窗口：{error}", error));
      }),
    );
  } catch (error) {
    reportWindowFailure("无法打开预览窗口：{error}", error);
    return;
  }
  try {
    await host.createWindow(label, { url: address, title, width, height, resizable: true, center: true });
  } catch (error) {
    await stopAll(stops);
    reportWindowFailure("无法打开预览窗口：{error}", error);
  }
}

/** Opens an editor on the held workbook (createNew false) or on a new list. Returns at once. */
export function openEditorWindow(createNew: boolean): void {
  if (!createNew && (!state.file || !state.buffer)) return;
  const token = createToken();
  const language = state.settings.language;
  // The bytes held now: a later import does not change what this editor shows.
  const bytes = state.buffer;
  const read = deferredRead(() => (createNew ? createBlankTable(language) : readEditorTable(bytes!, language)));
  const editor: OpenedEditor = {
    token,
    label: editorLabel(token),
    isNew: createNew,
    openedFile: state.file,
    listAdopted: false,
    fileName: createNew ? localize("新建设备清单") + ".xlsx" : state.file!.name,
    tableRead: read.tableRead,
    unlisten: [],
  };
  // A failed read is answered at every ready; it must not count as unhandled meanwhile.
  editor.tableRead.catch(() => {});
  const address = editorAddress(token, language, ownerId(), createNew);
  const { width, height } = windowSizeFor(EDITOR_SIZE, screenSize());
  const title = localize(createNew ? "新建设备清单" : "编辑设备清单");
  void connectEditor(editor, address, title, width, height, read.start);
}

async function connectEditor(
  editor: OpenedEditor,
  url: string,
  title: string,
  width: number,
  height: number,
  startRead: () => void,
): Promise<void> {
  let host: Awaited<ReturnType<typeof hostApi>>;
  try {
    host = await hostApi();
    editor.unlisten.push(
      await host.listen(EVENTS.editorReady, (event) => {
        if (readReady(event.payload) !== editor.token) return;
        void buildEditorInit(editor)
          .then((init) => host.emitTo(editor.label, EVENTS.editorInit, init))
          .catch((error) => reportWindowFailure("无法打开编辑窗口：{error}", error));
      }),
    );
    editor.unlisten.push(
      await host.listen(EVENTS.editorApply, (event) => {
        const apply = readApply(event.payload);
        if (!apply || apply.token !== editor.token) return;
        const answer = (result: EditorResultPayload): void => {
          host.emitTo(editor.label, EVENTS.editorResult, result).catch((error) => reportWindowFailure("操作失败：{error}", error));
        };
        void applyEditorTable(editor, apply.table, answer).catch((error) => reportWindowFailure("操作失败：{error}", error));
      }),
    );
  } catch (error) {
    await stopAll(editor.unlisten);
    reportWindowFailure("无法打开编辑窗口：{error}", error);
    return;
  }
  let request: Promise<unknown>;
  try {
    request = host.createWindow(editor.label, { url, title, width, height, resizable: true, center: true });
  } catch (error) {
    request = Promise.reject(error);
  }
  // The request is on its way to the frame: the read may take the thread now.
  startRead();
  try {
    await request;
  } catch (error) {
    await stopAll(editor.unlisten);
    reportWindowFailure("无法打开编辑窗口：{error}", error);
  }
}

/** The answer to a ready: the table read at opening with the settings of now, or why there is none. */
export async function buildEditorInit(editor: OpenedEditor): Promise<EditorInitPayload> {
  try {
    const table = await editor.tableRead;
    return { token: editor.token, table, settings: copySettings(state.settings) as unknown as Record<string, unknown>, fileName: editor.fileName, isNew: editor.isNew };
  } catch (error) {
    const text = error instanceof InputError ? error.issues.join("；") : localize("读取表格失败：{error}", { error: errorText(error, { objectMessages: true }) });
    return { token: editor.token, error: text };
  }
}

/**
 * The answer to an apply: the table rebuilt with the main window's settings
 * becomes its inventory. `answer` gets the result as soon as it is known: on
 * success after the take-over and before this window draws the new diagram,
 * which the editor need not wait for.
 */
export async function applyEditorTable(
  editor: OpenedEditor,
  table: unknown,
  answer: (result: EditorResultPayload) => void = () => {},
): Promise<EditorResultPayload> {
  const give = (result: EditorResultPayload): EditorResultPayload => {
    answer(result);
    return result;
  };
  const stale = (): EditorResultPayload => give({ token: editor.token, ok: false, issues: [localize("主窗口已导入其他文件，请重新打开编辑窗口。")] });
  if (state.file !== editor.openedFile) return stale();
  let built: Awaited<ReturnType<typeof exportEditedWorkbook>>;
  try {
    built = await exportEditedWorkbook(table as EditorTable, state.settings);
  } catch (error) {
    const issues = error instanceof InputError ? [...error.issues] : [localize("应用编辑失败：{error}", { error: errorText(error, { objectMessages: true }) })];
    return give({ token: editor.token, ok: false, issues });
  }
  // An import, a removal or another new list may have come in meanwhile.
  if (state.file !== editor.openedFile) return stale();
  let file: File | undefined;
  if (editor.isNew && !editor.listAdopted) {
    file = new File([built.buffer as Uint8Array<ArrayBuffer>], editor.fileName, {
      type: "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
    });
    editor.openedFile = file;
    editor.listAdopted = true;
  }
  takeEditedTable(built.buffer, built.data, localize(editor.isNew ? "已根据新建清单生成预览图" : "已根据编辑后的清单更新预览图"), file);
  const result = give({
    token: editor.token,
    ok: true,
    devices: built.data.devices.length,
    racks: built.data.racks.length,
    settings: copySettings(state.settings) as unknown as Record<string, unknown>,
  });
  changed("view");
  return result;
}
