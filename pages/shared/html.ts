// Markup is built only through `html`: every interpolated value is escaped
// unless it is a Markup made by `trusted` (the core's diagram markup, icons)
// or by another `html` template.

const ENTITIES: Record<string, string> = { "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&#39;" };

function textOf(value: unknown): string {
  if (typeof value === "string") return value;
  try {
    return String(value);
  } catch {
    return "";
  }
}

/** Any value as text with & < > " ' replaced by their entities. */
export function escapeHtml(value: unknown): string {
  return textOf(value).replace(/[&<>"']/g, (c) => ENTITIES[c]!);
}

export class Markup {
  constructor(readonly text: string) {}
  toString(): string {
    return this.text;
  }
}

/** Marks text as markup that needs no escaping; for the few trusted sources. */
export function trusted(text: string): Markup {
  return new Markup(text);
}

function piece(value: unknown): string {
  if (value instanceof Markup) return value.text;
  if (Array.isArray(value)) {
    let out = "";
    for (const v of value) out += piece(v);
    return out;
  }
  if (value === null || value === undefined || value === false) return "";
  return escapeHtml(value);
}

export function html(strings: TemplateStringsArray, ...values: unknown[]): Markup {
  let out = strings[0]!;
  for (let i = 0; i < values.length; i++) out += piece(values[i]) + strings[i + 1]!;
  return new Markup(out);
}

/** Replaces an element's content with markup. */
export function setMarkup(element: Element | null, markup: Markup): void {
  if (element) element.innerHTML = markup.text;
}

/** Appends markup after an element's last child. */
export function appendMarkup(element: Element | null, markup: Markup): void {
  element?.insertAdjacentHTML("beforeend", markup.text);
}
