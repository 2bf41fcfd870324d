// Reading inventory workbooks.
import { callCore } from './module.js';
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

// A rack's devices arrive as indexes into `devices` (importInventory) or as
// copies (parseInventorySheet); either way they become the inventory's own
// records again, copies found by their row, which is unique in an inventory.
function sharedDevices(data: InventoryData): InventoryData {
  // The map of rows is made only for the first copy: indexes need none.
  let byRow: Map<number, DeviceRecord> | null = null;
  const devices = data.devices;
  for (const rack of data.racks) {
    const list = rack.devices as (DeviceRecord | number)[];
    for (let i = 0; i < list.length; i++) {
      const d = list[i];
      if (typeof d === 'number') {
        list[i] = devices[d];
        continue;
      }
      if (!byRow) {
        byRow = new Map<number, DeviceRecord>();
        for (const x of devices) byRow.set(x.sourceRow, x);
      }
      list[i] = byRow.get(d.sourceRow) ?? d;
    }
  }
  return data;
}

function bytesOf(bytes: unknown): Uint8Array {
  if (bytes instanceof Uint8Array) return bytes;
  if (bytes instanceof ArrayBuffer) return new Uint8Array(bytes);
  if (ArrayBuffer.isView(bytes)) return new Uint8Array(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  // Anything else is no workbook: the core answers with its cannot-read message.
  return new Uint8Array(0);
}

// The validated inventory of an .xlsx file's bytes; rejects with InputError
// for problems in the settings or the workbook.
// A device as it crosses in an import's result: its fields in record order.
type DeviceRow = [string, string, string, number, number, string, string, string, number];

function deviceOfRow(r: DeviceRow): DeviceRecord {
  return { type: r[0], name: r[1], rack: r[2], start: r[3], end: r[4], description: r[5], model: r[6], serial: r[7], sourceRow: r[8] };
}

export async function importInventory(bytes: Uint8Array | ArrayBuffer, settings: DiagramSettings): Promise<InventoryData> {
  // The inventory comes back as JSON text in the byte output, decoded where
  // it lies, each device a row of its fields, each rack's devices indexes.
  const { text } = callCore('importInventory', [settings ?? null], bytesOf(bytes), true);
  if (!text) throw new Error('importInventory: no result');
  const wire = JSON.parse(text) as { devices: DeviceRow[]; racks: { name: string; devices: number[] }[]; types: string[] };
  const devices = wire.devices.map(deviceOfRow);
  const data = { devices, racks: wire.racks, types: wire.types } as unknown as InventoryData;
  return sharedDevices(data);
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
