// Compares what two builds of dist/core produce for the same inputs: imports
// (the inventory records and editor tables), the diagram markup, and the
// Excel, edited-workbook and Word exports, part by part after unzipping, and
// their archive bytes as a whole (which differ whenever the codec or the time
// of writing does). For checking that a change of speed changed
// no result. Prints one line per output and exits non-zero on a difference in
// content.
//   node bench/export_diff.mjs BEFORE_DIR [AFTER_DIR (default dist/core)]
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { unzipSync } from 'fflate';

const here = path.dirname(fileURLToPath(import.meta.url));
const [beforeDir, afterDir = path.join(here, '../dist/core')] = process.argv.slice(2);
if (!beforeDir) {
  console.error('usage: node bench/export_diff.mjs BEFORE_DIR [AFTER_DIR]');
  process.exit(2);
}

// Both builds in one process: each module file is its own module instance.
async function load(dir) {
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'qv-core-'));
  for (const f of fs.readdirSync(dir)) fs.copyFileSync(path.join(dir, f), path.join(tmp, f));
  return import(path.join(tmp, 'index.js'));
}
const before = await load(path.resolve(beforeDir));
const after = await load(path.resolve(afterDir));

function inventory(racks, perRack, lone) {
  const devices = [];
  const list = [];
  for (let r = 0; r < racks; r++) {
    const rack = { name: `机柜 R${r + 1}${lone && r === 0 ? '\ud800' : ''}`, devices: [] };
    for (let i = 0; i < perRack; i++) {
      const d = {
        type: ['服务器', '网络设备', '存储设备', 'UPS', 'Custom "x" <y> & z'][i % 5],
        name: `dev-${r}-${i} 名称 ${'ä'.repeat(i % 3)}${lone && i === 1 ? '\udfff' : ''}`,
        rack: rack.name,
        start: 1 + i * 3,
        end: 2 + i * 3,
        description: i % 2 ? `说明 ${i} 😀` : '',
        model: `Model-${i}`,
        serial: `SN${r}-${i}`,
        sourceRow: devices.length + 2,
      };
      devices.push(d);
      rack.devices.push(d);
    }
    list.push(rack);
  }
  return { devices, racks: list, types: ['服务器', '网络设备', '存储设备', 'UPS', 'Custom "x" <y> & z'] };
}

let failures = 0;
function same(label, a, b) {
  const ok = a === b;
  if (!ok) failures++;
  console.log(`${ok ? 'same     ' : 'DIFFERENT'} ${label}`);
}
// The document properties carry the time of writing; everything else must match.
function partsOf(zip) {
  const out = unzipSync(zip);
  if (out['docProps/core.xml'])
    out['docProps/core.xml'] = Buffer.from(Buffer.from(out['docProps/core.xml']).toString('utf8').replace(/\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?Z/g, 'TIME'));
  return out;
}
function sameZip(label, a, b) {
  const pa = partsOf(a);
  const pb = partsOf(b);
  const names = Object.keys(pa).join('\n') === Object.keys(pb).join('\n');
  let parts = names;
  const differing = [];
  for (const n of Object.keys(pa)) if (!pb[n] || Buffer.compare(pa[n], pb[n]) !== 0) differing.push(n);
  if (differing.length) parts = false;
  if (!parts) failures++;
  const whole = Buffer.compare(a, b) === 0;
  console.log(`${parts ? 'same     ' : 'DIFFERENT'} ${label}: ${Object.keys(pa).length} parts ${parts ? 'identical' : `differ (${differing.join(', ')})`}; archive bytes ${whole ? 'identical' : `differ (${a.length} → ${b.length} bytes)`}`);
}

const json = (v) => JSON.stringify(v);
const settingsList = [
  { maxU: 42, perRow: 5, language: 'zh-CN' },
  { maxU: 60, perRow: 1, language: 'en', showRackStats: true, descriptionMode: 'comment' },
  { maxU: 48, perRow: 3, language: 'zh-TW', descriptionMode: 'inside', colors: { 服务器: '#123456' } },
];
const inputs = [inventory(3, 6, false), inventory(2, 5, true), inventory(200, 12, false)];
for (const [i, data] of inputs.entries()) {
  for (const [j, settings] of settingsList.entries()) {
    const tag = `inventory ${i + 1}, settings ${j + 1}`;
    same(`${tag}: renderDiagram`, before.renderDiagram(data, settings), after.renderDiagram(data, settings));
    sameZip(`${tag}: generateExcelDiagram`, await before.generateExcelDiagram(data, settings), await after.generateExcelDiagram(data, settings));
    sameZip(`${tag}: generateWordDocument`, await before.generateWordDocument(data, settings), await after.generateWordDocument(data, settings));
  }
}

// Workbooks in: the benchmark's and the examples, each imported and opened
// as an editor table, then written back as an edited workbook.
const books = [];
const benchDir = path.join(os.tmpdir(), 'quorvane-bench');
if (fs.existsSync(benchDir)) for (const f of fs.readdirSync(benchDir)) if (/^inventory-.*\.xlsx$/.test(f)) books.push(path.join(benchDir, f));
const examples = path.join(here, '../build/native/templates');
if (fs.existsSync(examples)) for (const f of fs.readdirSync(examples)) if (f.endsWith('.xlsx')) books.push(path.join(examples, f));
const settings = { maxU: 42, perRow: 5, language: 'zh-CN' };
const outcome = async (f) => {
  try {
    return json(await f());
  } catch (e) {
    return `${e.name}: ${json(e.issues ?? e.message)}`;
  }
};
for (const file of books) {
  const bytes = new Uint8Array(fs.readFileSync(file));
  const name = path.basename(file);
  same(`${name}: importInventory`, await outcome(() => before.importInventory(bytes, settings)), await outcome(() => after.importInventory(bytes, settings)));
  const ta = await before.readEditorTable(bytes, 'zh-CN').catch(() => null);
  const tb = await after.readEditorTable(bytes, 'zh-CN').catch(() => null);
  same(`${name}: readEditorTable`, json(ta), json(tb));
  if (ta && tb) {
    const ea = await before.exportEditedWorkbook(ta, settings).catch((e) => e);
    const eb = await after.exportEditedWorkbook(tb, settings).catch((e) => e);
    if (ea instanceof Error || eb instanceof Error) same(`${name}: exportEditedWorkbook`, json(ea.issues ?? ea.message), json(eb.issues ?? eb.message));
    else {
      same(`${name}: exportEditedWorkbook data`, json(ea.data), json(eb.data));
      sameZip(`${name}: exportEditedWorkbook`, ea.buffer, eb.buffer);
    }
  }
}
console.log(failures ? `${failures} outputs differ` : 'every output has the same content');
process.exit(failures ? 1 : 0);
