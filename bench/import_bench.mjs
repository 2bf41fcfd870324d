// Import of 10,000-device inventory workbooks through dist/core, against
// ExcelJS loading the same bytes in the same run, with the floors under both:
// fflate unzipping the file and node's zlib inflating its entries.
//   plain: short texts, about 0.5 MiB;
//   worst: every row with long distinct texts, about 20 MiB (the largest
//          file a user may import), which barely compresses;
//   ascii: the same shape with texts of random ASCII (base64), also about
//          20 MiB: 27 MB of shared strings, twice the code units per byte.
// Every reader runs in child processes of its own, so that a first import is
// one in a fresh process and each peak memory is that reader's own; later
// imports are the median of the ones after the first in one process. Also
// prints a sheet with 100,000 merged ranges and the refusal of hostile files.
// Run after scripts/build-pages.mjs:
//   node bench/import_bench.mjs [--core DIR] [--before DIR] [--runs N] [--fresh N] [--warm N] [--only NAME,…] [--hostile]
// --before names a second build of dist/core (an older one) to measure in the
// same run, for a before/after table; --only picks workbooks by name.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import zlib from 'node:zlib';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '..');
const cacheDir = path.join(os.tmpdir(), 'quorvane-bench');
const DEVICES = 10_000;
const args = process.argv.slice(2);
const option = (name, fallback) => {
  const i = args.indexOf(name);
  return i >= 0 ? args[i + 1] : fallback;
};
const RUNS = Number(option('--runs', '10'));
const FRESH = Number(option('--fresh', '7'));
const WARM = Number(option('--warm', '3'));
const coreDir = path.resolve(option('--core', path.join(root, 'dist/core')));
const beforeDir = option('--before', null);
const only = option('--only', null)?.split(',');

// Deterministic pseudo-random texts: CJK characters from a wide range, so
// that the shared strings stay distinct and the file stays large.
function random(seed) {
  let s = seed >>> 0;
  return () => ((s = (Math.imul(s ^ (s >>> 15), 0x2c1b3c6d) + 0x9e3779b9) >>> 0) / 2 ** 32);
}
function text(rnd, length) {
  let out = '';
  for (let i = 0; i < length; i++) out += String.fromCharCode(0x4e00 + Math.floor(rnd() * 20000));
  return out;
}
const BASE64 = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';
function ascii(rnd, length) {
  let out = '';
  for (let i = 0; i < length; i++) out += BASE64[Math.floor(rnd() * 64)];
  return out;
}

const HEADER = ['设备类型', '设备名称', '机柜名称', '开始U位', '结束U位', '型号', '序列号', '设备说明', '备注'];

async function makeWorkbook(file, kind) {
  const { default: ExcelJS } = await import('exceljs');
  const wb = new ExcelJS.Workbook();
  const ws = wb.addWorksheet('设备列表');
  ws.addRow(HEADER);
  const rnd = random(20240102);
  for (let i = 0; i < DEVICES; i++) {
    const rack = `机柜-${Math.floor(i / 40)}`;
    const u = (i % 40) + 1;
    if (kind === 'ascii') {
      ws.addRow([i % 3 ? '服务器' : '网络设备', `设备-${i}-${ascii(rnd, 6)}`, rack, u, u, `型号-${ascii(rnd, 8)}`,
        `SN${1e9 + i}`, ascii(rnd, 2000), ascii(rnd, 650)]);
    } else if (kind === 'worst') {
      ws.addRow([i % 3 ? '服务器' : '网络设备', `设备-${i}-${text(rnd, 6)}`, rack, u, u, `型号-${text(rnd, 8)}`,
        `SN${1e9 + i}`, text(rnd, 480), text(rnd, 480)]);
    } else {
      ws.addRow([['服务器', '网络设备', '存储设备', 'UPS'][i % 4], `设备-${i}`, rack, u, u, `PowerEdge R${700 + (i % 50)}`,
        `SN${1e9 + i}`, '生产环境', i % 7 ? '' : '需巡检']);
    }
  }
  fs.writeFileSync(file, new Uint8Array(await wb.xlsx.writeBuffer()));
}

