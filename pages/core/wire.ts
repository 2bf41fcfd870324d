// The compact forms the editor's large records cross from the core in
// (editor_table.h), read where they lie in the module's memory: a read table
// as 32-bit words, then its texts as UTF-16 code units, decoded as one string
// and cut into each; an exported workbook beside its inventory in the
// import's form (./reader.ts). So no JSON text of a whole table or inventory
// is written in the core or parsed here.
import { coreModule, decodeUtf16 } from './module.js';
import { readInventoryWire } from './reader.js';
import type { EditorTable, InventoryData } from './types.js';

const WIRE_LONE_SURROGATE = 1;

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
