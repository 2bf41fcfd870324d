// The one module that owns the main window's DOM. It subscribes to the
// state's change signals and redraws, once per turn, what the signalled
// scopes cover: the whole window only at start-up and after a language
// switch, otherwise the partial refresh or single regions, so the page shown,
// the scroll position and unapplied settings inputs survive. It keeps the
// preview's partial redraw and the resize observer that fits it, and holds
// one delegated listener per event type on #app, which hands each event to
// the action named by the control's data-action.
import { fitDiagram, labelsAtInsertion, LABELS } from "../shared/diagram_view.ts";
import { patchMarkup, setMarkup } from "../shared/html.ts";
import { hostApi } from "./host_api.ts";
import { exportDiagram, downloadTemplateFile } from "./actions/exports.ts";
import { navigate, openDownloadLink, toggleSidebar } from "./actions/frame.ts";
import { importFile, removeFile } from "./actions/import.ts";
import {
  addCustomType,
  applySettings,
  changeLanguage,
  changeRackStats,
  editCustomType,
  removeCustomType,
  resetSettings,
  setDescriptionMode,
  setDraftNumber,
  setTypeColor,
} from "./actions/settings.ts";
import { openWindow } from "./actions/windows.ts";
import { diagramMarkup } from "./rules/diagram.ts";
import { exportsOff, statusIsError } from "./rules/messages.ts";
import { changed, flushChanges, localize, state, subscribe, type PageName, type Scope } from "./state.ts";
import { renderFileSummary } from "./views/import_panel.ts";
import { rackCountText, renderPreviewBody } from "./views/preview.ts";
import { renderColorList } from "./views/settings.ts";
import { pageTitle, PRODUCT, renderWindow, toggleTexts } from "./views/shell.ts";
import { renderStatus } from "./views/status.ts";

let observer: ResizeObserver | null = null;

// --- the preview box ---

/**
 * Scales the diagram down into the box, never up; unscaled while the box or
 * the diagram measures nothing. The preview observer calls it on every size
 * the box reports, its first one after each draw included.
 */
function fitPreview(): void {
  const viewport = document.getElementById("previewViewport");
  const stage = document.getElementById("previewStage");
  const content = document.getElementById("previewContent");
  if (viewport && stage && content) fitDiagram({ viewport, stage, content }, "fit");
}

/** Watches the current preview viewport, and nothing while the empty state shows. */
function observePreview(): void {
  if (!observer) return;
  observer.disconnect();
  const viewport = document.getElementById("previewViewport");
  if (viewport) observer.observe(viewport);
}

/**
 * The room the drawn preview body gives a diagram, read before a new one goes
 * in (the page is laid out then, so this costs little): the viewport's, or
 * the whole body's while the empty state shows, or the window's while the
 * box is not displayed; each is never less than the box will have.
 */
function previewSpace(): { width: number; height: number } {
  const box = document.getElementById("previewViewport") ?? document.getElementById("previewBody");
  const width = box?.clientWidth ?? 0;
  const height = box?.clientHeight ?? 0;
  return width > 0 && height > 0 ? { width, height } : { width: innerWidth, height: innerHeight };
}

/** How the diagram about to be drawn lays out its label lines, given the drawn content's state. */
function labelsFor(space: { width: number; height: number }, drawn: string | null): string {
  const markup = currentPreviewMarkup();
  if (labelsAtInsertion(markup, "fit", space.width, space.height) === "skipped") return "skipped";
  return drawn ?? "shown";
}

function currentPreviewMarkup(): string {
  return diagramMarkup(state.data, state.settings);
}

/**
 * Draws the preview box for the current state. Only what differs from the
 * drawn box is replaced: an applied edit usually changes one rack card of
 * thousands, and replacing the whole diagram would tear down every drawn
 * element before the main window answers and lay out every new one after.
 */
