// Loads the WebAssembly core once and calls its routines. Requests cross as
// JSON in UTF-16 (so lone surrogates survive); results are read straight from
// a view of the module's memory, which may move when it grows: texts decoded
// in place, bytes copied once into the page's own array.
import createModule, { type CoreModule } from 'quorvane-core-glue';

// The message of an InputError that came without issues.
const NO_ISSUES = '导入文件有误';

export class InputError extends Error {
  readonly issues: string[];
  constructor(issues: string[]) {
    super(issues.length > 0 ? issues[0] : NO_ISSUES);
    this.name = 'InputError';
    this.issues = issues;
  }
}

const WASM_FILE = 'quorvane_core.wasm';

// Under node the module's bytes are read from the file (the glue's fetch
// takes no file path). A page leaves the loading to the glue, which compiles
// while the bytes arrive (instantiateStreaming, with a fallback to a whole
// buffer) instead of first copying them out of the response.
async function moduleOptions(): Promise<Record<string, unknown>> {
  const url = new URL(WASM_FILE, import.meta.url);
  const isNode = typeof process !== 'undefined' && !!process.versions?.node && url.protocol === 'file:';
  if (!isNode) return {};
  const fs = await import('node:fs/promises');
  return { wasmBinary: new Uint8Array(await fs.readFile(url)) };
}

// Every module that imports this one waits for the core to load.
// The module inflates and deflates on its own (zlib is compiled into it).
const core: CoreModule = await createModule(await moduleOptions());

export function coreModule(): CoreModule {
  return core;
}

// JSON.stringify refuses BigInt; a page's own String() of it is the intent.
function replacer(_key: string, value: unknown): unknown {
  return typeof value === 'bigint' ? String(value) : value;
}

// Records may share objects (a rack's devices are the inventory's devices),
// so cycles are cut only when plain serialisation has refused them. A
// replacer costs a call for every value (a 10,000-row table has 90,000), and
// only a BigInt or a cycle makes JSON.stringify throw: so it is tried bare
// first, and the two forms give the same text whenever the bare one succeeds.
function encodeRequest(parts: unknown[]): string {
  try {
    return JSON.stringify(parts);
  } catch {
    // A BigInt or a cycle: the forms below deal with them.
  }
  try {
    return JSON.stringify(parts, replacer);
  } catch {
    const seen = new WeakSet<object>();
    return JSON.stringify(parts, (key, value) => {
      const v = replacer(key, value);
      if (v !== null && typeof v === 'object') {
        if (seen.has(v)) return null;
        seen.add(v);
      }
      return v;
    });
  }
}

const utf16 = new TextDecoder('utf-16le');
// node's TextDecoder is slow on long UTF-16 text; its Buffer is not.
type NodeBufferView = { toString(e: string): string; write(s: string, e: string): number };
const NodeBuffer = (globalThis as { Buffer?: { from(b: ArrayBuffer, o: number, l: number): NodeBufferView } }).Buffer;

// A request's code units into the module's memory, as they are.
function encodeUtf16(text: string, ptr: number): void {
  if (NodeBuffer) {
    NodeBuffer.from(core.HEAPU8.buffer as ArrayBuffer, ptr, text.length * 2).write(text, 'utf16le');
    return;
  }
  const h16 = core.HEAPU16;
  const base = ptr >>> 1;
  for (let i = 0; i < text.length; i++) h16[base + i] = text.charCodeAt(i);
}

// `exact`: the code units may hold a surrogate without its pair, which
// TextDecoder would replace (node's Buffer keeps every unit).
export function decodeUtf16(ptr: number, length: number, exact = false): string {
  if (NodeBuffer) return NodeBuffer.from(core.HEAPU8.buffer as ArrayBuffer, ptr, length * 2).toString('utf16le');
  if (!exact) return utf16.decode(core.HEAPU8.subarray(ptr, ptr + length * 2));
  const units = core.HEAPU16.subarray(ptr >>> 1, (ptr >>> 1) + length);
  let out = '';
  for (let i = 0; i < length; i += 8192) out += String.fromCharCode.apply(null, units.subarray(i, i + 8192) as unknown as number[]);
  return out;
}

const ascii = new TextDecoder('utf-8');
// Bytes that are all ASCII (every decoder reads them alike): a one-byte string.
export function decodeAscii(ptr: number, length: number): string {
  if (length === 0) return '';
  if (NodeBuffer) return NodeBuffer.from(core.HEAPU8.buffer as ArrayBuffer, ptr, length).toString('latin1');
  return ascii.decode(core.HEAPU8.subarray(ptr, ptr + length));
}

