// The status panel, with its fixed order of messages, and the busy rule.
import { html, setMarkup, type Markup } from "../shared/html.ts";
import { icon } from "./icons.ts";
import { localize, setBusyFlag, setStatusText, state } from "./state.ts";

function line(kind: "error" | "success" | "idle", text: string): Markup {
  const glyph = kind === "error" ? "alert" : kind === "success" ? "check" : "info";
  return html`<div class="status-main ${kind}">${icon(glyph, 18)}<strong>${text}</strong></div>`;
}

export function renderStatus(): Markup {
  if (state.issues.length > 0) {
    return html`${line("error", localize("发现 {n} 个问题", { n: state.issues.length }))}
      <ul class="issue-list">${state.issues.map((issue) => html`<li>${issue}</li>`)}</ul>`;
  }
  if (state.settingsError) {
    return html`${line("error", localize("设置未应用"))}<p class="status-detail">${state.settingsError}</p>`;
  }
  if (state.runtimeError) {
    return html`${line("error", state.runtimeError)}<p class="status-detail">${localize("可以检查保存位置后重新生成。")}</p>`;
  }
  if (state.data) {
    const counts = { devices: state.data.devices.length, racks: state.data.racks.length };
    return html`${line("success", state.status)}<p class="status-detail">${localize("已验证 {devices} 台设备，{racks} 个机柜；未发现 U 位冲突。", counts)}</p>`;
  }
  return html`${line("idle", state.status)}<p class="status-detail">${localize("选择设备清单后，这里会显示处理进度和校验结果。")}</p>`;
}

export function statusIsError(): boolean {
  return state.issues.length > 0 || state.settingsError !== "" || state.runtimeError !== "";
}

export function refreshStatus(): void {
  setMarkup(document.getElementById("statusContent"), renderStatus());
  document.querySelector(".status-dot")?.classList.toggle("error", statusIsError());
}

export function setStatus(text: string): void {
  setStatusText(text);
  refreshStatus();
}

function disable(selector: string, flag: boolean): void {
  for (const el of document.querySelectorAll<HTMLButtonElement | HTMLInputElement | HTMLSelectElement>(selector)) el.disabled = flag;
}

/** The exports are off without an inventory or while any issue stands, busy or not. */
export function exportsOff(): boolean {
  return !state.data || state.issues.length > 0;
}

/** Busy disables the language selector, the template button, the statistics switch and the exports; nothing else. */
export function setBusy(flag: boolean): void {
  setBusyFlag(flag);
  disable("#language, #downloadTemplate, #showRackStats", flag);
  disable(".export-button", flag || exportsOff());
}
