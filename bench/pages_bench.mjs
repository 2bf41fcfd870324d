// The main window in Chromium: time from page load to the first full render;
// a workbook just under 20 MiB, and a plain one of as many devices with short
// texts, from the drop to the fitted diagram, against the core's own import of
// the same bytes in the same browser; and each export of
// 1,000 racks from the click to the bytes handed to save_export.
//   node bench/pages_bench.mjs        (after ./scripts/build.sh)
import crypto from 'node:crypto';
import path from 'node:path';
import { launchChromium, serveDist, serveFolder } from '../tests/browser/png_support.mjs';
import { dropFile, standIn } from '../tests/browser/main_support.mjs';
import { workbook as listWorkbook } from '../tests/browser/main_fixtures.mjs';

const HEADER = ['设备类型', '设备名称', '机柜名称', '开始U位', '结束U位', '型号', '序列号', '设备说明'];

function workbook(rows) {
  return listWorkbook(rows, '设备列表', HEADER);
}

// 10,000 devices in 1,000 racks; long random descriptions bring the file close to 20 MiB.
async function largeWorkbook() {
  const rows = [];
  for (let i = 0; i < 10000; i++) {
    const rack = `R${String(Math.floor(i / 10) + 1).padStart(4, '0')}`;
    const u = (i % 10) * 4 + 1;
    rows.push(['服务器', `dev-${i}`, rack, u, u + 1, 'R740', `SN${i}`, crypto.randomBytes(1950).toString('base64')]);
  }
  return workbook(rows);
}

async function racksWorkbook(racks) {
  const rows = [];
  for (let r = 0; r < racks; r++) {
    const rack = `R${String(r + 1).padStart(4, '0')}`;
    rows.push(['服务器', `web-${r}`, rack, 41, 42], ['网络设备', `sw-${r}`, rack, 38, 38], ['UPS', `ups-${r}`, rack, 1, 4]);
  }
  return workbook(rows);
}

function median(xs) {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
}

// 10,000 devices of one unit with short texts, 42 to a rack: 239 racks.
async function plainWorkbook() {
  const rows = [];
  for (let i = 0; i < 10000; i++) {
    const u = (i % 42) + 1;
    rows.push(['服务器', `srv-${i + 1}`, `R${String(Math.floor(i / 42) + 1).padStart(4, '0')}`, u, u, `M-${i % 17}`, `SN${100000 + i}`, `说明 ${i}`]);
  }
  return workbook(rows);
}

async function putBytes(page, bytes) {
  await page.evaluate((b64) => {
    const raw = atob(b64);
    const data = new Uint8Array(raw.length);
    for (let i = 0; i < raw.length; i++) data[i] = raw.charCodeAt(i);
    window.__qvBig = data;
  }, bytes.toString('base64'));
}

// Medians of two drops, each to the frame after the fitted diagram, and of
// two imports by the core alone of the same bytes in the same page.
async function dropToFitted(page, bytes) {
  await putBytes(page, bytes);
  const drops = [];
  const cores = [];
  for (let i = 0; i < 2; i++) {
    // Each drop starts from the empty box, as a first import does: the box
    // keeps what an identical diagram would leave unchanged.
    if (await page.locator('#removeFile').count()) {
      await page.click('#removeFile');
      await page.waitForFunction(() => !document.getElementById('previewContent'));
    }
    // The clock starts at the drop itself, not at making the file in the page.
    await page.evaluate(() => {
      window.__qvOld = document.getElementById('previewContent');
      document.getElementById('dropzone').addEventListener('drop', () => (window.__qvDropAt = performance.now()), { capture: true, once: true });
    });
    await dropFile(page, '#dropzone', `list-${i + 1}.xlsx`, bytes);
    drops.push(
      await page.evaluate(
        () =>
          new Promise((resolve) => {
            // Done once the fitted diagram has been drawn: the frame after the fit.
            const poll = () => {
              const c = document.getElementById('previewContent');
              if (c && c !== window.__qvOld && c.style.transform.startsWith('scale')) requestAnimationFrame(() => resolve(performance.now() - window.__qvDropAt));
              else requestAnimationFrame(poll);
            };
            requestAnimationFrame(poll);
          }),
      ),
    );
    cores.push(
      await page.evaluate(async () => {
        const core = await import('/core/index.js');
        const settings = { maxU: 42, perRow: 5, language: 'zh-CN', descriptionMode: 'inside', showRackStats: true, colors: {}, customTypes: [] };
        const started = performance.now();
        core.renderDiagram(await core.importInventory(window.__qvBig, settings), settings);
        return performance.now() - started;
      }),
    );
  }
  return { d: median(drops), c: median(cores) };
}

// QV_DIST names another built dist/ to measure (an earlier build's pages).
const server = process.env.QV_DIST ? await serveFolder(path.resolve(process.env.QV_DIST), { '/': '<!doctype html><title>blank</title>' }) : await serveDist();
const browser = await launchChromium();
const script = await standIn();

async function openPage() {
  const page = await browser.context.newPage();
  await page.setViewportSize({ width: 1366, height: 768 });
  await page.addInitScript(script);
  await page.goto(server.origin + '/pages/index.html');
  await page.waitForFunction(() => document.documentElement.dataset.ready === 'true');
  return page;
}

