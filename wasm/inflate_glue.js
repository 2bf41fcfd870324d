// Install before the core reads any workbook: createModule({ ..., qvInflate: inflateBridge(fflate) }),
// with fflate the `fflate` package's module object (its Inflate class is used); ooxml/inflate_wasm.cpp calls it by handle.

/**
 * The raw-inflate bridge that the WebAssembly core calls as Module.qvInflate.
 * Each handle owns one streaming fflate.Inflate; the output of a push waits
 * here until the core pulls it into its own memory in pieces. Failures are
 * returned as -1 (the core's glue also catches), never thrown into the core.
 * @param {{ Inflate: new (ondata?: (chunk: Uint8Array, final: boolean) => void) => { push(chunk: Uint8Array, final?: boolean): void } }} fflate
 */
export function inflateBridge(fflate) {
  const streams = new Map();
  let nextHandle = 1;
  return {
    create() {
      while (streams.has(nextHandle)) nextHandle = nextHandle >= 0x7fffffff ? 1 : nextHandle + 1;
      const handle = nextHandle;
      nextHandle = nextHandle >= 0x7fffffff ? 1 : nextHandle + 1;
      const stream = { inflate: null, chunk: null, offset: 0, failed: false };
      stream.inflate = new fflate.Inflate((data) => {
        // fflate calls this once per push, with a fresh array; the core
        // pushes only once it has pulled everything before.
        if (!data.length) return;
        if (stream.chunk) {
          const rest = stream.chunk.subarray(stream.offset);
          const joined = new Uint8Array(rest.length + data.length);
          joined.set(rest);
          joined.set(data, rest.length);
          data = joined;
        }
        stream.chunk = data;
        stream.offset = 0;
      });
      streams.set(handle, stream);
      return handle;
    },
    // bytes: a view into the core's memory, used only during this call.
    push(handle, bytes, final) {
      const stream = streams.get(handle);
      if (!stream || stream.failed) return -1;
      try {
        stream.inflate.push(bytes, final);
        return 0;
      } catch {
        stream.failed = true;
        stream.chunk = null;
        return -1;
      }
    },
    pull(handle, heap, at, capacity) {
      const stream = streams.get(handle);
      if (!stream || stream.failed) return -1;
      const chunk = stream.chunk;
      if (!chunk) return 0;
      const n = Math.min(capacity, chunk.length - stream.offset);
      heap.set(chunk.subarray(stream.offset, stream.offset + n), at);
      stream.offset += n;
      if (stream.offset === chunk.length) stream.chunk = null;
      return n;
    },
    pending(handle) {
      const stream = streams.get(handle);
      if (!stream || stream.failed) return -1;
      return stream.chunk ? stream.chunk.length - stream.offset : 0;
    },
    // -1 while the deflate stream goes on; after its final block, how many
    // pushed bytes lie beyond it (fflate keeps them unread). The fields are
    // those of the fflate version that package-lock.json pins: its state's
    // final-block flag `f`, its open block's code table `l`, the bit
    // position `p`, and the unread input `p` of the stream.
    unused(handle) {
      const stream = streams.get(handle);
      if (!stream || stream.failed) return -1;
      const st = stream.inflate.s;
      if (!st || !st.f || st.l) return -1;
      const rest = stream.inflate.p ? stream.inflate.p.length : 0;
      return Math.max(0, rest - ((st.p & 7) ? 1 : 0));
    },
    destroy(handle) {
      streams.delete(handle);
    },
  };
}
