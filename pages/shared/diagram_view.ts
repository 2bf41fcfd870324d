// How a diagram is shown in its box, for the main window's preview box and
// the enlarged-preview window alike: the markup goes in unchanged, the fit
// scales it as a whole, and the label lines are laid out only at a scale at
// which a pixel can show them. 10,000 devices carry some 30,000 label lines,
// most of the engine's layout of the diagram; fitted into a small box they
// would be drawn a fraction of a pixel high. Leaving them out changes neither
// the diagram's measure (the blocks are placed absolutely and clip their
// labels) nor anything a user can see at that scale.

export type ZoomMode = "fit" | "actual";

/** The viewport that scrolls or clips, the stage that takes the scaled size, and the content that holds the markup. */
export interface DiagramBox {
  viewport: Element;
  stage: HTMLElement;
  content: HTMLElement;
}

/** The content's attribute that says whether its label lines are laid out ("shown") or skipped ("skipped"). */
export const LABELS = "data-labels";

// The largest label size the markup writes; smaller blocks get smaller labels.
const LARGEST_LABEL_PX = 8;
// The rack card's height without its statistics line, the gap between rows of racks.
const CARD_PX = 28 + 295;
const ROW_GAP_PX = 16;

/** Whether the label lines can show at this scale: the largest of them at least one device pixel high. */
export function labelsReadable(scale: number): boolean {
  return LARGEST_LABEL_PX * scale * (globalThis.devicePixelRatio || 1) >= 1;
}

/**
 * The largest scale at which a fit could show `markup` in a box of
 * `width` × `height` whose content adds `padding` on each side, from the
 * grid's geometry alone, before anything is inserted or measured: the grid's
 * declared width and its rows of cards at their least height. The measured
 * diagram is never smaller, so its fitted scale is never larger. Infinity when
 * the markup holds no grid or the box measures nothing.
 */
export function fitScaleBound(markup: string, width: number, height: number, padding = 0): number {
  const grid = /class="rack-grid" style="--per-row:(\d+);width:(\d+)px"/.exec(markup.slice(0, 4096));
  if (!grid || !(width > 0) || !(height > 0)) return Infinity;
  const perRow = Number(grid[1]);
  let racks = 0;
  for (let at = markup.indexOf('class="rack-card"'); at >= 0; at = markup.indexOf('class="rack-card"', at + 17)) racks++;
  const rows = Math.ceil(racks / perRow);
  const gridHeight = rows * CARD_PX + Math.max(0, rows - 1) * ROW_GAP_PX;
  return Math.min(1, width / (Number(grid[2]) + 2 * padding), gridHeight > 0 ? height / (gridHeight + 2 * padding) : Infinity);
}

/**
 * Whether markup about to be shown in a box of that size lays out its label
 * lines from the start: skipped only where no fit could make them readable
 * ("actual" always shows them).
 */
export function labelsAtInsertion(markup: string, mode: ZoomMode, width: number, height: number, padding = 0): "shown" | "skipped" {
  return mode === "fit" && !labelsReadable(fitScaleBound(markup, width, height, padding)) ? "skipped" : "shown";
}

/**
 * Puts `markup` into the content unchanged, the label lines skipped from the
 * start where the box (`space`, its inner size, measured before) cannot make
 * them readable; `fitDiagram` settles the rest once the diagram is laid out.
 */
export function insertDiagram(content: HTMLElement, markup: string, mode: ZoomMode, space: { width: number; height: number }, padding = 0): void {
  content.setAttribute(LABELS, labelsAtInsertion(markup, mode, space.width, space.height, padding));
  content.innerHTML = markup;
}

/**
 * Scales the content for a mode: "fit" scales it down to be seen whole in
 * the viewport, never up; "actual" shows it at scale 1. The stage takes the
 * scaled size, so the viewport scrolls over exactly that; the label lines are
 * laid out or skipped for the scale. While the viewport or the content
 * measures nothing, the content is left unscaled.
 *
 * All four measures are read before anything is written, so a fit costs one
 * layout at most: the content's scroll size is its untransformed size, which
 * the label lines do not change, and the viewport's client size does not
 * follow the transform either.
 */
export function fitDiagram(box: DiagramBox, mode: ZoomMode): void {
  const { viewport, stage, content } = box;
  const w = content.scrollWidth;
  const h = content.scrollHeight;
  const cw = viewport.clientWidth;
  const ch = viewport.clientHeight;
  if (w === 0 || h === 0 || cw === 0 || ch === 0) {
    content.style.transform = "";
    return;
  }
  const scale = mode === "fit" ? Math.min(1, cw / w, ch / h) : 1;
  content.style.transform = `scale(${scale})`;
  stage.style.width = `${wholePixelsUp(w * scale)}px`;
  stage.style.height = `${wholePixelsUp(h * scale)}px`;
  const labels = labelsReadable(scale) ? "shown" : "skipped";
  if (content.getAttribute(LABELS) !== labels) content.setAttribute(LABELS, labels);
}

/**
 * A scaled size taken up to whole pixels, so the stage never cuts the
 * diagram; a size that is whole but for the rounding of the division
 * (122 / 152 × 152 is 122.00000000000001) stays that whole number, so a
 * fitted diagram stays inside its box.
 */
function wholePixelsUp(size: number): number {
  return Math.ceil(size - 1e-6);
}
