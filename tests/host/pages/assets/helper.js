// Imported by relative path from the main test module.
export const PNG = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 0x0d];
export function hostApi() {
  return window.__QUORVANE_INTERNALS__;
}