async function makeMergeWorkbook(file) {
  const { oneSheetPackage, worksheetXml } = await import('../tests/fixtures/zip.mjs');
  const header = ['设备类型', '设备名称', '机柜名称', '开始U位', '结束U位']
    .map((h, i) => `<c r="${'ABCDE'[i]}1" t="inlineStr"><is><t>${h}</t></is></c>`).join('');
  let rows = `<row r="1">${header}</row>`;
  let merges = '';
  for (let r = 2; r <= 10001; r++) rows += `<row r="${r}"><c r="A${r}" t="inlineStr"><is><t>服务器</t></is></c><c r="B${r}" t="inlineStr"><is><t>d${r}</t></is></c><c r="C${r}" t="inlineStr"><is><t>R${r}</t></is></c><c r="D${r}"><v>1</v></c><c r="E${r}"><v>1</v></c></row>`;
  // Ten two-cell ranges beside every device row.
  for (let m = 0; m < 100_000; m++) {
    const r = 2 + Math.floor(m / 10);
    const c = 6 + 3 * (m % 10);
    merges += `<mergeCell ref="${colName(c)}${r}:${colName(c + 1)}${r}"/>`;
  }
  fs.writeFileSync(file, oneSheetPackage('设备列表', { data: worksheetXml(`<sheetData>${rows}</sheetData><mergeCells>${merges}</mergeCells>`) }));
}
function colName(n) {
  let s = '';
  for (; n > 0; n = Math.floor((n - 1) / 26)) s = String.fromCharCode(65 + ((n - 1) % 26)) + s;
  return s;
}

// The deflated entries of a package, straight from its central directory.
function entries(zip) {
  const view = new DataView(zip.buffer, zip.byteOffset, zip.byteLength);
  let end = zip.length - 22;
  while (end >= 0 && view.getUint32(end, true) !== 0x06054b50) end--;
  const out = [];
  let at = view.getUint32(end + 16, true);
  for (let i = view.getUint16(end + 10, true); i > 0; i--) {
    const method = view.getUint16(at + 10, true);
    const compressed = view.getUint32(at + 20, true);
    const local = view.getUint32(at + 42, true);
    const start = local + 30 + view.getUint16(local + 26, true) + view.getUint16(local + 28, true);
    if (method === 8) out.push(zip.subarray(start, start + compressed));
    at += 46 + view.getUint16(at + 28, true) + view.getUint16(at + 30, true) + view.getUint16(at + 32, true);
  }
  return out;
}

// ---- child processes --------------------------------------------------------

// The core's linear memory: how often it grew, and its size.
const memory = { module: null, grows: 0 };
function watchWasmMemory() {
  const instantiate = WebAssembly.instantiate;
  WebAssembly.instantiate = async (...a) => {
    const r = await instantiate(...a);
    for (const v of Object.values((r.instance ?? r).exports)) if (v instanceof WebAssembly.Memory) memory.module = v;
    return r;
  };
  const grow = WebAssembly.Memory.prototype.grow;
  WebAssembly.Memory.prototype.grow = function (...a) {
    memory.grows++;
    return grow.apply(this, a);
  };
}

// The process's own peak: on Linux the high-water mark of its resident set,
// which starts afresh at exec.
function peakRss() {
  try {
    const m = /VmHWM:\s*(\d+) kB/.exec(fs.readFileSync('/proc/self/status', 'utf8'));
    if (m) return Number(m[1]) * 1024;
  } catch {}
  return process.resourceUsage().maxRSS * 1024;
}

async function child(kind, file, runs, dir) {
  const bytes = new Uint8Array(fs.readFileSync(file));
  const settings = { maxU: 42, perRow: 5, language: 'zh-CN' };
  const times = [];
  const peaks = [];
  const linear = [];
  let result = '';
  let load = 0;
  if (kind === 'core' || kind === 'editor') {
    watchWasmMemory();
    const t0 = performance.now();
    const core = await import(path.join(dir, 'index.js'));
    load = performance.now() - t0;
    const rssBefore = process.memoryUsage().rss;
    const linearBefore = memory.module ? memory.module.buffer.byteLength : 0;
    const growsBefore = memory.grows;
    const grows = [];
    for (let i = 0; i < runs; i++) {
      const t = performance.now();
      try {
        if (kind === 'editor') {
          const table = await core.readEditorTable(bytes, settings.language);
          result = `${table.rows.length} rows of ${table.headers.length} columns`;
        } else {
          const data = await core.importInventory(bytes, settings);
          result = `${data.devices.length} devices, ${data.racks.length} racks`;
        }
      } catch (e) {
        result = e.issues ? e.issues[0] : String(e);
      }
      times.push(performance.now() - t);
      peaks.push(peakRss());
      linear.push(memory.module ? memory.module.buffer.byteLength : 0);
      grows.push(memory.grows - growsBefore);
    }
    return { times, result, rssBefore, peaks, load, linearBefore, linear, grows };
  }
  const t0 = performance.now();
  if (kind === 'fflate') {
    const fflate = await import('fflate');
    load = performance.now() - t0;
    const rssBefore = process.memoryUsage().rss;
    for (let i = 0; i < runs; i++) {
      const t = performance.now();
      result = `${Object.keys(fflate.unzipSync(bytes)).length} parts`;
      times.push(performance.now() - t);
      peaks.push(peakRss());
    }
    return { times, result, rssBefore, peaks, load };
  }
  const { default: ExcelJS } = await import('exceljs');
  load = performance.now() - t0;
  const rssBefore = process.memoryUsage().rss;
  for (let i = 0; i < runs; i++) {
    const t = performance.now();
    const wb = new ExcelJS.Workbook();
    await wb.xlsx.load(bytes);
    // A reader a page would write walks every cell it imports.
    let cells = 0;
    wb.getWorksheet('设备列表').eachRow((row) => row.eachCell(() => cells++));
    result = `${wb.getWorksheet('设备列表').rowCount} rows, ${cells} cells`;
    times.push(performance.now() - t);
    peaks.push(peakRss());
  }
  return { times, result, rssBefore, peaks, load };
}

