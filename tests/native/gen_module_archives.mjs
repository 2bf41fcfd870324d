// Writes Excel diagram exports made by the WebAssembly module (dist/core),
// with the requests that made them, for module_archives_check to make again
// with the native build and compare byte for byte. The module deflates with
// its own build of zlib (two inner loops rewritten, wasm/zlib_deflate.cmake),
// the native build with the system's: the archives must still be the same.
// The texts are chosen for the codec: runs longer than the longest match,
// repeats that break off at every offset within one, text that barely
// repeats, and all of it near the end of the part, where matches are cut.
//
//   node gen_module_archives.mjs <out-file>
// Lines: one JSON request [name, inventory, settings], then the archive in
// base64, for each case; then END <count>.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const out = process.argv[2];
if (!out) {
  console.error('usage: node gen_module_archives.mjs <out-file>');
  process.exit(2);
}
const here = path.dirname(fileURLToPath(import.meta.url));
const core = await import(path.join(here, '../../dist/core/index.js'));

function random(seed) {
  let s = seed >>> 0;
  return () => ((s = (Math.imul(s ^ (s >>> 15), 0x2c1b3c6d) + 0x9e3779b9) >>> 0) / 2 ** 32);
}

function inventory(names) {
  const devices = names.map((name, i) => ({
    type: ['服务器', '网络设备', 'UPS'][i % 3],
    name,
    rack: `R${1 + (i % 3)}`,
    start: 1 + Math.floor(i / 3),
    end: 1 + Math.floor(i / 3),
    description: name.slice(0, 40),
    model: 'M',
    serial: `S${i}`,
    sourceRow: i + 2,
  }));
  const racks = ['R1', 'R2', 'R3'].map((rack) => ({ name: rack, devices: devices.filter((d) => d.rack === rack) }));
  return { devices, racks, types: ['服务器', '网络设备', 'UPS'] };
}

const rnd = random(20261216);
const noise = (n) => Array.from({ length: n }, () => String.fromCharCode(0x21 + Math.floor(rnd() * 90))).join('');
const cases = [
  // Runs past the longest match (258 bytes), of one and of two byte values.
  inventory(['a'.repeat(1000), 'ab'.repeat(700), '机'.repeat(400)]),
  // A block repeated with a change at each offset up to and past 258.
  inventory(Array.from({ length: 40 }, (_, k) => {
    const base = noise(300);
    const at = 240 + k;
    return base + base.slice(0, at) + '#' + base.slice(at + 1);
  })),
  // Little to match, and matches near the part's end.
  inventory([noise(5000), noise(3000) + 'x'.repeat(5)]),
];
const settings = { maxU: 42, perRow: 2, showRackStats: true, descriptionMode: 'inside', language: 'en' };

let text = '';
for (const data of cases) {
  const bytes = await core.generateExcelDiagram(data, settings);
  // As the page module sends it: a rack's devices as indexes into devices.
  const sent = { ...data, racks: data.racks.map((r) => ({ name: r.name, devices: r.devices.map((d) => data.devices.indexOf(d)) })) };
  const request = ['generateExcelDiagram', sent, settings];
  text += JSON.stringify(request) + '\n' + Buffer.from(bytes).toString('base64') + '\n';
}
fs.writeFileSync(out, text + `END ${cases.length}\n`);
