// Import of a 10,000-device inventory workbook of about 20 MiB (every row
// with long distinct texts, so the file barely compresses) through dist/core,
// against ExcelJS loading the same bytes in the same run. Each reader runs in
// a child process of its own so that its peak memory is its own. Also prints
// a sheet with 100,000 merged ranges and the refusal of hostile files.
// Run after scripts/build-pages.mjs: node bench/import_bench.mjs [--hostile]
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
const RUNS = 5;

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

async function makeWorkbook(file) {
  const { default: ExcelJS } = await import('exceljs');
  const wb = new ExcelJS.Workbook();
  const ws = wb.addWorksheet('设备列表');
  ws.addRow(['设备类型', '设备名称', '机柜名称', '开始U位', '结束U位', '型号', '序列号', '设备说明', '备注']);
  const rnd = random(20240102);
  for (let i = 0; i < DEVICES; i++) {
    const rack = `机柜-${Math.floor(i / 40)}`;
    const u = (i % 40) + 1;
    ws.addRow([i % 3 ? '服务器' : '网络设备', `设备-${i}-${text(rnd, 6)}`, rack, u, u, `型号-${text(rnd, 8)}`,
      `SN${1e9 + i}`, text(rnd, 480), text(rnd, 480)]);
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

// ---- child processes --------------------------------------------------------

async function child(kind, file, runs) {
  const bytes = new Uint8Array(fs.readFileSync(file));
  const settings = { maxU: 42, perRow: 5, language: 'zh-CN' };
  const times = [];
  const RUNS = runs;
  let result = '';
  if (kind === 'core') {
    const core = await import(path.join(root, 'dist/core/index.js'));
    const rssBefore = process.memoryUsage().rss;
    for (let i = 0; i < RUNS; i++) {
      const t0 = performance.now();
      try {
        const data = await core.importInventory(bytes, settings);
        result = `${data.devices.length} devices, ${data.racks.length} racks`;
      } catch (e) {
        result = e.issues ? e.issues[0] : String(e);
      }
      times.push(performance.now() - t0);
    }
    return { times, result, rssBefore };
  }
  const { default: ExcelJS } = await import('exceljs');
  const rssBefore = process.memoryUsage().rss;
  for (let i = 0; i < RUNS; i++) {
    const t0 = performance.now();
    const wb = new ExcelJS.Workbook();
    await wb.xlsx.load(bytes);
    result = `${wb.getWorksheet('设备列表').rowCount} rows`;
    times.push(performance.now() - t0);
  }
  return { times, result, rssBefore };
}

// The process's own peak: on Linux the high-water mark of its address space,
// which starts afresh at exec (getrusage's maximum counts the parent's pages
// that the child had before it).
function peakRss() {
  try {
    const m = /VmHWM:\s*(\d+) kB/.exec(fs.readFileSync('/proc/self/status', 'utf8'));
    if (m) return Number(m[1]) * 1024;
  } catch {}
  return process.resourceUsage().maxRSS * 1024;
}

if (process.argv[2] === '--child') {
  const r = await child(process.argv[3], process.argv[4], Number(process.argv[5]));
  r.peakRss = peakRss();
  process.stdout.write(JSON.stringify(r));
  process.exit(0);
}

function run(kind, file, runs = RUNS) {
  const out = execFileSync(process.execPath, ['--max-old-space-size=8192', fileURLToPath(import.meta.url), '--child', kind, file, String(runs)], {
    maxBuffer: 1 << 20,
  });
  return JSON.parse(out.toString());
}

const mib = (n) => `${(n / 2 ** 20).toFixed(1)} MiB`;
const median = (a) => [...a].sort((x, y) => x - y)[Math.floor(a.length / 2)];

fs.mkdirSync(cacheDir, { recursive: true });
// --hostile: only the hostile files.
if (process.argv[2] !== '--hostile') {
  const file = path.join(cacheDir, `inventory-${DEVICES}.xlsx`);
  if (!fs.existsSync(file)) {
    console.log(`making ${file} with ExcelJS …`);
    await makeWorkbook(file);
  }
  const size = fs.statSync(file).size;
  console.log(`workbook: ${DEVICES} devices, ${mib(size)} (${size} bytes)`);

  const ours = run('core', file);
  const theirs = run('exceljs', file);
  const tOurs = median(ours.times);
  const tTheirs = median(theirs.times);
  console.log(`dist/core importInventory: median ${tOurs.toFixed(0)} ms of ${RUNS} (${ours.times.map((t) => t.toFixed(0)).join(', ')}) → ${ours.result}`);
  console.log(`ExcelJS xlsx.load:         median ${tTheirs.toFixed(0)} ms of ${RUNS} (${theirs.times.map((t) => t.toFixed(0)).join(', ')}) → ${theirs.result}`);
  console.log(`ratio: dist/core is ${(tTheirs / tOurs).toFixed(1)}× faster than ExcelJS (goal ≥ 5×)`);

  // The floor under both: inflating the package's entries, with the codec the
  // pages give the core (fflate, streamed in the core's 4 KiB pushes) and with zlib.
  {
    const fflate = await import('fflate');
    const bytes = new Uint8Array(fs.readFileSync(file));
    const deflated = Object.entries(fflate.unzipSync(bytes)).map(([, d]) => zlib.deflateRawSync(d));
    const floor = (inflateAll) => {
      const t = [];
      for (let i = 0; i < RUNS; i++) {
        const t0 = performance.now();
        inflateAll();
        t.push(performance.now() - t0);
      }
      return median(t);
    };
    const viaFflate = floor(() => {
      for (const d of deflated) {
        const inf = new fflate.Inflate(() => {});
        for (let i = 0; i < d.length; i += 4096) inf.push(d.subarray(i, i + 4096), i + 4096 >= d.length);
      }
    });
    const viaZlib = floor(() => deflated.forEach((d) => zlib.inflateRawSync(d)));
    console.log(`floor: inflating every part (re-deflated by zlib) takes ${viaFflate.toFixed(0)} ms with fflate in 4 KiB pushes, ${viaZlib.toFixed(0)} ms with zlib`);
  }

  // Memory of one import in a fresh process, and over the repeated imports above.
  const one = run('core', file, 1);
  const oneTheirs = run('exceljs', file, 1);
  const rel = (r) => `${mib(r.peakRss - r.rssBefore)} above the loaded reader with the file read (${((r.peakRss - r.rssBefore) / size).toFixed(1)}× the file)`;
  console.log(`peak memory, one import:  dist/core ${rel(one)}, process peak ${mib(one.peakRss)}; ExcelJS ${rel(oneTheirs)} (goal < 10×)`);
  console.log(`peak memory, ${RUNS} imports in a row: dist/core ${rel(ours)}; ExcelJS ${rel(theirs)}`);

  // 100,000 merged ranges beside 10,000 devices.
  const mergeFile = path.join(cacheDir, 'merges-100000-v2.xlsx');
  if (!fs.existsSync(mergeFile)) await makeMergeWorkbook(mergeFile);
  const merged = run('core', mergeFile);
  console.log(`100,000 merged ranges and 10,000 devices (${mib(fs.statSync(mergeFile).size)}): median ${median(merged.times).toFixed(0)} ms → ${merged.result}`);

}

// Hostile files (tests/fixtures/hostile.mjs, the ones the node suite checks):
// each refused under 1 s, with the import's peak memory under 10 times the
// file plus 64 MiB (measured as the child process's peak above the loaded
// reader with the file read).
const { hostileWorkbooks } = await import('../tests/fixtures/hostile.mjs');
let allWithin = true;
for (const [name, { bytes }] of Object.entries(hostileWorkbooks())) {
  const f = path.join(cacheDir, 'hostile.xlsx');
  fs.writeFileSync(f, bytes);
  const r = run('core', f, 3);
  const worst = Math.max(...r.times);
  const used = r.peakRss - r.rssBefore;
  const budget = 10 * bytes.length + 64 * 2 ** 20;
  const within = worst < 1000 && used < budget;
  allWithin &&= within;
  console.log(`${name} (${mib(bytes.length)}): slowest of 3 ${worst.toFixed(0)} ms, peak ${mib(used)} above the loaded reader ` +
    `(budget ${mib(budget)}) ${within ? 'within goal' : 'OVER GOAL'} → ${r.result.slice(0, 60)}`);
}
console.log(`hostile files: ${allWithin ? 'every refusal under 1 s and within 10× the file + 64 MiB' : 'some over the goal'}`);
