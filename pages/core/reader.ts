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

// A first import runs each of the reader's routines in the engine's first
// code: compiled when first called, and optimised only after it has run for
// a while, in the background. One import of a workbook of two devices while
// the module loads starts that work before a user's file arrives (a
// 10,000-device workbook's first import then takes about two thirds of the
// time). Should it fail, the first real import does the work as before.
const WARM_UP_WORKBOOK =
  'UEsDBBQAAAgIAAAAAACrX4ZnhgAAAO0AAAALAAAAX3JlbHMvLnJlbHONz7EOwiAQgOFXIfcAvcbBwVAmF1fTFzjxCk2BI4AR3961' +
  'Ggf3P1/y6ysHaquk6tdcVY8h1Ql8a/mEWK3nSHWQzKnHsEiJ1OogxWEmu5FjPIzjEcveAKP3prrcJyig5lfmf2BZltXyWewjcmo/' +
  '/K8C1EzFcZugB3xK2W4i29BjADQaP+7MG1BLAwQUAAAICAAAAAAA265VwKQAAADoAAAADwAAAHhsL3dvcmtib29rLnhtbI2PsQ3C' +
  'MBBFV4lugDhQUERxKhrGMMkFW7F9ls+IbAAbUCNRUDEC20TKGEgJ6al+8fTf168uFPsjUZ8NznqWoFMKpRDcaHSKcwroB2c7ik4l' +
  'zimeBIeIqmWNmJwV26LYCaeMh8VQxn8c1HWmwT01Z4c+LZKIViVDnrUJDHU1L/AvM68cSpjen/F5HW/36fGCbCaHVsIGsliaVgIX' +
  'IOpKrFWxvqu/UEsDBBQAAAgIAAAAAAAVmutMrAAAAPUBAAAaAAAAeGwvX3JlbHMvd29ya2Jvb2sueG1sLnJlbHOtkT0Kg0AQha+y' +
  '7AEckyJFUKs0aRMvsOi4K+4fOxOitw8ISRQMpLAa3iu+98EUN7SK++DJ9JHE6KynUhrmeAagxqBTlIWIfnS2C8kppiwkDVE1g9II' +
  'xzw/QVoyZFUsmeLalpJyKeop4j/k0HV9g5fQPBx63hiAZ0gDGUSWolZJI5fyUxHM55CNzkrYUOE9TciohO2dU+81fW1W9U+TaVcT' +
  'niwuFeb83obVl6sXUEsDBBQAAAgIAAAAAABclmLk5AAAAL0BAAAUAAAAeGwvc2hhcmVkU3RyaW5ncy54bWyzKS4uUajIzckrtlXK' +
  'KCkpsNLXL07OSM1NLNbLL0jNq8jNScsvyk0sKdbLL0rXLy4oSk1MKc5ITS3JzdE3MjAw089NzMxTUkjOL80rsVUyNFFSKM3LLCxN' +
  'dYYL2NkUZ9rZlNi9WLfv6ZL25xt3P53XbaNfYmejDxJHlns6off58g3ocs/m7Ho2fw52uad7Gp4u7w59srcXXeb57snP5s7HJvN0' +
  'XvfT/u0Yorv6n3ZMxyIBcdqL9VuezejD0LSk/dnmFZgO7n3atfDpTAwJR11DTCEj7P7FVBpkbmKAENMvLi6xAwBQSwMEFAAACAgA' +
  'AAAAADvmA32MAAAAxgAAAA0AAAB4bC9zdHlsZXMueG1sVY6/DoIwEIdfpekDcMjgYEpHEhcXF9cKh5jctU3vSODtDUo0rl++3x8n' +
  'uhJeJ0Q1C1OU1k6q+QQg/YQcpEoZ48I0psJBpUrlAZILhkG2EBM0dX0EDs9ovYszd6xi+jRHbW1twbseiW7jlzXWu2U0H/M87NIf' +
  'OVgTcqb1MvMdS/de3ih4B3ubd/B77l9QSwMEFAAACAgAAAAAAMlSxIEdAQAAaQMAABgAAAB4bC93b3Jrc2hlZXRzL3NoZWV0MS54' +
  'bWyN09FugyAUBuBXMdxPVLaua5Bmq3Xb/fYAhGI1EzDA1MdfWhdzcIvpHckHhz8/SvejaqNeWtcYnaM0TlAktTCnRp9z9PlR3m3R' +
  'ntHB2C9XS+mjUbXa5aj2vtth7EQtFXex6aQeVVsZq7h3sbFn7Dor+el6SLU4S5INVrzRaJqws7fMMFXVCFkY8a2k9tMQK1vuG6Nd' +
  '3XQOMXq9oeCeM2rNENkcpYhRcVk8pyjyObrs6llCcc8oFr/2Ai0N7QAtC62ARkI7QrsPrYT2ENortE1ob9AeQ3uHtp0NWzPMZWRz' +
  'GRnY/LQoA1q6aOoQ4LKODEVuqvxPjUdoi3NlMJT8n53M2clKdmjp8iXJWnYC8i2fcsVKspYdgw8Sz/8N+wFQSwECFAAUAAAICAAA' +
  'AAAAq1+GZ4YAAADtAAAACwAAAAAAAAAAAAAAAAAAAAAAX3JlbHMvLnJlbHNQSwECFAAUAAAICAAAAAAA265VwKQAAADoAAAADwAA' +
  'AAAAAAAAAAAAAACvAAAAeGwvd29ya2Jvb2sueG1sUEsBAhQAFAAACAgAAAAAABWa60ysAAAA9QEAABoAAAAAAAAAAAAAAAAAgAEA' +
  'AHhsL19yZWxzL3dvcmtib29rLnhtbC5yZWxzUEsBAhQAFAAACAgAAAAAAFyWYuTkAAAAvQEAABQAAAAAAAAAAAAAAAAAZAIAAHhs' +
  'L3NoYXJlZFN0cmluZ3MueG1sUEsBAhQAFAAACAgAAAAAADvmA32MAAAAxgAAAA0AAAAAAAAAAAAAAAAAegMAAHhsL3N0eWxlcy54' +
  'bWxQSwECFAAUAAAICAAAAAAAyVLEgR0BAABpAwAAGAAAAAAAAAAAAAAAAAAxBAAAeGwvd29ya3NoZWV0cy9zaGVldDEueG1sUEsF' +
  'BgAAAAAGAAYAgQEAAIQFAAAAAA==';

function warmUp(): void {
  const text = atob(WARM_UP_WORKBOOK);
  const bytes = new Uint8Array(text.length);
  for (let i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
  try {
    callCore('importInventory', [{ maxU: 42, perRow: 5, language: 'zh-CN' }], bytes, readInventoryWire);
  } catch {
    // Nothing is lost: the engine compiles on the first import instead.
  }
}
warmUp();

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
