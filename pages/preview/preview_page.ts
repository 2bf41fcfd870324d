// The enlarged-preview window: a copy of the diagram markup, fitted to the
// window (never enlarged) or at its actual size, in a viewport that scrolls.
import { normalizeLanguage, translate } from "../core/index.ts";
import { emit, listen, setTitle } from "../host/host.ts";
import { fitDiagram, insertDiagram, type ZoomMode } from "../shared/diagram_view.ts";
import { EVENTS, isTokenShaped, readLanguageChange, readPageQuery, readPreviewData } from "../shared/window_protocol.ts";

const query = readPageQuery(location.search);
let previewLanguage = normalizeLanguage(query.language);
let zoomMode: ZoomMode = "fit";
// The content's own padding on each side, part of what the fit measures.
const CONTENT_PADDING = 22;

const viewport = () => document.getElementById("popupViewport")!;
const stage = () => document.getElementById("popupStage")!;
const content = () => document.getElementById("popupContent")!;

function t(text: string): string {
  return translate(text, previewLanguage);
}

/** Writes every fixed text of the page in its language; content and zoom stay. */
export function localizePreview(): void {
  document.documentElement.lang = previewLanguage;
  const title = t("机柜图放大预览");
  document.title = title;
  requestTitle(title);
  document.querySelector(".preview-window-header h1")!.textContent = title;
  document.querySelector(".preview-window-header p")!.textContent = t("可缩放或滚动查看完整机柜图；将鼠标停在设备色块上查看详细信息。");
  document.querySelector(".preview-window-actions")!.setAttribute("aria-label", t("预览缩放"));
  document.getElementById("fitView")!.textContent = t("适应窗口");
  document.getElementById("actualView")!.textContent = t("原始大小");
}

/** Asks the frame for the window title; a request that fails, even before it starts (no host), changes nothing. */
function requestTitle(title: string): void {
  try {
    setTitle(title).catch(() => {});
  } catch {
    // No host in this page: the document's own title stands.
  }
}

/** Scales the content for the zoom mode; markup without a rack grid is left as it is. */
export function applyZoom(): void {
  const box = content();
  if (box.querySelector(".rack-grid")) fitDiagram({ viewport: viewport(), stage: stage(), content: box }, zoomMode);
}

/** Shows markup in a language; an absent language keeps the page's. */
export function showPreview(markup: string, language?: unknown): void {
  // Measured while the page is still laid out as drawn: once the texts below
  // change, reading a size lays out the diagram about to be replaced.
  const room = viewport();
  const space = { width: room.clientWidth, height: room.clientHeight };
  if (language !== undefined && language !== null) previewLanguage = normalizeLanguage(language);
  localizePreview();
  // The markup is the main window's diagram, whose every user text is escaped.
  showZoom();
  insertDiagram(content(), markup, zoomMode, space, CONTENT_PADDING);
  requestAnimationFrame(applyZoom);
}

/**
 * The zoom mode on the content, for the style rules: at actual size only the
 * racks near the view are laid out; fitted, every rack is in view, and
 * deciding that rack by rack would only lay the whole grid out twice.
 */
function showZoom(): void {
  content().setAttribute("data-zoom", zoomMode);
}

function setZoom(mode: ZoomMode): void {
  zoomMode = mode;
  showZoom();
  document.getElementById("fitView")!.setAttribute("aria-pressed", String(mode === "fit"));
  document.getElementById("actualView")!.setAttribute("aria-pressed", String(mode === "actual"));
  viewport().scrollTo(0, 0);
  applyZoom();
}

/** Listens for the data and for its owner's language changes, then says ready. */
export async function startPreview(): Promise<void> {
  if (!isTokenShaped(query.token)) {
    content().textContent = t("预览链接无效，请从主界面重新打开。");
    return;
  }
  try {
    await listen(EVENTS.previewData, (e) => {
      const data = readPreviewData(e.payload);
      if (data) showPreview(data.html, data.language);
    });
    await listen(EVENTS.languageChange, (e) => {
      const change = readLanguageChange(e.payload, query.owner);
      if (change && change.html !== null) showPreview(change.html, change.language);
    });
    await emit(EVENTS.previewReady, { token: query.token });
  } catch {
    // Without the event service nothing can arrive; the waiting text stays.
  }
}

export function startPreviewPage(): void {
  localizePreview();
  content().textContent = t("正在加载预览图…");
  zoomMode = "fit";
  document.getElementById("fitView")!.addEventListener("click", () => setZoom("fit"));
  document.getElementById("actualView")!.addEventListener("click", () => setZoom("actual"));
  new ResizeObserver(() => applyZoom()).observe(viewport());
  void startPreview();
}
