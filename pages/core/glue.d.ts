// The ES-module glue that emscripten writes beside the WebAssembly core.
declare module 'quorvane-core-glue' {
  export interface CoreModule {
    HEAPU8: Uint8Array;
    HEAPU16: Uint16Array;
    HEAPU32: Uint32Array;
    HEAP32: Int32Array;
    _malloc(size: number): number;
    _free(ptr: number): void;
    _qv_call(request: number, requestLength: number, bytes: number, bytesLength: number): number;
    _qv_release(): void;
    [key: string]: unknown;
  }
  const createModule: (options: Record<string, unknown>) => Promise<CoreModule>;
  export default createModule;
}
