// The core's routines for the pages, tests and benchmarks, by the names the
// rest of the application uses. Everything is synchronous once the module has
// loaded (top-level await below), except what reads or builds whole files.
// The Word and PNG renderers are not here: the pages load them on first use,
// and ./all.ts (dist/core) adds them for node, the tests and the benchmarks.
import { call } from './module.js';

export { InputError } from './module.js';
// The loaded module itself, for tests and benchmarks that watch its memory.
export { coreModule } from './module.js';


export type Language = 'zh-CN' | 'zh-TW' | 'en';
export type SheetRole = 'equipment' | 'diagram' | 'details';

export interface CustomType {
  name: unknown;
  color: unknown;
}

export interface DiagramSettings {
  maxU?: unknown;
  perRow?: unknown;
  colors?: Record<string, unknown> | null;
  customTypes?: unknown;
  language?: unknown;
  descriptionMode?: unknown;
  showRackStats?: unknown;
}

export interface DeviceRecord {
  type: string;
  name: string;
  rack: string;
  start: number;
  end: number;
  description: string;
  model: string;
  serial: string;
  sourceRow: number;
}

interface Constants {
  SUPPORTED_LANGUAGES: Language[];
  REQUIRED_COLUMNS: string[];
  OPTIONAL_COLUMNS: string[];
  MAX_DEVICE_ROWS: number;
  TYPE_COLORS: Record<string, string>;
  FALLBACK_PALETTE: string[];
  DESCRIPTION_MODES: string[];
}

const constants = call<Constants>('constants');
export const SUPPORTED_LANGUAGES: readonly Language[] = Object.freeze(constants.SUPPORTED_LANGUAGES);
export const REQUIRED_COLUMNS: readonly string[] = Object.freeze(constants.REQUIRED_COLUMNS);
export const OPTIONAL_COLUMNS: readonly string[] = Object.freeze(constants.OPTIONAL_COLUMNS);
export const MAX_DEVICE_ROWS: number = constants.MAX_DEVICE_ROWS;
export const TYPE_COLORS: Readonly<Record<string, string>> = Object.freeze(constants.TYPE_COLORS);
export const FALLBACK_PALETTE: readonly string[] = Object.freeze(constants.FALLBACK_PALETTE);
export const DESCRIPTION_MODES: readonly string[] = Object.freeze(constants.DESCRIPTION_MODES);

// Any value as a page's String() writes it; never throws.
function textOf(value: unknown): string {
  if (typeof value === 'string') return value;
  try {
    return String(value);
  } catch {
    return '';
  }
}

// Language arguments: only a text can be a tag, so anything else goes as null.
function tagOf(language: unknown): string | null {
  return typeof language === 'string' ? language : null;
}

// An absent record travels as null, which every routine reads as absent.
function recordOf(value: unknown): unknown {
  return value === undefined ? null : value;
}

export function normalizeLanguage(value?: unknown): Language {
  return call<Language>('normalizeLanguage', tagOf(value));
}

export function translate(key: unknown, language?: unknown, params?: Record<string, unknown>): string {
  const own: Record<string, string | number> = {};
  if (params && typeof params === 'object') {
    for (const name of Object.keys(params)) {
      const v = params[name];
      own[name] = typeof v === 'number' ? v : textOf(v);
    }
  }
  return call<string>('translate', textOf(key), tagOf(language), own);
}

export function canonicalHeader(value: unknown): string {
  return call<string>('canonicalHeader', textOf(value));
}

export function displayHeader<T>(value: T, language?: unknown): string | T {
  const known = call<string | null>('displayHeader', textOf(value), tagOf(language), true);
  return known === null ? value : known;
}

export function canonicalType<T>(value: T): string | T {
  const known = call<string | null>('canonicalType', textOf(value), true);
  return known === null ? value : known;
}

export function displayType<T>(value: T, language?: unknown): string | T {
  const known = call<string | null>('displayType', textOf(value), tagOf(language), true);
  return known === null ? value : known;
}

export function sheetName(role: SheetRole, language?: unknown): string {
  return call<string>('sheetName', role, tagOf(language));
}

export function descriptionModeOf(settings?: DiagramSettings | null): unknown {
  return call<unknown>('descriptionModeOf', recordOf(settings));
}

export function showsRackStats(settings?: DiagramSettings | null): boolean {
  return call<boolean>('showsRackStats', recordOf(settings));
}

export function validateSettings(settings: DiagramSettings): string[] {
  return call<string[]>('validateSettings', recordOf(settings));
}

export function colorForType(type: unknown, colors?: Record<string, unknown> | null): string {
  return call<string>('colorForType', textOf(type), recordOf(colors));
}

export function deviceLabelLines(device: Partial<DeviceRecord>, settings?: DiagramSettings | null): string[] {
  return call<string[]>('deviceLabelLines', recordOf(device), recordOf(settings));
}

export function escapeHtml(value: unknown): string {
  return call<string>('escapeHtml', textOf(value));
}

export * from './reader.js';
export * from './render.js';
export * from './excel.js';
