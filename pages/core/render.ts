// Drawing the diagram.
import { call } from './module.js';
import { inventoryArg } from './inventory_arg.js';
import type { DeviceRecord, DiagramSettings } from './index.js';

export interface RackRecord {
  name: string;
  devices: DeviceRecord[];
}

export interface InventoryData {
  devices: DeviceRecord[];
  racks: RackRecord[];
  types: string[];
}

// The diagram markup for the preview box and the enlarged-preview window;
// the empty text without an inventory. Throws InputError for invalid settings.
export function renderDiagram(data: InventoryData | null | undefined, settings: DiagramSettings): string {
  return call<string>('renderDiagram', inventoryArg(data), settings ?? null);
}
