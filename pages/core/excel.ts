// The Excel files: the diagram workbook, the style values every generated
// workbook shares, and the editor's inventory tables. Building a file is
// asynchronous, as the pages expect; the core itself works in one call.
import { bytesOf, call, callCore } from './module.js';
import { inventoryArg, sharedDevices, tableArg, tagOf, textOf } from './args.js';
import { readExportedWire, readTableWire } from './wire.js';
import type {
  CellFont,
  DiagramSettings,
  EditedWorkbook,
  EditorTable,
  InventoryData,
  SolidFill,
  ThinBorder,
} from './types.js';

export async function generateExcelDiagram(data: InventoryData, settings: DiagramSettings): Promise<Uint8Array> {
  const result = callCore('generateExcelDiagram', [inventoryArg(data), settings ?? null]);
  return result.bytes ?? new Uint8Array(0);
}

export function argbHex(color: unknown): string {
  return call<string>('argbHex', textOf(color));
}

export function solidFill(color: unknown): SolidFill {
  return call<SolidFill>('solidFill', textOf(color));
}

function deepFreeze<T>(value: T): Readonly<T> {
  if (value !== null && typeof value === 'object') {
    for (const v of Object.values(value)) deepFreeze(v);
    Object.freeze(value);
  }
  return value;
}

// One shared value, as the generated workbooks use it: the core's own record.
export const thinBorder: Readonly<ThinBorder> = deepFreeze(call<ThinBorder>('thinBorder'));

export function cellFont(bold: unknown = false, color: unknown = '1B2940', size: unknown = 10): CellFont {
  return call<CellFont>('cellFont', bold, textOf(color), size === undefined ? null : size);
}

export function createBlankTable(language: unknown = 'zh-CN'): EditorTable {
  return call<EditorTable>('createBlankTable', tagOf(language));
}

export async function readEditorTable(bytes: Uint8Array | ArrayBuffer, language: unknown = 'zh-CN'): Promise<EditorTable> {
  const { output } = callCore('readEditorTable', [tagOf(language)], bytesOf(bytes), readTableWire);
  if (!output) throw new Error('readEditorTable: no result');
  return output as EditorTable;
}

export function buildEditedWorkbook(
  table: EditorTable,
  settings: DiagramSettings,
): { workbook: EditedWorkbook; data: InventoryData } {
  const built = call<{ workbook: EditedWorkbook; data: InventoryData }>('buildEditedWorkbook', tableArg(table), settings ?? null);
  return { workbook: built.workbook, data: sharedDevices(built.data) };
}

export async function exportEditedWorkbook(
  table: EditorTable,
  settings: DiagramSettings,
): Promise<{ buffer: Uint8Array; data: InventoryData }> {
  const { output } = callCore('exportEditedWorkbook', [tableArg(table), settings ?? null], undefined, readExportedWire);
  if (!output) throw new Error('exportEditedWorkbook: no result');
  return output as { buffer: Uint8Array; data: InventoryData };
}