function refreshPreviewBody(): void {
  const body = document.getElementById("previewBody");
  const space = previewSpace();
  const drawnContent = body?.querySelector("#previewContent");
  if (!drawnContent) {
    // Nothing drawn to keep: parsed in place, which spares moving every
    // element of a large diagram from a parsed copy into the page.
    setMarkup(body, renderPreviewBody(state));
    document.getElementById("previewContent")?.setAttribute(LABELS, labelsFor(space, null));
    return;
  }
  // Box > viewport > stage > content > rack grid > rack cards.
  patchMarkup(body, renderPreviewBody(state), 5, (parsed) => {
    // The fit's own sizes stay on the kept stage and content until the next fit.
    for (const id of ["previewStage", "previewContent"]) {
      const drawn = body?.querySelector(`#${id}`)?.getAttribute("style");
      const fresh = parsed.querySelector(`#${id}`);
      if (drawn != null && fresh) fresh.setAttribute("style", drawn);
    }
    const fresh = parsed.querySelector("#previewContent");
    if (fresh) fresh.setAttribute(LABELS, labelsFor(space, drawnContent.getAttribute(LABELS)));
  });
}

// --- regions ---

function refreshStatus(): void {
  setMarkup(document.getElementById("statusContent"), renderStatus(state));
  document.querySelector(".status-dot")?.classList.toggle("error", statusIsError(state));
}

function disable(selector: string, flag: boolean): void {
  for (const el of document.querySelectorAll<HTMLButtonElement | HTMLInputElement | HTMLSelectElement>(selector)) el.disabled = flag;
}

/** Busy disables the language selector, the template button, the statistics switch and the exports; nothing else. */
function showBusy(): void {
  disable("#language, #downloadTemplate, #showRackStats", state.busy);
  disable(".export-button", state.busy || exportsOff(state));
}

function fillColorList(): void {
  setMarkup(document.getElementById("colorList"), renderColorList(state));
}

function showSettingsError(): void {
  const el = document.getElementById("settingsError");
  if (el) el.textContent = state.settingsError;
}

function showNotice(): void {
  const notice = document.getElementById("settingsNotice");
  if (notice) notice.textContent = state.notice;
}

/** The draft's fields that no input of their own has changed (after Reset). */
function fillForm(): void {
  const d = state.draftSettings;
  const set = (id: string, value: string) => {
    const el = document.getElementById(id) as HTMLInputElement | HTMLSelectElement | null;
    if (el) el.value = value;
  };
  set("maxU", String(d.maxU));
  set("perRow", String(d.perRow));
  set("descriptionMode", d.descriptionMode);
}

function showApplying(): void {
  const apply = document.getElementById("applySettings") as HTMLButtonElement | null;
  if (apply) apply.disabled = state.applying;
}

function showPage(page: PageName): void {
  document.getElementById("generatorPage")?.toggleAttribute("hidden", page !== "generator");
  document.getElementById("settingsPage")?.toggleAttribute("hidden", page !== "settings");
  const title = document.getElementById("pageTitle");
  if (title) title.textContent = pageTitle(page);
  for (const item of document.querySelectorAll<HTMLElement>(".nav-item[data-page]")) {
    const current = item.dataset.page === page;
    item.classList.toggle("active", current);
    if (current) item.setAttribute("aria-current", "page");
    else item.removeAttribute("aria-current");
  }
}

function showSidebar(): void {
  document.querySelector(".shell")?.classList.toggle("sidebar-collapsed", state.sidebarCollapsed);
  const button = document.getElementById("toggleSidebar");
  if (button) {
    const t = toggleTexts(state);
    button.setAttribute("aria-expanded", t.expanded);
    button.setAttribute("aria-label", t.label);
    button.setAttribute("title", t.title);
  }
}

/** The partial refresh that ends every change of the file, the inventory or the applied settings. */
function refreshView(): void {
  if (!document.getElementById("generatorPage")) return;
  const stats = document.getElementById("showRackStats") as HTMLInputElement | null;
  if (stats) stats.checked = state.settings.showRackStats;
  const summary = document.getElementById("fileSummary");
  setMarkup(summary, renderFileSummary(state));
  summary?.classList.toggle("hidden", !state.file);
  fillColorList();
  showSettingsError();
  refreshPreviewBody();
  // The observer's first report of the new box fits it.
  observePreview();
  const count = document.getElementById("previewCount");
  if (count) count.textContent = rackCountText(state);
  refreshStatus();
  showBusy();
}

// Whether the language selector had the focus when each pending switch began:
// the full render makes a new selector, and keyboard users keep their place on it.
const languageFocus: boolean[] = [];

