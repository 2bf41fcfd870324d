import type { DeviceRecord } from './index.js';
import type { InventoryData } from './render.js';

// An inventory as a routine argument. A rack's devices are the inventory's
// own device objects, so they travel as indexes into `devices` and every
// record crosses once; an entry that is none of those objects (the page
// replaced it) travels as itself. Anything not shaped like an inventory goes
// unchanged, for the core to refuse.
export function inventoryArg(data: unknown): unknown {
  if (data === undefined) return null;
  if (data === null || typeof data !== 'object') return data;
  const { devices, racks } = data as { devices?: unknown; racks?: unknown };
  if (!Array.isArray(devices) || !Array.isArray(racks)) return data;
  const index = new Map<unknown, number>();
  devices.forEach((d, i) => {
    if (d !== null && typeof d === 'object' && !index.has(d)) index.set(d, i);
  });
  const compact = racks.map((rack: unknown) => {
    if (rack === null || typeof rack !== 'object') return rack;
    const list = (rack as { devices?: unknown }).devices;
    if (!Array.isArray(list)) return rack;
    return { ...rack, devices: Array.from(list, (d) => index.get(d) ?? d) };
  });
  return { ...data, racks: compact };
}

// An inventory as a routine result (parseInventorySheet, the editor's
// workbooks): a rack's devices come back as copies, and become the
// inventory's own records again, found by their row, which is unique in a
// read inventory.
export function sharedDevices(data: InventoryData): InventoryData {
  const byRow = new Map<number, DeviceRecord>();
  for (const d of data.devices) byRow.set(d.sourceRow, d);
  for (const rack of data.racks) rack.devices = rack.devices.map((d) => byRow.get(d.sourceRow) ?? d);
  return data;
}
