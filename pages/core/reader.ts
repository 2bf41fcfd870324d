// Reading inventory workbooks.
import { bytesOf, callCore, coreModule, decodeAscii, decodeUtf16 } from './module.js';
import { cellArg, numberArg, sharedDevices, sheetArg, tagOf } from './args.js';
import type { CellValue, DeviceRecord, DiagramSettings, InventoryData, WorksheetRecord } from './types.js';

// The inventory as the core hands it over (inventoryWire in the core): 32-bit
// words, then the texts: those that are not all ASCII as UTF-16 code units,
// then the ASCII ones a byte each. Header: text count, device count, rack
// count, type count, code units of the wide texts, byte offset of the texts,
// flags, bytes of the ASCII texts. Then each text's end (in its own part, the
// top bit set for a wide text), each device's nine fields (texts as indexes),
// each rack's name, device count and device indexes, each type.
const WIRE_HEADER = 8;
const WIRE_LONE_SURROGATE = 1;
const WIRE_WIDE_TEXT = 0x80000000;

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
  const narrowBytes = w[at + 7];
  if (length < textOffset + units * 2 + narrowBytes) throw new Error('importInventory: short result');
  at += WIRE_HEADER;
  // One string of all wide texts and one of all ASCII ones, cut into each:
  // slices share their characters.
  const wide = decodeUtf16(ptr + textOffset, units, (flags & WIRE_LONE_SURROGATE) !== 0);
  const narrow = decodeAscii(ptr + textOffset + units * 2, narrowBytes);
  const texts: string[] = new Array(textCount);
  let from = 0;
  let narrowFrom = 0;
  for (let i = 0; i < textCount; i++) {
    const end = w[at + i] >>> 0;
    if (end >= WIRE_WIDE_TEXT) {
      texts[i] = wide.slice(from, end - WIRE_WIDE_TEXT);
      from = end - WIRE_WIDE_TEXT;
    } else {
      texts[i] = narrow.slice(narrowFrom, end);
      narrowFrom = end;
    }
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
  const { value } = callCore('parseInventorySheet', [sheetArg(sheet), numberArg(maxU), tagOf(language)]);
  return sharedDevices(value as InventoryData);
}

export function cellText(value: CellValue): string {
  return callCore('cellText', [cellArg(value)]).value as string;
}

export function parseUPosition(value: CellValue): number | null {
  return callCore('parseUPosition', [cellArg(value)]).value as number | null;
}

// An exported workbook's inventory crosses in the same form (./wire.ts).
export { readInventoryWire };
