// The settings record as the main window holds it: defaults, copies, the
// lenient loading of the stored record and its storing. Colour maps have no
// prototype, so every device-type text ("__proto__", "constructor" …) is an
// ordinary key.
import { DESCRIPTION_MODES, TYPE_COLORS, normalizeLanguage, type Language } from "./core.ts";

export type ColorMap = Record<string, string>;

export interface CustomTypeEntry {
  name: string;
  color: string;
}

export interface Settings {
  maxU: number;
  perRow: number;
  colors: ColorMap;
  customTypes: CustomTypeEntry[];
  language: Language;
  descriptionMode: string;
  showRackStats: boolean;
}

export const STORAGE_KEY = "rack-settings";
const COLOR = /^#[0-9a-fA-F]{6}$/;
const DECIMAL = /^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$/;

export function colorMap(...sources: Record<string, unknown>[]): ColorMap {
  const map: ColorMap = Object.create(null);
  for (const source of sources) {
    for (const key of Object.keys(source)) map[key] = source[key] as string;
  }
  return map;
}

function own(record: object, key: string): unknown {
  return Object.prototype.hasOwnProperty.call(record, key) ? (record as Record<string, unknown>)[key] : undefined;
}

// Every record this window builds has its seven fields in this order.
export function copySettings(s: Settings): Settings {
  return {
    maxU: s.maxU,
    perRow: s.perRow,
    colors: colorMap(s.colors),
    customTypes: s.customTypes.map((t) => ({ name: t.name, color: t.color })),
    language: s.language,
    descriptionMode: s.descriptionMode,
    showRackStats: s.showRackStats,
  };
}

export function defaultSettings(language: Language = "zh-CN"): Settings {
  return {
    maxU: 42,
    perRow: 5,
    colors: colorMap(TYPE_COLORS),
    customTypes: [],
    language,
    descriptionMode: "inside",
    showRackStats: true,
  };
}

function storedNumber(value: unknown, fallback: number): number {
  let n = NaN;
  if (typeof value === "number") n = value;
  else if (typeof value === "string" && DECIMAL.test(value.trim())) n = Number(value.trim());
  return Number.isNaN(n) || n === 0 ? fallback : n;
}

/** The applied record from the stored text, leniently and without validating it. */
export function settingsFromStored(text: string | null): Settings {
  let stored: unknown = {};
  try {
    stored = JSON.parse(text === null || text === "" ? "{}" : text);
  } catch {
    stored = {};
  }
  const record: object = stored !== null && typeof stored === "object" && !Array.isArray(stored) ? stored : {};
  const customTypes: CustomTypeEntry[] = [];
  const list = own(record, "customTypes");
  if (Array.isArray(list)) {
    for (const item of list) {
      if (item === null || typeof item !== "object" || Array.isArray(item)) continue;
      const name = own(item, "name");
      const color = own(item, "color");
      if (typeof name === "string" && typeof color === "string" && COLOR.test(color)) customTypes.push({ name, color });
    }
  }
  const storedColors = own(record, "colors");
  const colors = colorMap(
    TYPE_COLORS,
    storedColors !== null && typeof storedColors === "object" && !Array.isArray(storedColors) ? (storedColors as Record<string, unknown>) : {},
  );
  for (const t of customTypes) colors[t.name] = t.color;
  const mode = own(record, "descriptionMode");
  return {
    maxU: storedNumber(own(record, "maxU"), 42),
    perRow: storedNumber(own(record, "perRow"), 5),
    colors,
    customTypes,
    language: normalizeLanguage(own(record, "language")),
    descriptionMode: typeof mode === "string" && DESCRIPTION_MODES.includes(mode) ? mode : "inside",
    showRackStats: own(record, "showRackStats") !== false,
  };
}

export function loadStoredSettings(): Settings {
  let text: string | null = null;
  try {
    text = window.localStorage.getItem(STORAGE_KEY);
  } catch {
    text = null;
  }
  return settingsFromStored(text);
}

/** Writes the record; false when local storage refused it (full, unavailable). */
export function storeSettings(settings: Settings): boolean {
  try {
    window.localStorage.setItem(STORAGE_KEY, JSON.stringify(settings));
    return true;
  } catch {
    return false;
  }
}

function sameColors(a: ColorMap, b: ColorMap): boolean {
  const keys = Object.keys(a);
  if (keys.length !== Object.keys(b).length) return false;
  return keys.every((k) => Object.prototype.hasOwnProperty.call(b, k) && a[k] === b[k]);
}

/** Whether two records differ in any field (colours entry by entry, custom types in order). */
export function settingsDiffer(a: Settings, b: Settings): boolean {
  return (
    !Object.is(a.maxU, b.maxU) ||
    !Object.is(a.perRow, b.perRow) ||
    a.language !== b.language ||
    a.descriptionMode !== b.descriptionMode ||
    a.showRackStats !== b.showRackStats ||
    !sameColors(a.colors, b.colors) ||
    a.customTypes.length !== b.customTypes.length ||
    a.customTypes.some((t, i) => t.name !== b.customTypes[i]!.name || t.color !== b.customTypes[i]!.color)
  );
}
