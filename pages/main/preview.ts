// The preview box of the generator page: the fitted diagram or the empty state.
import { renderDiagram } from "./core.ts";
import { html, trusted, type Markup } from "../shared/html.ts";
import { panelHeading } from "./panel_heading.ts";
import { openWindow } from "./protocol.ts";
import { localize, state } from "./state.ts";

/** The diagram of the held inventory under the applied settings; the empty text without one. */
export function diagramMarkup(): string {
  return state.data ? renderDiagram(state.data, state.settings) : "";
}

export function rackCountText(): string {
  return state.data ? localize("{n} 个机柜", { n: state.data.racks.length }) : localize("等待导入");
}

export function renderPreviewBody(): Markup {
  if (!state.data) {
    return html`<div class="empty-preview">
      <div class="empty-visual"><div class="outline-rack"><span></span><span></span><span></span><span></span></div></div>
      <strong>${localize("你的机柜图将在这里呈现")}</strong>
      <p>${localize("导入设备清单后，立即预览机柜布局与设备位置。")}</p>
    </div>`;
  }
  return html`<div id="previewViewport" class="preview-fit-viewport" role="button" tabindex="0"
      aria-label="${localize("在新窗口放大查看机柜图")}" title="${localize("点击在新窗口放大查看")}">
      <div id="previewStage" class="preview-stage"><div id="previewContent" class="preview-content">${trusted(diagramMarkup())}</div></div>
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
 * Scales the diagram down into the box, never up. Stops while the box or the
 * diagram measures nothing, with the diagram unscaled.
 *
 * All four measures are read before anything is written, so a fit costs one
 * layout at most: the content's scroll size is its untransformed size and the
 * box's own is fixed by its size containment, so neither depends on the
 * transform that the last fit set, and clearing that first would only force
 * another pass over the whole diagram.
 */
export function fitPreview(): void {
  const viewport = document.getElementById("previewViewport");
  const stage = document.getElementById("previewStage");
  const content = document.getElementById("previewContent");
  if (!viewport || !stage || !content) return;
  const w = content.scrollWidth;
  const h = content.scrollHeight;
  const cw = viewport.clientWidth;
  const ch = viewport.clientHeight;
  if (w === 0 || h === 0 || cw === 0 || ch === 0) {
    content.style.transform = "";
    return;
  }
  const scale = Math.min(1, cw / w, ch / h);
  content.style.transform = `scale(${scale})`;
  stage.style.width = `${Math.ceil(w * scale)}px`;
  stage.style.height = `${Math.ceil(h * scale)}px`;
}

export function scheduleFit(): void {
  requestAnimationFrame(() => fitPreview());
}

/** Binds the current viewport (one click and one key listener) to opening the enlarged preview. */
export function bindPreviewOpen(): void {
  const viewport = document.getElementById("previewViewport");
  if (!viewport) return;
  viewport.addEventListener("click", () => openWindow("preview"));
  viewport.addEventListener("keydown", (event) => {
    if (event.key !== "Enter" && event.key !== " ") return;
    event.preventDefault();
    openWindow("preview");
  });
}
