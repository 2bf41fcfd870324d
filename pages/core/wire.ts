// The compact forms large records cross from the core in (inventory_wire.h,
// editor_table.h): 32-bit words, then the texts as UTF-16 code units, read
// where they lie in the module's memory. The texts are decoded as one string
// and cut into each, so no JSON text of a whole inventory or table is
// written in the core or parsed here.
import { coreModule, decodeUtf16 } from './module.js';
import type { DeviceRecord, EditorTable, InventoryData } from './types.js';

// The inventory as the core hands it over (inventoryWire in the core): 32-bit
// words, then the texts as UTF-16 code units. Header: text count, device
// count, rack count, type count, code units of the texts, byte offset of the
// texts, flags. Then each text's end, each device's nine fields (texts as
// indexes), each rack's name, device count and device indexes, each type.
const WIRE_HEADER = 7;
const WIRE_LONE_SURROGATE = 1;

export function readInventoryWire(ptr: number, length: number): InventoryData {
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

// A read table (editorTableWire in the core): header count, row count, code
// units of the texts, byte offset of the texts, flags; then each text's end:
// the sheet name, the headers, every row's entries, every row as wide as the
// headers.
const TABLE_HEADER = 5;

export function readTableWire(ptr: number, length: number): EditorTable {
  const w = coreModule().HEAPU32;
  let at = ptr >>> 2;
  const width = w[at]!;
  const rowCount = w[at + 1]!;
  const units = w[at + 2]!;
  const textOffset = w[at + 3]!;
  const flags = w[at + 4]!;
  if (length < textOffset + units * 2 || textOffset < (TABLE_HEADER + 1 + width + rowCount * width) * 4) {
    throw new Error('readEditorTable: short result');
  }
  at += TABLE_HEADER;
  const all = decodeUtf16(ptr + textOffset, units, (flags & WIRE_LONE_SURROGATE) !== 0);
  let from = w[at++]!;
  const sourceSheetName = all.slice(0, from);
  const headers: string[] = new Array(width);
  for (let c = 0; c < width; c++) {
    const end = w[at++]!;
    headers[c] = all.slice(from, end);
    from = end;
  }
  const rows: string[][] = new Array(rowCount);
  for (let r = 0; r < rowCount; r++) {
    const row: string[] = new Array(width);
    for (let c = 0; c < width; c++) {
      const end = w[at++]!;
      row[c] = all.slice(from, end);
      from = end;
    }
    rows[r] = row;
  }
  return { sourceSheetName, headers, rows };
}

// An exported workbook with its inventory (exportedWorkbookWire in the core):
// the workbook's length, four bytes of nothing, the workbook, nothing up to
// the next multiple of four, then the inventory's wire.
const EXPORTED_HEAD = 8;

export function readExportedWire(ptr: number, length: number): { buffer: Uint8Array; data: InventoryData } {
  const core = coreModule();
  const size = core.HEAPU32[ptr >>> 2]!;
  const at = EXPORTED_HEAD + Math.ceil(size / 4) * 4;
  if (length < at) throw new Error('exportEditedWorkbook: short result');
  const buffer = core.HEAPU8.slice(ptr + EXPORTED_HEAD, ptr + EXPORTED_HEAD + size);
  return { buffer, data: readInventoryWire(ptr + at, length - at) };
}
