// The settings page's actions (draft edits, colour list, custom types, Apply
// and Reset), the language switch and the statistics switch, which act at once.
import { InputError, importInventory, normalizeLanguage, validateSettings } from "../core.ts";
import { errorText } from "../../shared/error_text.ts";
import { failureIssues, heldFileIssues } from "../rules/files.ts";
import { copySettings, defaultSettings, settingsDiffer, storeSettings, type Settings } from "../settings_store.ts";
import {
  changed,
  commitSettings,
  editDraft,
  holdInventory,
  localize,
  replaceDraft,
  setApplying,
  setIssues,
  setNotice,
  setRuntimeError,
  setSettingsError,
  setStatusText,
  state,
  switchLanguage,
  switchRackStats,
} from "../state.ts";
import { broadcastLanguage, currentDiagramMarkup } from "./windows.ts";

const JOIN = "\uff1b";
export const NEW_TYPE_COLOR = "#6C86BF";

/** Writes the applied record; a refused write is ignored and reported as false. */
export function saveSettings(): boolean {
  return storeSettings(state.settings);
}

/** Runs on every input event of the draft (colour drags, keystrokes): the status is drawn again only when it changes. */
export function markSettingsDirty(): void {
  const before = { status: state.status, error: state.settingsError };
  setSettingsError("");
  changed("settingsError");
  setStatusText(localize(state.data ? "设置已修改，点击应用更新预览图" : "设置已修改，点击应用保存"));
  setNotice(localize("有未应用的修改"));
  changed("notice");
  if (state.status !== before.status || state.settingsError !== before.error) changed("status");
}

/** One of the draft's two numbers, as its field reads (0 for no number). */
export function setDraftNumber(field: "maxU" | "perRow", n: number): void {
  editDraft((d) => {
    d[field] = n;
  });
  markSettingsDirty();
}

export function setDescriptionMode(mode: string): void {
  editDraft((d) => {
    d.descriptionMode = mode;
  });
  markSettingsDirty();
}

/** The colour of a built-in or inventory type. */
export function setTypeColor(type: string, color: string): void {
  editDraft((d) => {
    d.colors[type] = color;
  });
  markSettingsDirty();
}

/** The name or the colour of the custom type at `index`. */
export function editCustomType(index: number, field: "name" | "color", value: string): void {
  editDraft((d) => {
    if (d.customTypes[index]) d.customTypes[index][field] = value;
  });
  markSettingsDirty();
}

export function addCustomType(): void {
  editDraft((d) => {
    d.customTypes.push({ name: "", color: NEW_TYPE_COLOR });
  });
  changed("colors");
  markSettingsDirty();
}

export function removeCustomType(index: number): void {
  editDraft((d) => {
    d.customTypes.splice(index, 1);
  });
  changed("colors");
  markSettingsDirty();
}

/** The candidate record of an Apply: custom types trimmed, their colours under their trimmed names. */
function candidateOf(draft: Settings, applied: Settings): Settings {
  const candidate = copySettings(draft);
  for (const t of applied.customTypes) delete candidate.colors[t.name];
  for (const t of candidate.customTypes) candidate.colors[t.name.trim()] = t.color;
  candidate.customTypes = candidate.customTypes.map((t) => ({ name: t.name.trim(), color: t.color }));
  return candidate;
}

function showSettingsError(text: string): void {
  setSettingsError(text);
  changed("settingsError");
  changed("status");
}

/**
 * Reads the held workbook under the candidate. A refusal is shown in the
 * language applied when it is shown: when the language was switched while the
 * workbook was read, it is read again in the new one for its messages.
 */
async function rereadInLanguageNow(buffer: Uint8Array, candidate: Settings, generation: number) {
  for (;;) {
    const language = state.settings.language;
    try {
      return await importInventory(buffer, { ...candidate, language });
    } catch (error) {
      if (!(error instanceof InputError) || generation !== state.fileGeneration || state.settings.language === language) throw error;
    }
  }
}

/**
 * Apply: validates the draft and re-reads the held workbook under it before
 * anything changes. A switch of language or statistics made while it waits is
 * kept, a draft edit made meanwhile stays a draft, and a result whose file was
 * replaced or removed meanwhile is dropped.
 */
export async function applySettings(): Promise<void> {
  if (state.applying) return;
  const problems = validateSettings(state.draftSettings);
  if (problems.length > 0) {
    showSettingsError(problems.join(JOIN));
    return;
  }
  const candidate = candidateOf(state.draftSettings, state.settings);
  const generation = state.fileGeneration;
  const revision = state.draftRevision;
  const statsBefore = state.settings.showRackStats;
  const buffer = state.buffer;
  setApplying(true);
  changed("applying");
  try {
    const data = buffer ? await rereadInLanguageNow(buffer, candidate, generation) : null;
    if (generation !== state.fileGeneration) return;
    candidate.language = state.settings.language;
    if (state.settings.showRackStats !== statsBefore) candidate.showRackStats = state.settings.showRackStats;
    const keepDraft = state.draftRevision !== revision;
    commitSettings(candidate, data, keepDraft);
    const status = localize(data ? "设置已应用，预览图已更新" : "设置已应用，等待导入设备清单");
    setStatusText(status);
    const saved = saveSettings();
    changed("view");
    setNotice(keepDraft ? localize("有未应用的修改") : saved ? localize("设置已应用并保存") : status);
    changed("notice");
  } catch (error) {
    if (generation !== state.fileGeneration) return;
    setStatusText(localize("设置未应用，请检查错误信息"));
    showSettingsError(error instanceof InputError ? error.issues.join(JOIN) : localize("应用设置失败：{error}", { error: errorText(error) }));
  } finally {
    setApplying(false);
    changed("applying");
  }
}

/** Reset: the draft becomes the defaults, waiting for Apply like any edit. */
export function resetSettings(): void {
  replaceDraft(defaultSettings(state.settings.language));
  setSettingsError("");
  setNotice(localize("有未应用的修改"));
  setStatusText(localize(state.data ? "已恢复默认值，点击应用更新预览图" : "已恢复默认值，点击应用保存"));
  changed("form");
  changed("colors");
  changed("settingsError");
  changed("notice");
  changed("status");
}

/** The language switch: applied, stored and broadcast at once; the held workbook is read again for its messages. */
export async function changeLanguage(tag: string): Promise<void> {
  const language = normalizeLanguage(tag);
  switchLanguage(language);
  saveSettings();
  setRuntimeError("");
  setSettingsError("");
  setStatusText(localize(state.data ? "导入成功，可以生成机柜图" : "等待导入设备清单"));
  if (state.buffer) {
    const generation = state.fileGeneration;
    try {
      const data = await importInventory(state.buffer, state.settings);
      if (generation === state.fileGeneration) {
        holdInventory(data);
        setIssues([]);
      }
    } catch (error) {
      if (generation === state.fileGeneration) setIssues(failureIssues(error));
    }
  } else {
    // A file refused or unread: its message again, in the new language.
    const issues = heldFileIssues(state);
    if (issues) setIssues(issues);
  }
  // The full render draws every text again, the notice among them.
  setNotice(settingsDiffer(state.draftSettings, state.settings) ? localize("有未应用的修改") : "");
  changed("app");
  await broadcastLanguage(language, currentDiagramMarkup());
}

export function changeRackStats(flag: boolean): void {
  switchRackStats(flag);
  saveSettings();
  changed("view");
}
