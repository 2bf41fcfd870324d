// Word export through dist/core under node (the page's own path: the
// WebAssembly core with zlib inside): 1,000 and 10,000 racks at maxU 60, with
// the inventory's 10,000 devices spread over them. Prints the time of the
// first export in a fresh process and of a later one, the peak memory, the
// compressed size against the host's 100 MiB save limit, and as the floor the
// raw deflate (level 6) of the same document.xml by node's zlib, with fflate's
// beside it. Each size runs in a process of its own, so the peak is its own.
//   node bench/word_bench.mjs [--core DIR] [--before DIR] [rack counts...]
// --before names a second build of dist/core (an older one) to run as well.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import { fileURLToPath } from 'node:url';
import zlib from 'node:zlib';
import path from 'node:path';
import * as fflate from 'fflate';

const HOST_LIMIT = 104857600;
const MAX_U = 60;
const DEVICES = 10000;

function inventory(rackCount) {
  const perRack = Math.max(1, Math.floor(DEVICES / rackCount));
  const heights = [1, 2, 4, 1, 2];
  const devices = [];
  const racks = [];
  for (let r = 0; r < rackCount; r++) {
    const rack = `机柜 R${r + 1}`;
    const list = [];
    let top = MAX_U;
    for (let i = 0; i < perRack && top >= 1; i++) {
      const h = Math.min(heights[i % heights.length], top);
      list.push({
        type: ['服务器', '网络设备', '存储设备', 'UPS'][i % 4],
        name: `dev-${r + 1}-${i + 1}`,
        rack,
        start: top - h + 1,
        end: top,
        description: '生产环境',
        model: 'PowerEdge R740',
        serial: `SN${r}-${i}`,
        sourceRow: devices.length + list.length + 2,
      });
      top -= h + 1;
    }
    devices.push(...list);
    racks.push({ name: rack, devices: list });
  }
  return { devices, racks, types: ['服务器', '网络设备', '存储设备', 'UPS'] };
}

function peakRssBytes() {
  const m = fs.readFileSync('/proc/self/status', 'utf8').match(/^VmHWM:\s+(\d+) kB$/m);
  return m ? Number(m[1]) * 1024 : NaN;
}

// The uncompressed document part, read back out of the archive.
function documentPart(bytes) {
  const buf = Buffer.from(bytes.buffer, bytes.byteOffset, bytes.length);
  let pos = 0;
  while (buf.readUInt32LE(pos) === 0x04034b50) {
    const size = buf.readUInt32LE(pos + 18);
    const nameLength = buf.readUInt16LE(pos + 26);
    const extra = buf.readUInt16LE(pos + 28);
    const name = buf.toString('utf8', pos + 30, pos + 30 + nameLength);
    const start = pos + 30 + nameLength + extra;
    if (name === 'word/document.xml') return zlib.inflateRawSync(buf.subarray(start, start + size));
    pos = start + size;
  }
  throw new Error('no word/document.xml');
}

const mib = (n) => `${(n / 1048576).toFixed(1)} MiB`;

async function runOne(rackCount, dir) {
  const core = await import(path.join(dir, 'index.js'));
  const data = inventory(rackCount);
  const settings = { maxU: MAX_U, perRow: 5, showRackStats: true, descriptionMode: 'inside', language: 'zh-CN' };
  try {
    fs.writeFileSync('/proc/self/clear_refs', '5');  // start the peak from here
  } catch {}
  const before = peakRssBytes();
  const started = performance.now();
  const bytes = await core.generateWordDocument(data, settings);
  const ms = performance.now() - started;
  const peak = peakRssBytes();
  const laterStarted = performance.now();
  await core.generateWordDocument(data, settings);
  const laterMs = performance.now() - laterStarted;

  const xml = documentPart(bytes);
  const floorStarted = performance.now();
  const floor = zlib.deflateRawSync(xml, { level: 6 });
  const floorMs = performance.now() - floorStarted;
  const fflateStarted = performance.now();
  let fflateBytes = 0;
  const stream = new fflate.Deflate({ level: 6 }, (chunk) => (fflateBytes += chunk.length));
  for (let i = 0; i < xml.length; i += 65536) stream.push(xml.subarray(i, i + 65536), i + 65536 >= xml.length);
  const fflateMs = performance.now() - fflateStarted;

  console.log(`  ${rackCount.toLocaleString('en')} racks, ${data.devices.length.toLocaleString('en')} devices, maxU ${MAX_U}: ${dir}`);
  console.log(`    time: first export ${(ms / 1000).toFixed(2)} s, a later one ${(laterMs / 1000).toFixed(2)} s; peak RSS ${mib(peak)} (${mib(before)} before the call)`);
  console.log(
    `    .docx ${mib(bytes.length)} (${((bytes.length / HOST_LIMIT) * 100).toFixed(1)} % of the host's 100 MiB limit: ` +
      `${bytes.length <= HOST_LIMIT ? 'under' : 'OVER'}); document.xml ${mib(xml.length)} uncompressed`,
  );
  console.log(
    `    floors, deflating document.xml alone: zlib ${(floorMs / 1000).toFixed(2)} s (${mib(floor.length)}), ` +
      `fflate ${(fflateMs / 1000).toFixed(2)} s (${mib(fflateBytes)}); ` +
      `time / zlib: first ${(ms / floorMs).toFixed(2)}, later ${(laterMs / floorMs).toFixed(2)} (goal ≤ 2)`,
  );
}

const self = fileURLToPath(import.meta.url);
const args = process.argv.slice(2);
if (args[0] === '--one') {
  await runOne(Number(args[1]), args[2]);
} else {
  const dirs = [];
  const counts = [];
  for (let i = 0; i < args.length; i++) {
    if (args[i] === '--core' || args[i] === '--before') dirs[args[i] === '--core' ? 0 : 1] = path.resolve(args[++i]);
    else counts.push(Number(args[i]));
  }
  dirs[0] ??= fileURLToPath(new URL('../dist/core', import.meta.url));
  if (!counts.length) counts.push(1000, 10000);
  console.log('word bench: dist/core under node');
  for (const n of counts)
    for (const dir of dirs.filter(Boolean))
      execFileSync(process.execPath, ['--max-old-space-size=8192', self, '--one', String(n), dir], { stdio: 'inherit' });
}