/** The full render: at start-up and after a language switch only. */
function renderApp(): void {
  // Before the language attribute changes: after it, reading a size lays the
  // whole window out again, the diagram about to be replaced included.
  const space = previewSpace();
  document.documentElement.lang = state.settings.language;
  const title = localize(PRODUCT);
  document.title = title;
  hostApi()
    .then((host) => host.setTitle(title))
    .catch(() => {});
  setMarkup(document.getElementById("app"), renderWindow(state));
  // Before anything measures the new box, so its diagram is laid out once.
  document.getElementById("previewContent")?.setAttribute(LABELS, labelsFor(space, null));
  showApplying();
  showPage(state.activePage);
  observePreview();
  showBusy();
}

// --- one turn's changes ---

const afterRender: (() => void)[] = [];

/** Runs `step` once the render of the changes signalled now is drawn (focus on a control it makes). */
function whenDrawn(step: () => void): void {
  afterRender.push(step);
  // Queued after the change signal's delivery, so that draws first; the steps
  // still run when the action signalled nothing.
  queueMicrotask(runAfterRender);
}

function runAfterRender(): void {
  for (const step of afterRender.splice(0)) step();
}

/** Draws what the scopes of one turn cover; a change signalled while it draws is drawn in a turn of its own. */
function render(scopes: ReadonlySet<Scope>): void {
  const has = (scope: Scope) => scopes.has(scope);
  if (has("app")) {
    renderApp();
    if (languageFocus.shift()) document.getElementById("language")?.focus();
  } else {
    if (has("view")) refreshView();
    else {
      if (has("colors")) fillColorList();
      if (has("settingsError")) showSettingsError();
      if (has("status")) refreshStatus();
      if (has("busy")) showBusy();
    }
    if (has("notice")) showNotice();
    if (has("form")) fillForm();
    if (has("applying")) showApplying();
    if (has("page")) showPage(state.activePage);
    if (has("sidebar")) showSidebar();
  }
  settleFlowFocus();
  runAfterRender();
}

// --- events ---

type Handler = (target: HTMLElement, event: Event) => void;

function openPicker(): void {
  (document.getElementById("fileInput") as HTMLInputElement | null)?.click();
}

function numberOf(input: HTMLInputElement): number {
  const n = Number(input.value);
  return Number.isNaN(n) ? 0 : n;
}

function indexOf(el: Element, attribute: string): number {
  return Number(el.getAttribute(attribute));
}

// The control that started an export or a template download while it had the
// focus: it is disabled while the flow runs, which leaves the focus nowhere,
// so the flow's end gives the focus back to it.
let flowControl: string | null = null;

function noteFlowControl(control: HTMLElement, selector: string): void {
  if (document.activeElement === control) flowControl = selector;
}

/**
 * Once the flow has ended: the focus back on its control, or on the drop zone
 * when that control stays disabled (the file went meanwhile, or the settings
 * were refused). A focus the user moved elsewhere meanwhile stays where it is.
 */
function settleFlowFocus(): void {
  if (!flowControl || state.busy) return;
  const control = document.querySelector<HTMLButtonElement>(flowControl);
  flowControl = null;
  const active = document.activeElement;
  if (active && active !== document.body && active !== control) return;
  (control && !control.disabled ? control : document.getElementById("dropzone"))?.focus();
}

/** After a custom type's row went away: the Remove that took its place, else the one before, else the add button. */
function focusAfterRemoval(index: number): void {
  const removes = document.querySelectorAll<HTMLButtonElement>("#colorList .remove-type");
  const next = removes[index] ?? removes[index - 1] ?? document.getElementById("addType");
  next?.focus();
}

function isActivation(event: Event): boolean {
  const key = (event as KeyboardEvent).key;
  if (key !== "Enter" && key !== " ") return false;
  event.preventDefault();
  return true;
}

function setDragging(zone: HTMLElement, event: Event, flag: boolean): void {
  event.preventDefault();
  zone.classList.toggle("dragging", flag);
}

