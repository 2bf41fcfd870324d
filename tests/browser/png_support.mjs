// What the PNG browser test and benchmark share: dist/ served on a local
// port, Debian's chromium driven by playwright-core, and a PNG decoder of our
// own so the image is checked independently of the browser that made it.
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

export const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const CHROMIUM = process.env.QV_CHROMIUM || '/usr/bin/chromium';

const TYPES = {
  '.js': 'text/javascript', '.mjs': 'text/javascript', '.wasm': 'application/wasm',
  '.html': 'text/html; charset=utf-8', '.css': 'text/css',
  '.xlsx': 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet',
};
const BLANK = '<!doctype html><html lang="zh-CN"><head><meta charset="utf-8"><title>test</title></head><body></body></html>';

// Serves a folder of the build read-only on 127.0.0.1; `pages` maps a few
// paths to fixed HTML (a blank page to run scripts in).
export async function serveFolder(dir, pages = {}) {
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://localhost');
    if (Object.hasOwn(pages, url.pathname)) {
      res.writeHead(200, { 'content-type': TYPES['.html'] });
      res.end(pages[url.pathname]);
      return;
    }
    const file = path.normalize(path.join(dir, decodeURIComponent(url.pathname)));
    if (!file.startsWith(dir + path.sep) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      res.writeHead(404);
      res.end();
      return;
    }
    res.writeHead(200, { 'content-type': TYPES[path.extname(file)] || 'application/octet-stream' });
    fs.createReadStream(file).pipe(res);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    origin: `http://127.0.0.1:${server.address().port}`,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

// dist/ with "/" a blank page.
export function serveDist() {
  return serveFolder(path.join(ROOT, 'dist'), { '/': BLANK });
}

// A blank page served beside dist/, where a test imports '/core/index.js'
// as a page does; `close` ends the browser and the server.
export async function openDistPage() {
  const server = await serveDist();
  let browser;
  let page;
  try {
    browser = await launchChromium();
    page = await browser.context.newPage();
    await page.goto(server.origin + '/');
  } catch (e) {
    await browser?.close();
    await server.close();
    throw e;
  }
  return {
    page,
    async close() {
      await browser.close();
      await server.close();
    },
  };
}

// A headless chromium with a fresh, empty profile that is removed on close.
export async function launchChromium() {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'qv-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    args: [
      '--headless',
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
  return {
    context,
    async close() {
      await context.close();
      fs.rmSync(profile, { recursive: true, force: true });
    },
  };
}

function device(type, name, rack, start, end, extra = {}) {
  return { type, name, rack, start, end, description: '', model: '', serial: '', sourceRow: 0, ...extra };
}

// Racks A01.. each with, of these, the first `perRack` devices: a two-U
// server at the top, a switch and a four-U UPS at the bottom; the types in
// order of first appearance.
export function inventory(rackCount, perRack = 3) {
  const devices = [];
  const racks = [];
  for (let r = 0; r < rackCount; r++) {
    const rack = `A${String(r + 1).padStart(2, '0')}`;
    const list = [
      device('服务器', `web-${r + 1}`, rack, 41, 42, { model: 'R740', serial: `SN${r}`, description: '前端' }),
      device('网络设备', `sw-${r + 1}`, rack, 38, 38),
      device('UPS', `ups-${r + 1}`, rack, 1, 4),
    ].slice(0, perRack);
    for (const d of list) d.sourceRow = devices.length + 2;
    devices.push(...list);
    racks.push({ name: rack, devices: list });
  }
  return { devices, racks, types: ['服务器', '网络设备', 'UPS'].slice(0, perRack) };
}

// Runs in the page: generatePngDiagram of dist/core, the bytes as base64 or
// the failure as {name, message, issues}. `prepare` (source of a function) may
// first change the page's canvas facilities.
export async function pngInPage(page, data, settings, prepare = null) {
  return page.evaluate(
    async ({ data, settings, prepare }) => {
      if (prepare) (0, eval)(`(${prepare})`)();
      const core = await import('/core/index.js');
      const started = performance.now();
      try {
        const bytes = await core.generatePngDiagram(data, settings);
        const ms = performance.now() - started;
        let s = '';
        for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
        return { base64: btoa(s), ms, isUint8Array: bytes instanceof Uint8Array };
      } catch (e) {
        return { error: { name: e.name, message: e.message, issues: e.issues ?? null } };
      }
    },
    { data, settings, prepare: prepare ? String(prepare) : null },
  );
}

const CRC_TABLE = (() => {
  const t = new Uint32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    t[n] = c >>> 0;
  }
  return t;
})();