try {
  // First render: navigation start to the end of the first full render.
  const firsts = [];
  for (let i = 0; i < 7; i++) {
    const page = await openPage();
    firsts.push(await page.evaluate(() => performance.getEntriesByName('qv-first-render')[0].startTime));
    await page.close();
  }
  console.log(`first render: median ${median(firsts).toFixed(1)} ms over ${firsts.length} loads (goal < 150 ms)`);

  // Import of a large workbook and of a plain one (short texts, what most
  // lists are like): drop to fitted diagram, against the core alone.
  const big = await largeWorkbook();
  const plain = await plainWorkbook();
  const page = await openPage();
  for (const [label, bytes, goal] of [['long', big, 2], ['plain', plain, 3]]) {
    console.log(`${label} workbook: ${(bytes.length / 1048576).toFixed(2)} MiB, 10,000 devices`);
    const { d, c } = await dropToFitted(page, bytes);
    console.log(`  drop to fitted diagram: ${d.toFixed(0)} ms; the core's importInventory + renderDiagram alone ${c.toFixed(0)} ms; ratio ${(d / c).toFixed(2)} (goal ≤ ${goal})`);
  }
  // Where the rest goes: the same steps one by one on the same inventory,
  // in the page's own preview box, for each workbook, with the label lines laid
  // out and skipped.
  const f = (ms) => `${ms.toFixed(0)} ms`;
  for (const [label, bytes] of [['long', big], ['plain', plain]]) {
    await putBytes(page, bytes);
    for (const labels of ['shown', 'skipped']) {
      const parts = await page.evaluate(async (labels) => {
        const core = await import('/core/index.js');
        const settings = { maxU: 42, perRow: 5, language: 'zh-CN', descriptionMode: 'inside', showRackStats: true, colors: {}, customTypes: [] };
        const data = await core.importInventory(window.__qvBig, settings);
        const frame = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
        let t = performance.now();
        const lap = () => { const now = performance.now(); const ms = now - t; t = now; return ms; };
        const markup = core.renderDiagram(data, settings);
        const render = lap();
        const body = document.getElementById('previewBody');
        body.innerHTML = '<div id="previewViewport" class="preview-fit-viewport"><div id="previewStage" class="preview-stage"><div id="previewContent" class="preview-content" data-labels="' + labels + '">' + markup + '</div></div></div>';
        const insert = lap();
        void document.getElementById('previewContent').scrollWidth;
        const layout = lap();
        await frame();
        const paint = lap();
        const content = document.getElementById('previewContent');
        return { render, insert, layout, paint, chars: markup.length, labels: [...content.querySelectorAll('.device-label span')].reduce((n, e) => n + e.textContent.length, 0), elements: content.getElementsByTagName('*').length };
      }, labels);
      console.log(`${label} workbook, step by step, label lines ${labels === 'shown' ? 'laid out' : 'skipped (as a box too small to show them does)'}: renderDiagram ${f(parts.render)} (${(parts.chars / 1e6).toFixed(1)} M characters, ${(parts.labels / 1e6).toFixed(1)} M of them label text, ${parts.elements} elements); inserting ${f(parts.insert)}; first layout ${f(parts.layout)}; the next frame ${f(parts.paint)}`);
    }
  }

  // Exports of 1,000 racks: click to the bytes handed to save_export.
  const racks = await racksWorkbook(1000);
  await page.setInputFiles('#fileInput', { name: 'racks.xlsx', mimeType: 'application/octet-stream', buffer: racks });
  await page.waitForFunction(() => document.getElementById('previewCount').textContent === '1000 个机柜');
  await page.evaluate(() => {
    const host = window.__QUORVANE_INTERNALS__;
    window.__qvRouter.dialogAnswer = '/tmp/bench-out';
    // Skip the stand-in's recording of every byte: only the moment counts here.
    host.invoke = async (command, args) => {
      window.__qvHanded = { at: performance.now(), bytes: args.bytes.length };
      return null;
    };
  });
  for (const format of ['xlsx', 'docx', 'png']) {
    const times = [];
    let size = 0;
    let failure = null;
    for (let i = 0; i < 3; i++) {
      const r = await page.evaluate(
        (format) =>
          new Promise((resolve) => {
            window.__qvHanded = null;
            const started = performance.now();
            document.querySelector(`.export-button[data-format="${format}"]`).click();
            const poll = () => {
              if (window.__qvHanded) resolve({ ms: window.__qvHanded.at - started, bytes: window.__qvHanded.bytes });
              else if (!document.getElementById('language').disabled) resolve({ ms: performance.now() - started, failed: document.querySelector('.status-main').textContent });
              else setTimeout(poll, 5);
            };
            poll();
          }),
        format,
      );
      times.push(r.ms);
      size = r.bytes ?? 0;
      if (r.failed) failure = r.failed;
      await page.waitForFunction(() => !document.getElementById('language').disabled);
    }
    if (failure) console.log(`export ${format} of 1,000 racks: refused after ${median(times).toFixed(0)} ms: ${failure}`);
    else console.log(`export ${format} of 1,000 racks: median ${median(times).toFixed(0)} ms from click to save_export (${(size / 1048576).toFixed(2)} MiB)`);
  }
  const status = await page.evaluate(() => document.querySelector('.status-main').textContent);
  if (!/\/tmp\/bench-out/.test(status)) console.log(`note: last status "${status}"`);
  await page.close();
} finally {
  await browser.close();
  await server.close();
}