const HANDLERS: Record<string, Record<string, Handler>> = {
  click: {
    "open-download": (link, event) => {
      event.preventDefault();
      void openDownloadLink(link.dataset.platform ?? "");
    },
    "toggle-sidebar": () => toggleSidebar(),
    navigate: (item) => navigate(item.dataset.page === "settings" ? "settings" : "generator"),
    "new-list": () => openWindow("new-list"),
    "download-template": (button) => {
      noteFlowControl(button, "#downloadTemplate");
      void downloadTemplateFile();
      whenDrawn(settleFlowFocus);
    },
    "drop-file": () => openPicker(),
    "edit-file": () => openWindow("edit-file"),
    "remove-file": (button) => {
      const input = document.getElementById("fileInput") as HTMLInputElement | null;
      if (input) input.value = "";
      // The button goes with the summary; the drop zone, where the next file comes in, takes its focus.
      const focused = document.activeElement === button;
      removeFile();
      if (focused) whenDrawn(() => document.getElementById("dropzone")?.focus());
    },
    "open-preview": () => openWindow("preview"),
    export: (button) => {
      const format = button.dataset.format ?? "";
      noteFlowControl(button, `.export-button[data-format="${CSS.escape(format)}"]`);
      void exportDiagram(format);
      whenDrawn(settleFlowFocus);
    },
    "add-type": () => {
      addCustomType();
      whenDrawn(() => {
        const names = document.querySelectorAll<HTMLInputElement>(".custom-type-name");
        names[names.length - 1]?.focus();
      });
    },
    "remove-type": (button) => {
      const i = indexOf(button, "data-remove-type");
      removeCustomType(i);
      whenDrawn(() => focusAfterRemoval(i));
    },
    "reset-settings": () => resetSettings(),
    "apply-settings": () => void applySettings(),
  },
  keydown: {
    "drop-file": (_zone, event) => {
      if (isActivation(event)) openPicker();
    },
    "open-preview": (_viewport, event) => {
      if (isActivation(event)) openWindow("preview");
    },
  },
  change: {
    "pick-file": (input) => {
      const picker = input as HTMLInputElement;
      const file = picker.files?.[0] ?? null;
      // Taken: the same file picked again is a new change and imports again.
      if (file) picker.value = "";
      void importFile(file);
    },
    "rack-stats": (input) => changeRackStats((input as HTMLInputElement).checked),
    language: (select) => {
      const selector = select as HTMLSelectElement;
      languageFocus.push(document.activeElement === selector);
      selector.disabled = true;
      void changeLanguage(selector.value);
    },
    "description-mode": (select) => setDescriptionMode((select as HTMLSelectElement).value),
  },
  input: {
    "draft-number": (input) => setDraftNumber(input.id === "perRow" ? "perRow" : "maxU", numberOf(input as HTMLInputElement)),
    "type-color": (input) => {
      const type = input.dataset.type;
      if (type !== undefined) setTypeColor(type, (input as HTMLInputElement).value);
    },
    "custom-name": (input) => editCustomType(indexOf(input, "data-custom-index"), "name", (input as HTMLInputElement).value),
    "custom-color": (input) => editCustomType(indexOf(input, "data-custom-index"), "color", (input as HTMLInputElement).value),
  },
  dragenter: { "drop-file": (zone, event) => setDragging(zone, event, true) },
  dragover: { "drop-file": (zone, event) => setDragging(zone, event, true) },
  dragleave: { "drop-file": (zone, event) => setDragging(zone, event, false) },
  drop: {
    "drop-file": (zone, event) => {
      setDragging(zone, event, false);
      void importFile((event as DragEvent).dataTransfer?.files?.[0] ?? null);
    },
  },
};

/**
 * One listener per event type on the root, in the capture phase, so that
 * events that do not bubble (a change dispatched without it) reach it too.
 */
function listen(root: HTMLElement): void {
  for (const [type, handlers] of Object.entries(HANDLERS)) {
    root.addEventListener(
      type,
      (event) => {
        const target = event.target instanceof Element ? event.target.closest<HTMLElement>("[data-action]") : null;
        const handler = target && root.contains(target) ? handlers[target.dataset.action!] : undefined;
        handler?.(target!, event);
      },
      true,
    );
  }
}

/** A file dropped anywhere but on the drop zone is neither imported nor opened by the web view. */
function guardDocumentDrops(): void {
  document.addEventListener("dragover", (event) => {
    event.preventDefault();
    const zone = document.getElementById("dropzone");
    if (event.dataTransfer && !(zone && event.target instanceof Node && zone.contains(event.target))) event.dataTransfer.dropEffect = "none";
  });
  document.addEventListener("drop", (event) => event.preventDefault());
}

/** Start-up: the observer, the listeners and the first full render, drawn at once. */
export function startWindow(): void {
  observer = new ResizeObserver(() => fitPreview());
  guardDocumentDrops();
  const root = document.getElementById("app");
  if (root) listen(root);
  subscribe(render);
  changed("app");
  flushChanges();
}
