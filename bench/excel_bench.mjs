// The largest diagram workbook (perRow 1, maxU 60, statistics on, 10,000
// racks, 10,000 types, descriptions as notes), built through dist/core, and
// ExcelJS writing the same cells, merges and styles, in the same run. Each
// side runs in a child process of its own so that its peak memory is its own.
//   node bench/excel_bench.mjs [--racks N] [--skip-exceljs]
import { spawnSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';

const args = process.argv.slice(2);
const option = (name, fallback) => {
  const i = args.indexOf(name);
  return i >= 0 ? args[i + 1] : fallback;
};
const RACKS = Number(option('--racks', '10000'));
const MAX_U = 60;
const child = option('--child', null);

// One device per rack and one type per device, so the legend has as many
// entries as there are racks; a two-U block with three label lines and a note.
function inventory() {
  const data = { devices: [], racks: [], types: [] };
  for (let k = 0; k < RACKS; k++) {
    const device = {
      type: `Type ${k + 1}`,
      name: `Device ${k + 1}`,
      rack: `Rack ${k + 1}`,
      start: 59,
      end: 60,
      description: `Description of device ${k + 1}, shown as a note`,
      model: `Model-${k % 97}`,
      serial: `SN${100000 + k}`,
      sourceRow: k + 2,
    };
    data.devices.push(device);
    data.types.push(device.type);
    data.racks.push({ name: device.rack, devices: [device] });
  }
  return data;
}
const settings = { maxU: MAX_U, perRow: 1, showRackStats: true, language: 'en', descriptionMode: 'comment' };

// Sum of the entries' uncompressed sizes, from the ZIP central directory.
function uncompressedBytes(zip) {
  const view = new DataView(zip.buffer, zip.byteOffset, zip.byteLength);
  let end = zip.length - 22;
  while (end >= 0 && view.getUint32(end, true) !== 0x06054b50) end--;
  const count = view.getUint16(end + 10, true);
  let at = view.getUint32(end + 16, true);
  let total = 0;
  for (let i = 0; i < count; i++) {
    total += view.getUint32(at + 24, true);
    at += 46 + view.getUint16(at + 28, true) + view.getUint16(at + 30, true) + view.getUint16(at + 32, true);
  }
  return total;
}

// The core's linear memory never shrinks, so its size after the call is its peak.
let wasmMemory = null;
function watchWasmMemory() {
  const instantiate = WebAssembly.instantiate;
  WebAssembly.instantiate = async (...a) => {
    const r = await instantiate(...a);
    for (const v of Object.values((r.instance ?? r).exports)) if (v instanceof WebAssembly.Memory) wasmMemory = v;
    return r;
  };
}

async function runCore() {
  watchWasmMemory();
  const core = await import('../dist/core/index.js');
  const initial = wasmMemory ? wasmMemory.buffer.byteLength : 0;
  const data = inventory();
  const started = performance.now();
  const bytes = await core.generateExcelDiagram(data, settings);
  const ms = performance.now() - started;
  const linear = wasmMemory ? wasmMemory.buffer.byteLength : 0;
  return { ms, bytes: bytes.length, xml: uncompressedBytes(bytes), linear, linearGrowth: linear - initial };
}

// The core loaded and the inventory made, nothing built: what the build's
// peak memory is measured against.
async function runIdle() {
  await import('../dist/core/index.js');
  const data = inventory();
  return { ms: 0, racks: data.racks.length };
}

// The same workbook with ExcelJS: the cells, merges, widths, heights, styles,
// notes, views, page setup, print area and auto-filter that the core writes.
async function runExcelJS() {
  const { default: ExcelJS } = await import('exceljs');
  const core = await import('../dist/core/index.js');
  const data = inventory();
  const started = performance.now();
  const P = 1, U = MAX_U, T = data.types.length, R = data.racks.length;
  const L = 4 * P - 1, G = Math.max(1, Math.ceil(T / P)), F = 6 + G, H = 2, S = U + H + 3;
  const font = (bold, color, size) => ({ name: 'Microsoft YaHei', bold, color: { argb: `FF${color}` }, size });
  const fill = (hex) => ({ type: 'pattern', pattern: 'solid', fgColor: { argb: `FF${hex.replace('#', '').toUpperCase()}` } });
  const side = { style: 'thin', color: { argb: 'FFE0E7EF' } };
  const border = { top: side, left: side, bottom: side, right: side };
  const centred = { horizontal: 'center', vertical: 'middle' };

  const wb = new ExcelJS.Workbook();
  wb.creator = 'Quorvane';
  wb.created = new Date();
  const ws = wb.addWorksheet('Rack Diagram', {
    views: [{ showGridLines: false }],
    pageSetup: { paperSize: 9, orientation: 'landscape', fitToPage: true, fitToWidth: 1, fitToHeight: 0 },
  });
  const merged = (row, c1, c2, value, style) => {
    for (let c = c1; c <= c2; c++) Object.assign(ws.getCell(row, c), style);
    ws.getCell(row, c1).value = value;
    ws.mergeCells(row, c1, row, c2);
  };
  ws.getRow(1).height = 36;
  merged(1, 1, L, 'Data Center Rack Diagram', { font: font(true, '14233C', 19), alignment: { vertical: 'middle' } });
  ws.getRow(2).height = 23;
  merged(2, 1, L, `${R} racks  ·  ${data.devices.length} devices  ·  ${U}U per rack`, { font: font(false, '64748B', 10) });
  ws.getCell(4, 1).value = 'Equipment type legend';
  ws.getCell(4, 1).font = font(true, '233858', 11);
  const legendFont = font(true, 'FFFFFF', 10);
  data.types.forEach((type, k) => {
    const row = 5 + Math.floor(k / P), c = (k % P) * 4 + 1;
    ws.getRow(row).height = 24;
    merged(row, c, c + 2, type, { font: legendFont, fill: fill(core.colorForType(type, null)), alignment: centred });
  });
  ws.getColumn(1).width = 3.5;
  ws.getColumn(2).width = 29;
  ws.getColumn(3).width = 3.5;
  const nameStyle = { font: font(true, 'FFFFFF', 11), fill: fill('#1B2C47'), alignment: centred };
  const statsFont = font(false, '617087', 9);
  const unitStyle = { font: font(false, '8190A5', 9), fill: fill('#F1F5F9'), border, alignment: centred };
  const slotStyle = { fill: fill('#F8FAFC'), border };
  data.racks.forEach((rack, k) => {
    const c = (k % P) * 4 + 1, A = F + Math.floor(k / P) * S;
    ws.getRow(A).height = 27;
    merged(A, c, c + 2, rack.name, nameStyle);
    ws.getRow(A + 1).height = 21;
    const stats = ws.getCell(A + 1, c + 1);
    stats.value = `${rack.devices.length} devices · ${U}U`;
    stats.font = statsFont;
    stats.alignment = centred;
    for (let u = U; u >= 1; u--) {
      const row = A + H + (U - u);
      ws.getRow(row).height = 23;
      for (const col of [c, c + 2]) {
        const cell = ws.getCell(row, col);
        cell.value = u;
        Object.assign(cell, unitStyle);
      }
      Object.assign(ws.getCell(row, c + 1), slotStyle);
    }
    for (const d of rack.devices) {
      const top = A + H + (U - d.end), bottom = A + H + (U - d.start);
      const lines = core.deviceLabelLines(d, settings);
      const blockStyle = { font: font(true, 'FFFFFF', 7.916666666666667), fill: fill(core.colorForType(d.type, null)), border, alignment: { ...centred, wrapText: true } };
      for (let r = top; r <= bottom; r++) Object.assign(ws.getCell(r, c + 1), blockStyle);
      const cell = ws.getCell(top, c + 1);
      cell.value = lines.join('\n');
      if (bottom > top) ws.mergeCells(top, c + 1, bottom, c + 1);
      if (d.description) cell.note = d.description;
    }
  });
  ws.pageSetup.printArea = `A1:${ws.getColumn(L).letter}${F + Math.ceil(R / P) * S - 2}`;

  const details = wb.addWorksheet('Equipment Details', { views: [{ state: 'frozen', ySplit: 1, topLeftCell: 'A2' }] });
  const headers = ['Rack Name', 'Device Name', 'Device Type', 'Start U', 'End U', 'Model', 'Serial No.', 'Description', 'Source Row'];
  details.columns = headers.map((header, i) => ({ header, width: [18, 24, 18, 12, 12, 22, 25, 42, 12][i] }));
  const headerRow = details.getRow(1);
  headerRow.height = 28;
  headerRow.eachCell((cell) => Object.assign(cell, { fill: fill('#1B2C47'), font: font(true, 'FFFFFF', 10), alignment: { vertical: 'middle' } }));
  const rowFont = font(false, '1B2940', 10), rowAlign = { vertical: 'middle', wrapText: true };
  for (const d of data.devices) {
    const row = details.addRow([d.rack, d.name, d.type, d.start, d.end, d.model, d.serial, d.description, d.sourceRow]);
    row.height = 24;
    row.eachCell((cell) => Object.assign(cell, { font: rowFont, alignment: rowAlign }));
    Object.assign(row.getCell(3), { fill: fill(core.colorForType(d.type, null)), font: font(true, 'FFFFFF', 10) });
  }
  details.autoFilter = 'A1:I1';
  const bytes = new Uint8Array(await wb.xlsx.writeBuffer());
  const ms = performance.now() - started;
  return { ms, bytes: bytes.length, xml: uncompressedBytes(bytes) };
}

if (child) {
  const result = child === 'core' ? await runCore() : child === 'idle' ? await runIdle() : await runExcelJS();
  result.peakRss = process.resourceUsage().maxRSS * 1024;
  console.log(JSON.stringify(result));
} else {
  const self = fileURLToPath(import.meta.url);
  const run = (which, extra = []) => {
    const r = spawnSync(process.execPath, [...extra, self, '--child', which, '--racks', String(RACKS)], { encoding: 'utf8', maxBuffer: 1 << 20 });
    if (r.status !== 0) throw new Error(`${which} failed: ${r.stderr}`);
    return JSON.parse(r.stdout.trim().split('\n').pop());
  };
  const baseline = run('idle');
  const mib = (n) => `${(n / 1048576).toFixed(1)} MiB`;
  console.log(`largest diagram workbook: ${RACKS} racks, ${RACKS} types, ${RACKS} notes, perRow 1, maxU 60, statistics on`);
  const ours = run('core');
  console.log(`core (dist/core, WebAssembly): ${(ours.ms / 1000).toFixed(2)} s, ${mib(ours.bytes)} file, ${mib(ours.xml)} of XML, peak RSS ${mib(ours.peakRss)} (core loaded with the inventory: ${mib(baseline.peakRss)}, so ${mib(ours.peakRss - baseline.peakRss)} for the build)`);
  if (!args.includes('--skip-exceljs')) {
    const theirs = run('exceljs', ['--max-old-space-size=16384']);
    console.log(`ExcelJS: ${(theirs.ms / 1000).toFixed(2)} s, ${mib(theirs.bytes)} file, ${mib(theirs.xml)} of XML, peak RSS ${mib(theirs.peakRss)}`);
    console.log(`ratio: ExcelJS takes ${(theirs.ms / ours.ms).toFixed(1)} times as long as the core`);
  }
  console.log(`memory: the core's linear memory peaks at ${mib(ours.linear)} (${mib(ours.linearGrowth)} grown for this build), ${(ours.linear / ours.xml * 100).toFixed(0)} % of the uncompressed XML it writes`);
  console.log(`memory: the build's peak RSS above the loaded core is ${((ours.peakRss - baseline.peakRss) / ours.xml * 100).toFixed(0)} % of that XML (it counts the request text, the returned copy and fflate's buffers awaiting collection)`);
}
