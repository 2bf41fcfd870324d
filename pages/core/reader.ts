// Reading inventory workbooks.
import { bytesOf, callCore } from './module.js';
import { readInventoryWire } from './wire.js';
import { cellArg, numberArg, sharedDevices, sheetArg, tagOf } from './args.js';
import type { CellValue, DiagramSettings, InventoryData, WorksheetRecord } from './types.js';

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
