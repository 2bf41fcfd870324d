// PNG export in Chromium: the largest image the size limits allow, with every
// rack full of one-U devices carrying three label lines (the most draw calls),
// and two named layouts for comparison. Prints the time to the bytes, split
// into drawing (core and canvas calls) and encoding (the browser's PNG
// encoder, the floor any drawing code sits on), plus the file size.
// Needs dist/ (scripts/build.sh). Usage: node bench/png_bench.mjs [runs]
import { launchChromium, serveDist } from '../tests/browser/png_support.mjs';

const RUNS = Number(process.argv[2] || 3);
const SIDE = 16384;
const PIXELS = 64000000;

function pageSize(perRow, maxU, stats, legendRows, rackRows) {
  const width = 42 + 270 * perRow;
  const rackHeight = (stats ? 56 : 38) + 32 * maxU;
  const height = 188 + 30 * legendRows + rackRows * rackHeight + Math.max(0, rackRows - 1) * 34 + 32;
  return { width, height };
}

function fits({ width, height }) {
  return 2 * width <= SIDE && 2 * height <= SIDE && 4 * width * height <= PIXELS;
}

// The layout with the most image pixels within the limits, full rows only.
function largestLayout() {
  let best = null;
  for (let perRow = 1; perRow <= 10; perRow++)
    for (let maxU = 1; maxU <= 60; maxU++)
      for (const stats of [true, false])
        for (let legendRows = 1; legendRows <= 40; legendRows++)
          for (let rackRows = 1; ; rackRows++) {
            const size = pageSize(perRow, maxU, stats, legendRows, rackRows);
            if (!fits(size)) break;
            const pixels = 4 * size.width * size.height;
            if (!best || pixels > best.pixels) best = { perRow, maxU, stats, legendRows, rackRows, pixels, ...size };
          }
  return best;
}

function inventory(rackCount, maxU, typeCount) {
  const types = Array.from({ length: typeCount }, (_, i) => (i === 0 ? '服务器' : `类型 ${i}`));
  const devices = [];
  const racks = [];
  for (let r = 0; r < rackCount; r++) {
    const rack = `机柜 R${r + 1}`;
    const list = [];
    for (let u = maxU; u >= 1; u--) {
      list.push({
        type: types[(r * maxU + u) % typeCount],
        name: `server-${r + 1}-${u}`,
        rack,
        start: u,
        end: u,
        description: '生产环境 应用服务器',
        model: 'PowerEdge R740',
        serial: `SN${r}${u}`,
        sourceRow: devices.length + list.length + 2,
      });
    }
    devices.push(...list);
    racks.push({ name: rack, devices: list });
  }
  return { devices, racks, types };
}

async function measure(page, data, settings) {
  return page.evaluate(
    async ({ data, settings }) => {
      const core = await import('/core/index.js');
      let drawnAt = 0;
      let raster = 0;
      const encode = OffscreenCanvas.prototype.convertToBlob;
      const scale = OffscreenCanvasRenderingContext2D.prototype.scale;
      OffscreenCanvas.prototype.convertToBlob = function (...args) {
        drawnAt = performance.now();
        return encode.apply(this, args);
      };
      // The first call on a fresh context is where its pixels are allocated.
      OffscreenCanvasRenderingContext2D.prototype.scale = function (...args) {
        const t = performance.now();
        scale.apply(this, args);
        raster = performance.now() - t;
      };
      try {
        const started = performance.now();
        const bytes = await core.generatePngDiagram(data, settings);
        const done = performance.now();
        return { total: done - started, raster, draw: drawnAt - started - raster, encode: done - drawnAt, size: bytes.length };
      } finally {
        OffscreenCanvas.prototype.convertToBlob = encode;
        OffscreenCanvasRenderingContext2D.prototype.scale = scale;
      }
    },
    { data, settings },
  );
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const big = largestLayout();
const cases = [
  {
    name: `largest allowed: perRow ${big.perRow}, maxU ${big.maxU}, stats ${big.stats ? 'on' : 'off'}, ` +
      `${big.rackRows * big.perRow} racks, ${big.legendRows * big.perRow} types`,
    perRow: big.perRow, maxU: big.maxU, stats: big.stats, racks: big.rackRows * big.perRow, types: big.legendRows * big.perRow,
  },
  { name: 'perRow 10, maxU 60, 20 racks, 10 types', perRow: 10, maxU: 60, stats: true, racks: 20, types: 10 },
  { name: 'defaults, 25 racks, 5 types', perRow: 5, maxU: 42, stats: true, racks: 25, types: 5 },
];

const server = await serveDist();
const browser = await launchChromium();
try {
  const page = await browser.context.newPage();
  await page.goto(server.origin + '/');
  console.log(`png bench: Chromium, median of ${RUNS} runs`);
  for (const c of cases) {
    const data = inventory(c.racks, c.maxU, c.types);
    const settings = { maxU: c.maxU, perRow: c.perRow, showRackStats: c.stats, descriptionMode: 'inside', language: 'zh-CN' };
    const size = pageSize(c.perRow, c.maxU, c.stats, Math.max(1, Math.ceil(c.types / c.perRow)), Math.ceil(c.racks / c.perRow));
    const runs = [];
    for (let i = 0; i < RUNS; i++) runs.push(await measure(page, data, settings));
    const pixels = 4 * size.width * size.height;
    console.log(`  ${c.name}`);
    console.log(`    image ${2 * size.width} × ${2 * size.height} = ${pixels.toLocaleString('en')} pixels, ${data.devices.length} devices`);
    const m = (key) => median(runs.map((r) => r[key]));
    console.log(
      `    total ${m('total').toFixed(0)} ms = raster ${m('raster').toFixed(0)} ms + draw ${m('draw').toFixed(0)} ms` +
        ` + encode ${m('encode').toFixed(0)} ms; PNG ${(runs[0].size / 1048576).toFixed(2)} MiB` +
        `; drawing / (raster + encoding) ${(m('draw') / (m('raster') + m('encode'))).toFixed(2)}`,
    );
  }
} finally {
  await browser.close();
  await server.close();
}
