// Drawing the diagram.
import { call } from './module.js';
import { inventoryArg } from './args.js';
import type { DiagramSettings, InventoryData } from './types.js';

// The diagram markup for the preview box and the enlarged-preview window;
// the empty text without an inventory, whatever the settings. With one,
// throws InputError for invalid settings.
export function renderDiagram(data: InventoryData | null | undefined, settings: DiagramSettings): string {
  return call<string>('renderDiagram', inventoryArg(data), settings ?? null);
}
