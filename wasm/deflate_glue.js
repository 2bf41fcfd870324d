// Install before the core writes any file: createModule({ ..., qvDeflate: deflateBridge(fflate) }),
// with fflate the `fflate` package's module object (its Deflate class is used); ooxml/deflate_wasm.cpp calls it by handle.

/**
 * The raw-deflate bridge that the WebAssembly core calls as Module.qvDeflate.
 * Each handle owns one streaming fflate.Deflate; the output of a push waits
 * here until the core copies it into its own memory. Failures are returned
 * as -1 (the core's glue also catches), never thrown into the core.
 * @param {{ Deflate: new (opts: { level: number }, ondata?: (chunk: Uint8Array, final: boolean) => void) => { push(chunk: Uint8Array, final?: boolean): void } }} fflate
 */
export function deflateBridge(fflate) {
  const streams = new Map();
  let nextHandle = 1;
  return {
    open(level) {
      while (streams.has(nextHandle)) nextHandle = nextHandle >= 0x7fffffff ? 1 : nextHandle + 1;
      const handle = nextHandle;
      nextHandle = nextHandle >= 0x7fffffff ? 1 : nextHandle + 1;
      const stream = { deflate: null, chunks: [], length: 0, failed: false };
      stream.deflate = new fflate.Deflate({ level }, (data) => {
        if (data.length) {
          stream.chunks.push(data);
          stream.length += data.length;
        }
      });
      streams.set(handle, stream);
      return handle;
    },
    // bytes: a view into the core's memory, used only during this call
    // (fflate copies what it keeps). Returns the bytes waiting to be taken.
    push(handle, bytes, final) {
      const stream = streams.get(handle);
      if (!stream || stream.failed) return -1;
      try {
        stream.deflate.push(bytes, final);
        return stream.length;
      } catch {
        stream.failed = true;
        stream.chunks = [];
        return -1;
      }
    },
    // dest: a view into the core's memory of exactly the waiting length.
    take(handle, dest) {
      const stream = streams.get(handle);
      let at = 0;
      for (const chunk of stream.chunks) {
        dest.set(chunk, at);
        at += chunk.length;
      }
      stream.chunks = [];
      stream.length = 0;
    },
    close(handle) {
      streams.delete(handle);
    },
  };
}
