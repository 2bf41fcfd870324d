// The editor window at its largest in Chromium: a 10,000-row × 64-column
// table from the init's arrival to the first page shown, a page switch and a
// keystroke; then, for tables of 10,000 rows × 8 and × 64 columns imported
// into the real main window, the Edit click (its handler, the window request,
// the table shown) and the apply round trip (editor → main window rebuild
// and refresh → result shown in the editor), once with the main window
// settled before each apply and once back to back. Prints figures; asserts
// nothing on time. Goals: first page ≤ 300 ms, page switch ≤ 50 ms,
// keystroke ≤ 2 ms, apply round trip ≤ 1.5 s (8 columns) and ≤ 2 s (64). Run after scripts/build-pages.mjs:
//   node bench/editor_bench.mjs
import * as core from '../dist/core/index.js';
import { servePages, startWindows } from '../tests/browser/windows_support.mjs';

const HEADERS8 = ['设备类型', '设备名称', '机柜名称', '开始U位', '结束U位', '型号', '序列号', '设备说明'];
const SETTINGS = { maxU: 42, perRow: 5, language: 'zh-CN', descriptionMode: 'inside', showRackStats: true, colors: {}, customTypes: [] };
const TOKEN = '0123abcd-0000-4000-8000-000000000001';
const RUNS = 5;

function rows8(n) {
  return Array.from({ length: n }, (_, i) => {
    const u = (i % 42) + 1;
    return ['服务器', `srv-${i + 1}`, `R${String(Math.floor(i / 42) + 1).padStart(4, '0')}`, String(u), String(u), `M-${i % 17}`, `SN${100000 + i}`, `说明 ${i}`];
  });
}