function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

const SIGNATURE = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);

// 8-bit grey, grey+alpha, RGB or RGBA, not interlaced: what canvases write.
// Checks every chunk's CRC. Returns RGBA pixels.
export function decodePng(buffer) {
  if (!buffer.subarray(0, 8).equals(SIGNATURE)) throw new Error('no PNG signature');
  let pos = 8;
  let header = null;
  const idat = [];
  let ended = false;
  while (pos < buffer.length && !ended) {
    const length = buffer.readUInt32BE(pos);
    const type = buffer.toString('latin1', pos + 4, pos + 8);
    const body = buffer.subarray(pos + 8, pos + 8 + length);
    if (crc32(buffer.subarray(pos + 4, pos + 8 + length)) !== buffer.readUInt32BE(pos + 8 + length)) throw new Error(`bad CRC in ${type}`);
    if (type === 'IHDR') {
      header = { width: body.readUInt32BE(0), height: body.readUInt32BE(4), depth: body[8], colorType: body[9], interlace: body[12] };
    } else if (type === 'IDAT') {
      idat.push(body);
    } else if (type === 'IEND') {
      ended = true;
    }
    pos += 12 + length;
  }
  if (!header || !ended) throw new Error('incomplete PNG');
  const channels = { 0: 1, 2: 3, 4: 2, 6: 4 }[header.colorType];
  if (header.depth !== 8 || !channels || header.interlace !== 0) throw new Error(`unsupported PNG ${JSON.stringify(header)}`);
  const raw = zlib.inflateSync(Buffer.concat(idat));
  const { width, height } = header;
  const stride = width * channels;
  if (raw.length !== height * (stride + 1)) throw new Error('wrong amount of image data');
  const pixels = new Uint8Array(width * height * 4);
  let prev = new Uint8Array(stride);
  let line = new Uint8Array(stride);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    const src = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let i = 0; i < stride; i++) {
      const a = i >= channels ? line[i - channels] : 0;
      const b = prev[i];
      const c = i >= channels ? prev[i - channels] : 0;
      let v = src[i];
      if (filter === 1) v += a;
      else if (filter === 2) v += b;
      else if (filter === 3) v += (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c;
        const pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
        v += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      } else if (filter !== 0) throw new Error(`bad filter ${filter}`);
      line[i] = v & 0xff;
    }
    for (let x = 0; x < width; x++) {
      const o = (y * width + x) * 4;
      const s = x * channels;
      if (channels >= 3) {
        pixels[o] = line[s];
        pixels[o + 1] = line[s + 1];
        pixels[o + 2] = line[s + 2];
        pixels[o + 3] = channels === 4 ? line[s + 3] : 255;
      } else {
        pixels[o] = pixels[o + 1] = pixels[o + 2] = line[s];
        pixels[o + 3] = channels === 2 ? line[s + 1] : 255;
      }
    }
    [prev, line] = [line, prev];
  }
  return {
    width,
    height,
    pixels,
    // "#RRGGBB" of an image pixel (alpha must be opaque).
    color(x, y) {
      const o = (y * width + x) * 4;
      if (pixels[o + 3] !== 255) return `alpha ${pixels[o + 3]}`;
      return '#' + [pixels[o], pixels[o + 1], pixels[o + 2]].map((v) => v.toString(16).padStart(2, '0').toUpperCase()).join('');
    },
  };
}
