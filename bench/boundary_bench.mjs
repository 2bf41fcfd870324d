// How a large record is best read out of the module's memory: the inventory
// of the import bench's workbooks as JSON text in UTF-8, in UTF-16, and in
// ASCII with every other character escaped, each decoded straight from a view
// of a WebAssembly memory and parsed, under node and (with --browser) in
// Chromium. The figures chose UTF-16 for the texts the core hands to the page
// (an import's texts, pages/core/reader.ts, and the diagram markup).
// Run after bench/import_bench.mjs has made its workbooks:
//   node bench/boundary_bench.mjs [--browser]
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const core = await import(path.join(here, '../dist/core/index.js'));
const cacheDir = path.join(os.tmpdir(), 'quorvane-bench');
const books = ['inventory-plain-10000.xlsx', 'inventory-10000.xlsx'].map((f) => path.join(cacheDir, f)).filter((f) => fs.existsSync(f));
if (!books.length) {
  console.error('boundary bench: run bench/import_bench.mjs first, it makes the workbooks');
  process.exit(1);
}

// The forms, as byte arrays holding the same JSON text.
function forms(text) {
  const ascii = text.replace(/[\u0080-\uffff]/g, (c) => `\\u${c.charCodeAt(0).toString(16).padStart(4, '0')}`);
  return { 'UTF-8': Buffer.from(text, 'utf8'), 'UTF-16': Buffer.from(text, 'utf16le'), 'ASCII, escaped': Buffer.from(ascii, 'latin1') };
}

// Runs where it is handed: node or the browser page (no Buffer there).
function measure(data, runs) {
  const mem = new WebAssembly.Memory({ initial: 1, maximum: 65536 });
  let total = 64;
  for (const b of Object.values(data)) total += b.length + 64;
  mem.grow(Math.ceil(total / 65536));
  const heap = new Uint8Array(mem.buffer);
  const at = {};
  let p = 64;
  for (const [k, b] of Object.entries(data)) {
    heap.set(b, p);
    at[k] = [p, b.length];
    p = (p + b.length + 64) & ~63;
  }
  const NodeBuffer = globalThis.Buffer;
  const view = (k) => heap.subarray(at[k][0], at[k][0] + at[k][1]);
  const ways = {
    'UTF-8 TextDecoder': () => new TextDecoder().decode(view('UTF-8')),
    'UTF-16 TextDecoder': () => new TextDecoder('utf-16le').decode(view('UTF-16')),
    'ASCII TextDecoder': () => new TextDecoder().decode(view('ASCII, escaped')),
  };
  if (NodeBuffer) {
    ways['UTF-8 Buffer'] = () => NodeBuffer.from(mem.buffer, at['UTF-8'][0], at['UTF-8'][1]).toString('utf8');
    ways['UTF-16 Buffer'] = () => NodeBuffer.from(mem.buffer, at['UTF-16'][0], at['UTF-16'][1]).toString('utf16le');
    ways['ASCII Buffer'] = () => NodeBuffer.from(mem.buffer, at['ASCII, escaped'][0], at['ASCII, escaped'][1]).toString('latin1');
  }
  const lines = [];
  for (const [k, decode] of Object.entries(ways)) {
    const d = [];
    const j = [];
    for (let i = 0; i < runs; i++) {
      const t0 = performance.now();
      const s = decode();
      const t1 = performance.now();
      JSON.parse(s);
      d.push(t1 - t0);
      j.push(performance.now() - t1);
    }
    // The best of the runs: this measures the form, not the machine's other load.
    const med = (a) => Math.min(...a);
    lines.push(`    ${k.padEnd(20)} decode ${med(d).toFixed(0).padStart(5)} ms, JSON.parse ${med(j).toFixed(0).padStart(5)} ms, together ${(med(d) + med(j)).toFixed(0).padStart(5)} ms`);
  }
  return lines.join('\n');
}

const browser = process.argv.includes('--browser')
  ? await (await import('playwright-core')).chromium.launch({
      executablePath: '/usr/bin/chromium',
      args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync'],
    })
  : null;
for (const file of books) {
  const data = await core.importInventory(new Uint8Array(fs.readFileSync(file)), { maxU: 42, perRow: 5, language: 'zh-CN' });
  // As the core sends it: a rack's devices by index.
  const index = new Map(data.devices.map((d, i) => [d, i]));
  const text = JSON.stringify({ ...data, racks: data.racks.map((r) => ({ ...r, devices: r.devices.map((d) => index.get(d)) })) });
  const f = forms(text);
  console.log(`${path.basename(file)}: ${text.length} code units; ${Object.entries(f).map(([k, b]) => `${k} ${(b.length / 2 ** 20).toFixed(1)} MiB`).join(', ')}`);
  console.log(`  node ${process.version}\n${measure(f, 7)}`);
  if (browser) {
    const page = await browser.newPage();
    const b64 = Object.fromEntries(Object.entries(f).map(([k, b]) => [k, b.toString('base64')]));
    const out = await page.evaluate(
      ([b64, src]) => {
        const data = {};
        for (const [k, s] of Object.entries(b64)) data[k] = Uint8Array.from(atob(s), (c) => c.charCodeAt(0));
        return new Function(`return (${src})`)()(data, 7);
      },
      [b64, measure.toString()],
    );
    console.log(`  Chromium\n${out}`);
    await page.close();
  }
}
await browser?.close();