function wide(n, columns) {
  const headers = HEADERS8.concat(Array.from({ length: columns - 8 }, (_, c) => `额外列 ${c + 1}`));
  const rows = rows8(n).map((r, i) => r.concat(Array.from({ length: columns - 8 }, (_, c) => `v${i}-${c}`)));
  return { sourceSheetName: '设备列表', headers, rows };
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const fmt = (ms) => `${ms.toFixed(1)} ms`;

const server = await servePages();
const { router, close } = await startWindows(server.origin);
try {
  // --- 10,000 × 64 in an editor, the runner playing the main window ---
  const label = 'rack-editor-' + TOKEN;
  const page = await router.open(label, `editor.html?token=${TOKEN}&language=zh-CN&owner=o`);
  await page.setViewportSize({ width: 1240, height: 780 });
  await router.until(() => router.sent('rack-editor-ready')[0], 'ready');
  const init = router.listeners.find((l) => l.label === label && l.event === 'rack-editor-init');
  const table = wide(10_000, 64);
  const first = [];
  for (let run = 0; run < RUNS; run++) {
    // Time inside the page from the event's arrival to the first frame after the draw.
    const t = await page.evaluate(
      ([doc, id, payload]) =>
        new Promise((resolve) => {
          const t0 = performance.now();
          window.__qvDeliver(doc, id, 'rack-editor-init', payload);
          void document.body.offsetHeight;
          const drawn = performance.now() - t0;
          requestAnimationFrame(() => setTimeout(() => resolve({ drawn, frame: performance.now() - t0 }), 0));
        }),
      [init.doc, init.id, { token: TOKEN, table, settings: SETTINGS, fileName: 'big.xlsx', isNew: false }],
    );
    first.push(t);
  }
  const cells = await page.locator('textarea.cell-input').count();

  const switches = await page.evaluate(async (runs) => {
    const out = [];
    for (let i = 0; i < runs * 2; i++) {
      const id = i % 2 === 0 ? 'nextPage' : 'previousPage';
      const t0 = performance.now();
      document.getElementById(id).click();
      void document.body.offsetHeight;
      out.push(performance.now() - t0);
      await new Promise((r) => requestAnimationFrame(r));
    }
    return out;
  }, RUNS);

  const keys = await page.evaluate(() => {
    const cell = document.querySelector('textarea[data-row="3"][data-column="5"]');
    cell.focus();
    const out = [];
    for (let i = 0; i < 500; i++) {
      const t0 = performance.now();
      cell.value += 'x';
      cell.dispatchEvent(new InputEvent('input', { bubbles: true, data: 'x', inputType: 'insertText' }));
      out.push(performance.now() - t0);
    }
    return out;
  });

  console.log(`editor, 10,000 × 64 (${cells} cells on a page)`);
  console.log(`  init → first page drawn      median ${fmt(median(first.map((f) => f.drawn)))}  (first frame ${fmt(median(first.map((f) => f.frame)))})  goal 300 ms`);
  console.log(`  page switch                  median ${fmt(median(switches))}  max ${fmt(Math.max(...switches))}  goal 50 ms`);
  console.log(`  keystroke                    median ${fmt(median(keys))}  max ${fmt(Math.max(...keys))}  goal 2 ms`);

  // --- apply round trip through the real main window, 10,000 × 8 and 10,000 × 64 ---
  const main = await router.open('main', 'index.html');
  await main.waitForFunction(() => document.documentElement.dataset.ready === 'true');
  // The main window's own share, timed inside it: from the apply's delivery
  // to the result's send, and from there until its next two frames are drawn.
  await main.evaluate(() => {
    const deliver = window.__qvDeliver;
    window.__qvDeliver = (doc, id, event, payload, json) => {
      if (event === 'rack-editor-apply') window.__qvApplyAt = performance.now();
      return deliver(doc, id, event, payload, json);
    };
    const api = window.__QUORVANE_INTERNALS__;
    const emitTo = api.emitTo;
    api.emitTo = (label, event, payload) => {
      if (event === 'rack-editor-result') {
        const sent = performance.now();
        const entry = { answer: sent - window.__qvApplyAt, drawn: null };
        (window.__qvApplyLog ??= []).push(entry);
        requestAnimationFrame(() => requestAnimationFrame(() => (entry.drawn = performance.now() - sent)));
      }
      return emitTo(label, event, payload);
    };
    // The Edit click's own time: until its handler returns.
    document.addEventListener('click', (e) => (window.__qvClickAt = performance.now()), true);
    window.addEventListener('click', () => (window.__qvClickTook = performance.now() - window.__qvClickAt));
  });
  // Two frames and an idle moment of the main window: its diagram is laid out and shown.
  const settled = () =>
    main.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => requestIdleCallback(() => resolve(), { timeout: 10_000 })))));

  async function roundTrips(columns, runs) {
    const bytes = Buffer.from((await core.exportEditedWorkbook(wide(10_000, columns), SETTINGS)).buffer);
    await main.setInputFiles('#fileInput', { name: `big-${columns}.xlsx`, mimeType: 'application/octet-stream', buffer: bytes });
    await main.waitForFunction((n) => document.querySelector('.file-name')?.textContent === n && document.getElementById('editFile'), `big-${columns}.xlsx`, { timeout: 60_000 });
    await settled();
    const opened = router.callsOf('createWindow', 'main').length;
    const t0 = Date.now();
    await main.click('#editFile');
    const editorLabel = (await router.until(() => router.callsOf('createWindow', 'main')[opened], 'the editor', 60_000)).args[0];
    const asked = router.callsOf('createWindow', 'main')[opened].at - t0;
    const editor = await router.until(() => router.page(editorLabel), 'its page', 60_000);
    await editor.waitForSelector('.editor-grid', { timeout: 60_000 });
    const shown = Date.now() - t0;
    const clickTook = await main.evaluate(() => window.__qvClickTook);
    console.log(`editor opening, 10,000 × ${columns}: click handler ${fmt(clickTook)}, window asked for after ${fmt(asked)}, table shown after ${fmt(shown)}`);

    async function applies(settle) {
      const trips = [];
      const parts = [];
      for (let run = 0; run < runs; run++) {
        await editor.fill('textarea[data-row="0"][data-column="1"]', `srv-renamed-${settle ? 's' : 'b'}${run}`);
        if (settle) await settled();
        const before = router.sent('rack-editor-result').length;
        const t0 = Date.now();
        await editor.click('#applySheet');
        await editor.waitForFunction(() => /已更新主窗口机柜图/.test(document.getElementById('editorMessage')?.textContent ?? ''), null, { timeout: 60_000, polling: 5 });
        const total = Date.now() - t0;
        const apply = router.calls.findLast((c) => c.kind === 'emit' && c.args[0] === 'rack-editor-apply');
        const result = router.calls.findLast((c) => c.kind === 'emitTo' && c.args[1] === 'rack-editor-result');
        if (router.sent('rack-editor-result').length !== before + 1) throw new Error('no result');
        // Asking the main window anything waits until it is free; back to back asks nothing until the end.
        if (settle) await settled();
        trips.push(total);
        parts.push([apply.at - t0, result.at - apply.at, t0 + total - result.at]);
        await editor.evaluate(() => {
          const m = document.getElementById('editorMessage');
          m.textContent = '';
        });
      }
      await settled();
      const log = (await main.evaluate(() => window.__qvApplyLog.splice(0))).slice(-runs);
      log.forEach((entry, i) => parts[i].push(entry.answer, entry.drawn ?? NaN));
      const part = (i) => fmt(median(parts.map((p) => p[i])));
      console.log(`  ${settle ? 'settled     ' : 'back to back'}  median ${fmt(median(trips))}  min ${fmt(Math.min(...trips))}  goal ${columns > 8 ? '2 s' : '1.5 s'}`);
      console.log(`    click → apply sent ${part(0)}, apply → result sent ${part(1)} (in the main window: apply arrived → result sent ${part(3)}), result → shown ${part(2)}`);
      console.log(`    the main window's next two frames after its answer (diagram laid out and shown) ${part(4)}`);
    }
    console.log(`apply round trip, 10,000 × ${columns} (editor click → main window rebuilds and redraws → result shown)`);
    // Settled: each apply starts once the main window shows the previous one, as a user's next apply would.
    await applies(true);
    // Back to back: each apply starts as soon as the previous result is shown.
    await applies(false);
    await editor.close();
  }
  await roundTrips(8, RUNS);
  await roundTrips(64, RUNS);
  console.log('  (the router carries each event through the test process; the host relays it directly)');
} finally {
  await close();
  await server.close();
}
