// The preview box of the generator page: the fitted diagram or the empty state.
import { renderDiagram } from "./core.ts";
import { fitContent } from "../shared/fit.ts";
import { html, patchMarkup, trusted, type Markup } from "../shared/html.ts";
import { panelHeading } from "./panel_heading.ts";
import { openWindow } from "./protocol.ts";
import { localize, state } from "./state.ts";

/** The diagram of the held inventory under the applied settings; the empty text without one. */
export function diagramMarkup(): string {
  return state.data ? renderDiagram(state.data, state.settings) : "";
}

// The markup the preview box last drew, with what it was drawn from. Every
// change of the inventory or the applied settings ends in a draw of the box,
// so the broadcast of a language switch and a preview's opening take this one
// instead of rendering the whole diagram again.
let drawnMarkup: { data: unknown; settings: string; markup: string } | null = null;

/** What diagramMarkup() gives now, without drawing again when the box shows it. */
export function currentDiagramMarkup(): string {
  const kept = drawnMarkup;
  if (kept && kept.data === state.data && kept.settings === JSON.stringify(state.settings)) return kept.markup;
  return diagramMarkup();
}

export function rackCountText(): string {
  return state.data ? localize("{n} 个机柜", { n: state.data.racks.length }) : localize("等待导入");
}

export function renderPreviewBody(): Markup {
  const markup = diagramMarkup();
  drawnMarkup = { data: state.data, settings: JSON.stringify(state.settings), markup };
  if (!state.data) {
    return html`<div class="empty-preview">
      <div class="empty-visual"><div class="outline-rack"><span></span><span></span><span></span><span></span></div></div>
      <strong>${localize("你的机柜图将在这里呈现")}</strong>
      <p>${localize("导入设备清单后，立即预览机柜布局与设备位置。")}</p>
    </div>`;
  }
  return html`<div id="previewViewport" class="preview-fit-viewport" role="button" tabindex="0"
      aria-label="${localize("在新窗口放大查看机柜图")}" title="${localize("点击在新窗口放大查看")}">
      <div id="previewStage" class="preview-stage"><div id="previewContent" class="preview-content">${trusted(markup)}</div></div>
    </div>
    <p class="preview-hint">${localize("点击机柜图，在新窗口放大查看")}</p>`;
}

export function renderPreviewPanel(): Markup {
  return html`<section class="panel preview-panel">
    ${panelHeading(
      { kicker: localize("实时预览"), title: localize("机柜图预览"), text: localize("机柜自上而下按 U 位递减排列。") },
      html`<span id="previewCount" class="preview-count">${rackCountText()}</span>`,
      "preview-heading",
    )}
    <label class="preview-options"><input id="showRackStats" type="checkbox" ${state.settings.showRackStats ? "checked" : ""}>${localize("显示机柜统计信息")}</label>
    <div id="previewBody" class="preview-body">${renderPreviewBody()}</div>
  </section>`;
}

/**
 * Scales the diagram down into the box, never up; unscaled while the box or
 * the diagram measures nothing. The preview observer (view.ts) calls it on
 * every size the box reports, its first one after each draw included.
 */
export function fitPreview(): void {
  const viewport = document.getElementById("previewViewport");
  const stage = document.getElementById("previewStage");
  const content = document.getElementById("previewContent");
  if (viewport && stage && content) fitContent(viewport, stage, content, "fit");
}

/**
 * Draws the preview box for the current state. Only what differs from the
 * drawn box is replaced: an applied edit usually changes one rack card of
 * thousands, and replacing the whole diagram would tear down every drawn
 * element before the main window answers and lay out every new one after.
 */
export function refreshPreviewBody(): void {
  const body = document.getElementById("previewBody");
  // Box > viewport > stage > content > rack grid > rack cards.
  patchMarkup(body, renderPreviewBody(), 5, (parsed) => {
    // The fit's own sizes stay on the kept stage and content until the next fit.
    for (const id of ["previewStage", "previewContent"]) {
      const drawn = body?.querySelector(`#${id}`)?.getAttribute("style");
      const fresh = parsed.querySelector(`#${id}`);
      if (drawn != null && fresh) fresh.setAttribute("style", drawn);
    }
  });
}

// A kept viewport keeps its listeners: each gets them once.
const boundViewports = new WeakSet<Element>();

/** Binds the current viewport (one click and one key listener) to opening the enlarged preview. */
export function bindPreviewOpen(): void {
  const viewport = document.getElementById("previewViewport");
  if (!viewport || boundViewports.has(viewport)) return;
  boundViewports.add(viewport);
  viewport.addEventListener("click", () => openWindow("preview"));
  viewport.addEventListener("keydown", (event) => {
    if (event.key !== "Enter" && event.key !== " ") return;
    event.preventDefault();
    openWindow("preview");
  });
}
