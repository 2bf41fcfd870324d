// The partial refresh that ends every change of the file, the inventory or
// the applied settings, and the resize observer that keeps the preview fitted:
// it reports every box it is given once and then each change of its size (a
// window resize, the sidebar, the page shown), so nothing else fits.
import { setMarkup } from "../shared/html.ts";
import { bindFileSummary, renderFileSummary } from "./import_panel.ts";
import { bindPreviewOpen, fitPreview, rackCountText, refreshPreviewBody } from "./preview.ts";
import { bindColorList, renderColorList } from "./settings_page.ts";
import { state } from "./state.ts";
import { refreshStatus, setBusy } from "./status.ts";

let observer: ResizeObserver | null = null;

export function createPreviewObserver(): void {
  observer = new ResizeObserver(() => fitPreview());
}

/** Watches the current preview viewport, and nothing while the empty state shows. */
export function observePreview(): void {
  if (!observer) return;
  observer.disconnect();
  const viewport = document.getElementById("previewViewport");
  if (viewport) observer.observe(viewport);
}

export function refreshView(): void {
  if (!document.getElementById("generatorPage")) return;
  const stats = document.getElementById("showRackStats") as HTMLInputElement | null;
  if (stats) stats.checked = state.settings.showRackStats;
  const summary = document.getElementById("fileSummary");
  setMarkup(summary, renderFileSummary());
  summary?.classList.toggle("hidden", !state.file);
  setMarkup(document.getElementById("colorList"), renderColorList());
  const settingsError = document.getElementById("settingsError");
  if (settingsError) settingsError.textContent = state.settingsError;
  refreshPreviewBody();
  // The observer's first report of the new box fits it.
  observePreview();
  const count = document.getElementById("previewCount");
  if (count) count.textContent = rackCountText();
  refreshStatus();
  setBusy(state.busy);
  bindFileSummary();
  bindColorList();
  bindPreviewOpen();
}