// A workbook's bytes as the core takes them.
export function bytesOf(bytes: unknown): Uint8Array {
  if (bytes instanceof Uint8Array) return bytes;
  if (bytes instanceof ArrayBuffer) return new Uint8Array(bytes);
  if (ArrayBuffer.isView(bytes)) return new Uint8Array(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  // Anything else is no workbook: the core answers with its cannot-read message.
  return new Uint8Array(0);
}

const RESERVE_FROM = 1 << 20;
const RESERVE_BASE = 16 << 20;

export interface CallResult {
  value: unknown;
  bytes?: Uint8Array;
  // What `readOutput` made of the byte output, where it lay in the module's memory.
  output?: unknown;
}

const CANNOT_READ = '无法读取 Excel 文件。请确认文件是有效的 .xlsx 格式，且未损坏或加密。';

// The module's memory could not hold a call's input. A workbook that does
// not fit is one the core cannot read: the reader's own message, in the
// language of the call (its settings or its language tag); anything else
// is an ordinary failure.
function noMemory(args: unknown[], bytes: Uint8Array | undefined): Error {
  if (!bytes) return new Error('out of memory');
  const first = args[0];
  const language =
    typeof first === 'string' ? first : first !== null && typeof first === 'object' ? (first as { language?: unknown }).language : null;
  try {
    return new InputError([call<string>('translate', CANNOT_READ, typeof language === 'string' ? language : null)]);
  } catch {
    return new InputError([CANNOT_READ]);
  }
}

// Large records (a whole workbook's inventory) are read by `readOutput`
// straight from the byte output, before the module lets it go, instead of
// being copied out.
export function callCore(
  name: string,
  args: unknown[],
  bytes?: Uint8Array,
  readOutput?: (ptr: number, length: number) => unknown,
): CallResult {
  const request = encodeRequest([name, ...args]);
  const length = request.length;
  // malloc gives 0 when the memory cannot grow; writing there would wreck the module.
  const requestPtr = core._malloc(length * 2 + 2);
  if (!requestPtr) throw noMemory(args, bytes);
  let bytesPtr = 0;
  // The call takes the input bytes over: the module frees them.
  let handedOver = false;
  try {
    encodeUtf16(request, requestPtr);
    if (bytes) {
      // Reading a workbook needs a few times its size at once (its bytes, its
      // texts, the model, the result). Asking for that first grows the memory
      // in one step rather than many; later imports find it free again.
      // Only while the memory is smaller than that: once grown, what earlier
      // calls freed is reused, and a reserve would only fragment it.
      const want = bytes.length * 4 + RESERVE_BASE;
      if (bytes.length >= RESERVE_FROM && core.HEAPU8.length < want + RESERVE_BASE) core._free(core._malloc(want));
      bytesPtr = core._malloc(bytes.length || 1);
      if (!bytesPtr) throw noMemory(args, bytes);
      core.HEAPU8.set(bytes, bytesPtr);
    }
    handedOver = true;
    const resultPtr = core._qv_call(requestPtr, length, bytesPtr, bytes ? bytes.length : 0) >>> 0;
    const h32 = core.HEAPU32;
    const r = resultPtr >>> 2;
    const status = h32[r];
    const textPtr = h32[r + 1];
    const textLength = h32[r + 2];
    const outPtr = h32[r + 3];
    const outLength = h32[r + 4];
    const text = decodeUtf16(textPtr, textLength);
    if (status === 1) throw new InputError(JSON.parse(text) as string[]);
    if (status !== 0 && status !== 3) throw new Error(text);
    // 3: a text value given as its code units, not as JSON.
    const result: CallResult = { value: status === 3 ? text : JSON.parse(text) };
    if (readOutput) result.output = readOutput(outPtr, outLength);
    else if (outLength > 0 || outPtr !== 0) result.bytes = core.HEAPU8.slice(outPtr, outPtr + outLength);
    return result;
  } finally {
    core._free(requestPtr);
    if (bytesPtr && !handedOver) core._free(bytesPtr);
    // Everything is read (texts decoded, bytes copied): the module's copy goes.
    core._qv_release();
  }
}

export function call<T>(name: string, ...args: unknown[]): T {
  return callCore(name, args).value as T;
}