if (args[0] === '--child') {
  const r = await child(args[1], args[2], Number(args[3]), args[4]);
  process.stdout.write(JSON.stringify(r));
  process.exit(0);
}

function run(kind, file, runs = RUNS, dir = coreDir) {
  const out = execFileSync(process.execPath, ['--max-old-space-size=8192', fileURLToPath(import.meta.url), '--child', kind, file, String(runs), dir], {
    maxBuffer: 1 << 22,
  });
  return JSON.parse(out.toString());
}

const mib = (n) => `${(n / 2 ** 20).toFixed(1)} MiB`;
const ms = (t) => `${t.toFixed(0)} ms`;
const median = (a) => [...a].sort((x, y) => x - y)[Math.floor(a.length / 2)];

// A first import in fresh processes (the median over FRESH of them), and the
// later imports (the median over WARM processes of each one's median after
// its first). The processes of the readers take turns, so that the machine's
// speed, which drifts over a run by a fifth and more on a shared machine,
// weighs on each reader alike.
function measureAll(readers, file) {
  const fresh = readers.map(() => []);
  const warm = readers.map(() => []);
  for (let i = 0; i < FRESH; i++) readers.forEach(([kind, dir], k) => fresh[k].push(run(kind, file, 1, dir)));
  for (let i = 0; i < WARM; i++)
    readers.forEach(([kind, dir], k) => kind !== 'fflate' && warm[k].push(run(kind, file, RUNS, dir)));
  return readers.map(([kind], k) => {
    if (kind === 'fflate') return { first: median(fresh[k].map((r) => r.times[0])) };
    const last = warm[k][warm[k].length - 1];
    return {
      first: median(fresh[k].map((r) => r.times[0])),
      load: median(fresh[k].map((r) => r.load)),
      later: median(warm[k].map((w) => median(w.times.slice(1)))),
      peakOne: median(fresh[k].map((r) => r.peaks[0] - r.rssBefore)),
      peakAll: last.peaks[last.peaks.length - 1] - last.rssBefore,
      warm: last,
      result: last.result,
    };
  });
}

function floors(file) {
  const bytes = new Uint8Array(fs.readFileSync(file));
  const parts = entries(bytes);
  const time = (f) => {
    const t = [];
    for (let i = 0; i < RUNS; i++) {
      const t0 = performance.now();
      f();
      t.push(performance.now() - t0);
    }
    return median(t);
  };
  return import('fflate').then((fflate) => ({
    unzip: time(() => fflate.unzipSync(bytes)),
    zlib: time(() => parts.forEach((d) => zlib.inflateRawSync(d))),
    zlibLargest: time(() => zlib.inflateRawSync(parts.reduce((a, b) => (b.length > a.length ? b : a)))),
  }));
}

