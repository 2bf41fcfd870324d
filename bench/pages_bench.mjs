// The main window in Chromium: time from page load to the first full render;
// a workbook just under 20 MiB, and a plain one of as many devices with short
// texts, from the drop to the fitted diagram, against the core's own import of
// the same bytes in the same browser; and each export from the click to the
// bytes handed to save_export, against its renderer alone in the same page.
//   node bench/pages_bench.mjs        (after ./scripts/build.sh)
import path from 'node:path';
import { launchChromium, serveDist, serveFolder } from '../tests/browser/png_support.mjs';
import { dropFile, standIn } from '../tests/browser/main_support.mjs';
import { fullRacksWorkbook, largeWorkbook, plainWorkbook } from './bench_workbooks.mjs';

function median(xs) {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
}

// The stand-in's save_export notes the moment and the size of the bytes it
// is handed, and writes nothing; the dialog answers with a path.
async function stubSave(page) {
  await page.evaluate(() => {
    const host = window.__QUORVANE_INTERNALS__;
    window.__qvRouter.dialogAnswer = '/tmp/bench-out';
    const invoke = host.invoke.bind(host);
    host.invoke = async (command, args) => {
      if (command !== 'save_export') return invoke(command, args);
      window.__qvHanded = { at: performance.now(), bytes: args.bytes.length };
      return null;
    };
  });
}

// window.__qvBig as the page's file, until its diagram is drawn and fitted.
async function importForExport(page, label) {
  // From the empty box, so that the diagram drawn is the new one.
  if (await page.locator('#removeFile').count()) {
    await page.click('#removeFile');
    await page.waitForFunction(() => !document.getElementById('previewContent'));
  }
  await page.evaluate(async (name) => {
    const old = document.getElementById('previewContent');
    const transfer = new DataTransfer();
    transfer.items.add(new File([window.__qvBig], name));
    const zone = document.getElementById('dropzone');
    for (const type of ['dragenter', 'dragover', 'drop']) zone.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: transfer }));
    await new Promise((resolve) => {
      const poll = () => {
        const c = document.getElementById('previewContent');
        if (c && c !== old && c.style.transform.startsWith('scale')) requestAnimationFrame(() => requestAnimationFrame(resolve));
        else setTimeout(poll, 20);
      };
      poll();
    });
  }, `${label}.xlsx`);
}

// Medians of three exports from the click to the bytes handed to
// save_export, of three the same with the preview box not laid out, and of
// three runs of the renderer alone on the same bytes in the same page.
async function exportTimes(page, format) {
  const once = (hidden) =>
    page.evaluate(
      ({ format, hidden }) =>
        new Promise((resolve) => {
          const body = document.getElementById('previewBody');
          if (hidden) body.style.display = 'none';
          // Hidden, the box is out of the layout before the click; the frames first.
          const frames = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(r, 100))));
          (hidden ? frames() : Promise.resolve()).then(() => {
          window.__qvHanded = null;
          const button = document.querySelector(`.export-button[data-format="${format}"]`);
          const started = performance.now();
          button.click();
          const handler = performance.now() - started;
          const poll = () => {
            const ended = !document.getElementById('language').disabled && /保存成功|导出失败/.test(document.querySelector('.status-main')?.textContent ?? '');
            if (window.__qvHanded && ended) {
              body.style.display = '';
              resolve({ ms: window.__qvHanded.at - started, handler, bytes: window.__qvHanded.bytes });
            } else if (ended) {
              body.style.display = '';
              resolve({ failed: document.querySelector('.status-main').textContent });
            } else setTimeout(poll, 5);
          };
          // The busy state shows only after the click's turn.
          setTimeout(poll, 0);
          });
        }),
      { format, hidden },
    );
  const flows = [];
  const handlers = [];
  const unlaid = [];
  let size = 0;
  // The first export of a format warms its renderer up; it is not counted.
  for (let i = 0; i <= 3; i++) {
    const r = await once(false);
    if (r.failed) return { failure: r.failed };
    if (i === 0) continue;
    flows.push(r.ms);
    handlers.push(r.handler);
    size = r.bytes;
    // The page settles (its next frames) before the next click.
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(r, 50)))));
  }
  for (let i = 0; i < 3; i++) unlaid.push((await once(true)).ms);
  const alone = await page.evaluate(async (format) => {
    const core = await import('/core/index.js');
    const settings = { maxU: 42, perRow: 5, language: 'zh-CN', descriptionMode: 'inside', showRackStats: true, colors: { ...core.TYPE_COLORS }, customTypes: [] };
    const data = await core.importInventory(window.__qvBig, settings);
    const render = { xlsx: core.generateExcelDiagram, docx: core.generateWordDocument, png: core.generatePngDiagram }[format];
    const times = [];
    for (let i = 0; i < 3; i++) {
      const t = performance.now();
      await render(data, settings);
      times.push(performance.now() - t);
    }
    return times.sort((a, b) => a - b)[1];
  }, format);
  return { flow: median(flows), handler: median(handlers), unlaid: median(unlaid), alone, size };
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


  // Exports, from the click to the bytes handed to save_export, beside the
  // renderer alone in the same page: the 10,000-device lists (their diagram
  // in the preview box, 53,000 elements; a PNG of them is over its size
  // limit) and 25 full racks, the most the PNG allows at the default settings.
  await putBytes(page, await fullRacksWorkbook(25));
  await page.evaluate(() => (window.__qvRacks = window.__qvBig));
  await stubSave(page);
  for (const [label, bytes, formats] of [
    ['plain 10,000-device list', plain, ['xlsx', 'docx']],
    ['long 10,000-device list', big, ['xlsx', 'docx']],
    ['25 full racks (1,050 devices)', null, ['xlsx', 'docx', 'png']],
  ]) {
    if (bytes) await putBytes(page, bytes);
    else await page.evaluate(() => (window.__qvBig = window.__qvRacks));
    await importForExport(page, label);
    for (const format of formats) {
      const r = await exportTimes(page, format);
      if (r.failure) {
        console.log(`export ${format} of the ${label}: refused: ${r.failure}`);
        continue;
      }
      console.log(
        `export ${format} of the ${label}: click to save_export median ${f(r.flow)} (${(r.size / 1048576).toFixed(2)} MiB; the click's own handler ${f(r.handler)}); ` +
          `renderer alone ${f(r.alone)}; ratio ${(r.flow / r.alone).toFixed(2)} (goal ≤ 1.2); with the preview box not laid out ${f(r.unlaid)}`,
      );
    }
  }
  await page.close();
} finally {
  await browser.close();
  await server.close();
}
