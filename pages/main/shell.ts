// The window's frame: the full render, the sidebar with navigation and
// version label, the top bar with the download links, and the bindings of a
// freshly rendered window.
import { hostApi } from "./host_api.ts";
import { errorText } from "../shared/error_text.ts";
import { html, setMarkup, type Markup } from "../shared/html.ts";
import { icon } from "./icons.ts";
import { bindExportButtons, renderExportPanel } from "./exports.ts";
import { bindFileSummary, bindImportPanel, renderImportPanel } from "./import_panel.ts";
import { bindPreviewOpen, renderPreviewPanel } from "./preview.ts";
import { bindSettingsControls, renderSettingsPage } from "./settings_page.ts";
import { flipSidebar, localize, setRuntimeError, showPage, state, type PageName } from "./state.ts";
import { refreshStatus, renderStatus, setBusy, statusIsError } from "./status.ts";
import { observePreview } from "./view.ts";

declare const __QV_VERSION__: string;
declare const __QV_DOWNLOAD_SITE__: string;

export const PRODUCT = "Quorvane";
export const VERSION = __QV_VERSION__;
const DOWNLOADS: [string, string, string][] = [
  ["windows", "下载Win版", "quorvane-windows-x64.zip"],
  ["macos", "下载Mac版", "quorvane-macos-universal.zip"],
];

function toggleTexts(): { label: string; title: string; expanded: string } {
  return state.sidebarCollapsed
    ? { label: localize("展开左侧工作空间"), title: localize("展开工作空间"), expanded: "false" }
    : { label: localize("折叠左侧工作空间"), title: localize("折叠工作空间"), expanded: "true" };
}

function navItem(page: PageName, glyph: "grid" | "settings", label: string): Markup {
  return html`<button class="nav-item" type="button" data-page="${page}" aria-label="${label}" title="${label}">${icon(glyph, 18)}<span>${label}</span></button>`;
}

function renderSidebar(): Markup {
  const t = toggleTexts();
  return html`<aside class="sidebar">
    <div class="brand">
      <span class="brand-mark">${icon("grid", 21)}</span>
      <span class="brand-name"><strong>${PRODUCT}</strong><small>QUORVANE</small></span>
    </div>
    <button id="toggleSidebar" class="sidebar-toggle" type="button" aria-label="${t.label}" title="${t.title}" aria-expanded="${t.expanded}">${icon("chevron", 16)}</button>
    <div class="side-label">${localize("工作空间")}</div>
    <nav class="nav" aria-label="${localize("工作区域")}">
      ${navItem("generator", "grid", PRODUCT)}
      ${navItem("settings", "settings", localize("设置"))}
    </nav>
    <div class="side-bottom">
      <div class="side-note">${icon("info", 17)}<span>${localize("数据仅在本机处理，不上传到服务器。")}</span></div>
      <div class="version">${localize("版本")} ${VERSION}</div>
    </div>
  </aside>`;
}

function renderTopbar(): Markup {
  return html`<header class="topbar">
    <div class="breadcrumbs"><span>${localize("工作空间")}</span>${icon("chevron", 14)}<strong id="pageTitle">${PRODUCT}</strong></div>
    <div class="topbar-downloads">
      ${DOWNLOADS.map(
        ([platform, label, file]) =>
          html`<a class="platform-download" data-platform="${platform}" href="${__QV_DOWNLOAD_SITE__}/${file}" download="${file}">${icon("download", 14)}${localize(label)}</a>`,
      )}
    </div>
  </header>`;
}

function renderWindow(): Markup {
  return html`<div class="shell${state.sidebarCollapsed ? " sidebar-collapsed" : ""}">
    ${renderSidebar()}
    <main class="main">
      ${renderTopbar()}
      <div class="content">
        <section id="generatorPage" class="generator-page" aria-label="${PRODUCT}">
          <div class="generator-top">${renderImportPanel()}${renderPreviewPanel()}</div>
          <section class="panel status-panel">
            <div class="status-title"><h2>${localize("处理状态")}</h2><span class="status-dot${statusIsError() ? " error" : ""}"></span></div>
            <div id="statusContent">${renderStatus()}</div>
          </section>
          ${renderExportPanel()}
        </section>
        ${renderSettingsPage()}
      </div>
    </main>
  </div>`;
}

/** Shows one of the two pages, as a click on its navigation item does. */
export function navigate(page: PageName): void {
  showPage(page);
  document.getElementById("generatorPage")?.toggleAttribute("hidden", page !== "generator");
  document.getElementById("settingsPage")?.toggleAttribute("hidden", page !== "settings");
  const title = document.getElementById("pageTitle");
  if (title) title.textContent = page === "generator" ? PRODUCT : localize("设置");
  for (const item of document.querySelectorAll<HTMLElement>(".nav-item[data-page]")) {
    const current = item.dataset.page === page;
    item.classList.toggle("active", current);
    if (current) item.setAttribute("aria-current", "page");
    else item.removeAttribute("aria-current");
  }
}

function toggleSidebar(): void {
  flipSidebar();
  document.querySelector(".shell")?.classList.toggle("sidebar-collapsed", state.sidebarCollapsed);
  const button = document.getElementById("toggleSidebar");
  if (button) {
    const t = toggleTexts();
    button.setAttribute("aria-expanded", t.expanded);
    button.setAttribute("aria-label", t.label);
    button.setAttribute("title", t.title);
  }
}

async function openDownloadLink(platform: string): Promise<void> {
  try {
    await (await hostApi()).openDownload(platform);
  } catch (error) {
    setRuntimeError(localize("无法打开下载链接：{error}", { error: errorText(error) }));
    refreshStatus();
  }
}

export function bindEvents(): void {
  for (const link of document.querySelectorAll<HTMLAnchorElement>(".platform-download")) {
    link.addEventListener("click", (event) => {
      event.preventDefault();
      void openDownloadLink(link.dataset.platform ?? "");
    });
  }
  bindSettingsControls();
  bindImportPanel();
  document.getElementById("toggleSidebar")?.addEventListener("click", toggleSidebar);
  for (const item of document.querySelectorAll<HTMLElement>(".nav-item[data-page]")) {
    item.addEventListener("click", () => navigate(item.dataset.page === "settings" ? "settings" : "generator"));
  }
  bindFileSummary();
  bindExportButtons();
  bindPreviewOpen();
  const apply = document.getElementById("applySettings") as HTMLButtonElement | null;
  if (apply) apply.disabled = state.applying;
}

/** The full render: at start-up and after a language switch only. */
export function renderApp(): void {
  document.documentElement.lang = state.settings.language;
  const title = localize(PRODUCT);
  document.title = title;
  hostApi()
    .then((host) => host.setTitle(title))
    .catch(() => {});
  setMarkup(document.getElementById("app"), renderWindow());
  bindEvents();
  navigate(state.activePage);
  observePreview();
  setBusy(state.busy);
}
