// Reading inventory workbooks.
import { bytesOf, callCore, coreModule, decodeUtf16 } from './module.js';
import { sharedDevices } from './inventory_arg.js';
import type { DeviceRecord, DiagramSettings } from './index.js';
import type { InventoryData } from './render.js';

// A spreadsheet cell's value, as the workbook readers of pages know it.
export type CellValue =
  | null
  | undefined
  | string
  | number
  | boolean
  | Date
  | { error: string }
  | { richText: { text: string }[] }
  | { text: CellValue; hyperlink: string }
  | { formula: string; result?: CellValue }
  | { sharedFormula: string; result?: CellValue };

// A worksheet made by a page: rows[0] is worksheet row 1 and a row's cells[0]
// column 1; a missing cell has no value. `rowCount` counts rows that exist
// without cells (formatting only), `merges` are ranges such as "A1:B2".
export interface WorksheetRecord {
  name?: string;
  rows?: (readonly CellValue[] | null | undefined)[];
  rowCount?: number;
  merges?: string[];
}

// JSON carries neither dates nor NaN and drops undefined members, so those
// travel as tagged records that the core reads back.
function cellArg(value: unknown): unknown {
  if (value === undefined || value === null) return null;
  if (typeof value === 'number') return Number.isFinite(value) ? value : { number: String(value) };
  if (value instanceof Date) return { date: value.getTime() };
  if (typeof value !== 'object' || Array.isArray(value)) return value;
  const v = value as Record<string, unknown>;
  if ('hyperlink' in v && 'text' in v) return { text: cellArg(v.text), hyperlink: true };
  if ('formula' in v) return { formula: true, result: cellArg(v.result) };
  if ('sharedFormula' in v) return { sharedFormula: true, result: cellArg(v.result) };
  if ('richText' in v) {
    const runs = Array.isArray(v.richText) ? v.richText : [];
    return { richText: runs.map((r: unknown) => ({ text: r !== null && typeof r === 'object' ? (r as { text?: unknown }).text ?? null : null })) };
  }
  if ('error' in v) return { error: typeof v.error === 'string' ? v.error : null };
  // The tagged form itself, as case tables write a date.
  if ('date' in v) return { date: true };
  return null;
}

function sheetArg(sheet: WorksheetRecord | null | undefined): unknown {
  if (sheet === undefined || sheet === null) return null;
  if (typeof sheet !== 'object') return sheet;
  const rows = Array.isArray(sheet.rows)
    ? Array.from(sheet.rows, (row) => (Array.isArray(row) ? Array.from(row, cellArg) : null))
    : sheet.rows;
  return { ...sheet, rows };
}

function numberArg(value: unknown): unknown {
  return typeof value === 'number' && !Number.isFinite(value) ? String(value) : value;
}

// The inventory as the core hands it over (inventoryWire in the core): 32-bit
// words, then the texts as UTF-16 code units. Header: text count, device
// count, rack count, type count, code units of the texts, byte offset of the
// texts, flags. Then each text's end, each device's nine fields (texts as
// indexes), each rack's name, device count and device indexes, each type.
const WIRE_HEADER = 7;
const WIRE_LONE_SURROGATE = 1;

function readInventoryWire(ptr: number, length: number): InventoryData {
  const core = coreModule();
  const w = core.HEAP32;
  let at = ptr >>> 2;
  const textCount = w[at];
  const deviceCount = w[at + 1];
  const rackCount = w[at + 2];
  const typeCount = w[at + 3];
  const units = w[at + 4];
  const textOffset = w[at + 5];
  const flags = w[at + 6];
  if (length < textOffset + units * 2) throw new Error('importInventory: short result');
  at += WIRE_HEADER;
  // One string of every text, cut into each: slices share its characters.
  const all = decodeUtf16(ptr + textOffset, units, (flags & WIRE_LONE_SURROGATE) !== 0);
  const texts: string[] = new Array(textCount);
  let from = 0;
  for (let i = 0; i < textCount; i++) {
    const end = w[at + i];
    texts[i] = all.slice(from, end);
    from = end;
  }
  at += textCount;
  const devices: DeviceRecord[] = new Array(deviceCount);
  for (let i = 0; i < deviceCount; i++, at += 9) {
    devices[i] = {
      type: texts[w[at]],
      name: texts[w[at + 1]],
      rack: texts[w[at + 2]],
      start: w[at + 3],
      end: w[at + 4],
      description: texts[w[at + 5]],
      model: texts[w[at + 6]],
      serial: texts[w[at + 7]],
      sourceRow: w[at + 8],
    };
  }
  const racks: InventoryData['racks'] = new Array(rackCount);
  for (let k = 0; k < rackCount; k++) {
    const name = texts[w[at]];
    const count = w[at + 1];
    at += 2;
    const list: DeviceRecord[] = new Array(count);
    for (let j = 0; j < count; j++) list[j] = devices[w[at + j]];
    at += count;
    racks[k] = { name, devices: list };
  }
  const types: string[] = new Array(typeCount);
  for (let i = 0; i < typeCount; i++) types[i] = texts[w[at + i]];
  return { devices, racks, types } as InventoryData;
}

// The validated inventory of an .xlsx file's bytes; rejects with InputError
// for problems in the settings or the workbook.
export async function importInventory(bytes: Uint8Array | ArrayBuffer, settings: DiagramSettings): Promise<InventoryData> {
  const { output } = callCore('importInventory', [settings ?? null], bytesOf(bytes), readInventoryWire);
  if (!output) throw new Error('importInventory: no result');
  return output as InventoryData;
}

export function parseInventorySheet(
  sheet: WorksheetRecord | null | undefined,
  maxU: number = 42,
  language: unknown = 'zh-CN',
): InventoryData {
  const lang = typeof language === 'string' ? language : null;
  const { value } = callCore('parseInventorySheet', [sheetArg(sheet), numberArg(maxU), lang]);
  return sharedDevices(value as InventoryData);
}

export function cellText(value: CellValue): string {
  return callCore('cellText', [cellArg(value)]).value as string;
}

export function parseUPosition(value: CellValue): number | null {
  return callCore('parseUPosition', [cellArg(value)]).value as number | null;
}
