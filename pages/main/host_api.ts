// The host's API (commands, events, windows, title, save dialog) loads on
// first use, so it never delays the first render.
export function hostApi(): Promise<typeof import("../host/host.ts")> {
  return import("../host/host.ts");
}
