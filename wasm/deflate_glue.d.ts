// Types of the core's JavaScript codec bridges (wasm/*.js), for type checking the pages.
export function deflateBridge(fflate: unknown): unknown;