fs.mkdirSync(cacheDir, { recursive: true });
// --hostile: only the hostile files.
if (!args.includes('--hostile')) {
  const books = [
    { name: 'plain', file: path.join(cacheDir, `inventory-plain-${DEVICES}.xlsx`), long: false, goal: 5 },
    { name: 'worst', file: path.join(cacheDir, `inventory-${DEVICES}.xlsx`), long: true, goal: 2.5 },
    { name: 'ascii', file: path.join(cacheDir, `inventory-ascii-${DEVICES}.xlsx`), long: true, goal: 2.5 },
  ].filter((b) => !only || only.includes(b.name));
  console.log(`import bench: first imports the median of ${FRESH} fresh processes, later ones of ${WARM} processes of ${RUNS} imports, node ${process.version}`);
  console.log(`dist/core: ${coreDir}${beforeDir ? `; before: ${path.resolve(beforeDir)}` : ''}`);
  for (const book of books) {
    if (!fs.existsSync(book.file)) {
      console.log(`making ${book.file} with ExcelJS …`);
      await makeWorkbook(book.file, book.name);
    }
    const size = fs.statSync(book.file).size;
    const f = await floors(book.file);
    // fflate's floor also as a first call in fresh processes, as our first
    // import is.
    const readers = [['core', coreDir], ['exceljs', coreDir], ['fflate', coreDir]];
    if (beforeDir) readers.push(['core', path.resolve(beforeDir)]);
    const [ours, theirs, unzip, before = null] = measureAll(readers, book.file);
    f.unzipFirst = unzip.first;
    const x = (a, b) => `${(a / b).toFixed(2)}×`;
    console.log(`\n${book.name}: ${DEVICES} devices, ${mib(size)} (${size} bytes)`);
    console.log(`  floors: fflate unzipSync ${ms(f.unzip)} (first in a fresh process ${ms(f.unzipFirst)}); node zlib inflating every entry ${ms(f.zlib)} (the largest alone ${ms(f.zlibLargest)})`);
    const row = (label, r) =>
      console.log(`  ${label.padEnd(9)} first import ${ms(r.first).padStart(8)} (load ${ms(r.load)}), later ${ms(r.later).padStart(8)}; ` +
        `peak ${mib(r.peakOne)} (${(r.peakOne / size).toFixed(1)}× the file), after ${RUNS} ${mib(r.peakAll)} → ${r.result}`);
    row('dist/core', ours);
    if (before) row('before', before);
    row('ExcelJS', theirs);
    const grows = ours.warm.grows;
    console.log(`  dist/core module memory: ${mib(ours.warm.linearBefore)} loaded, ${mib(ours.warm.linear[0])} after the first import ` +
      `(grown ${grows[0]}×), ${mib(ours.warm.linear[ours.warm.linear.length - 1])} after ${RUNS} (grown ${grows[grows.length - 1]}× in all)`);
    console.log(`  ratio to ExcelJS: first ${x(theirs.first, ours.first)}, later ${x(theirs.later, ours.later)} faster (goal ≥ ${book.goal}×)`);
    if (book.long) {
      console.log(`  ratio to fflate's unzip: first ${x(ours.first, f.unzipFirst)} (fflate's first), later ${x(ours.later, f.unzip)} (goal ≤ 1.5×); ` +
        `peak ${(ours.peakOne / size).toFixed(1)}× the file (goal < 10×)`);
    }
    if (before) console.log(`  against before: first ${x(before.first, ours.first)}, later ${x(before.later, ours.later)} faster`);
  }

  // 100,000 merged ranges beside 10,000 devices.
  if (!only || only.includes('merges')) {
  const mergeFile = path.join(cacheDir, 'merges-100000-v2.xlsx');
  if (!fs.existsSync(mergeFile)) await makeMergeWorkbook(mergeFile);
  const merged = run('core', mergeFile, 5);
  console.log(`\n100,000 merged ranges and 10,000 devices (${mib(fs.statSync(mergeFile).size)}): median ${ms(median(merged.times))} → ${merged.result}`);
  }
}

// Hostile files (tests/fixtures/hostile.mjs, the ones the node suite checks):
// each refused under 1 s by the import and by the editor's table reading,
// with the peak memory under 10 times the file plus 64 MiB (measured as the
// child process's peak above the loaded reader with the file read).
if (!only || only.includes('hostile') || args.includes('--hostile')) {
const { hostileWorkbooks } = await import('../tests/fixtures/hostile.mjs');
let allWithin = true;
const hostileReaders = [['import', 'core', coreDir], ['editor', 'editor', coreDir]];
if (beforeDir) hostileReaders.push(['import, before', 'core', path.resolve(beforeDir)], ['editor, before', 'editor', path.resolve(beforeDir)]);
for (const [name, { bytes }] of Object.entries(hostileWorkbooks())) {
  const f = path.join(cacheDir, 'hostile.xlsx');
  fs.writeFileSync(f, bytes);
  for (const [label, kind, dir] of hostileReaders) {
    const r = run(kind, f, 3, dir);
    const worst = Math.max(...r.times);
    const used = Math.max(...r.peaks) - r.rssBefore;
    const budget = 10 * bytes.length + 64 * 2 ** 20;
    const within = worst < 1000 && used < budget;
    if (!label.endsWith('before')) allWithin &&= within;
    console.log(`${name} (${mib(bytes.length)}), ${label}: slowest of 3 ${worst.toFixed(0)} ms, peak ${mib(used)} above the loaded reader ` +
      `(budget ${mib(budget)}) ${within ? 'within goal' : 'OVER GOAL'} → ${r.result.slice(0, 60)}`);
  }
}
console.log(`hostile files: ${allWithin ? 'every refusal under 1 s and within 10× the file + 64 MiB' : 'some over the goal'}`);
}
