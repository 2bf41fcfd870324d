// The editor and enlarged-preview windows at 1240×780 and 800×600 in zh-CN
// and en: the boxes their style sheets fix, and screenshots under
// build/screenshots/windows/ to look at.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import * as core from '../../dist/core/index.js';
import { inventory } from './png_support.mjs';
import { ROOT, servePages, startWindows } from './windows_support.mjs';

const OUT = path.join(ROOT, 'build/screenshots/windows');
const SIZES = [[1240, 780], [800, 600]];
const LANGUAGES = ['zh-CN', 'en'];
const SETTINGS = { maxU: 42, perRow: 5, descriptionMode: 'inside', showRackStats: true, colors: {}, customTypes: [] };
const EN_HEADERS = ['Device Type', 'Device Name', 'Rack Name', 'Start U', 'End U', 'Model', 'Serial Number', 'Description'];
let server;
let windows;

before(async () => {
  fs.mkdirSync(OUT, { recursive: true });
  server = await servePages();
  windows = await startWindows(server.origin);
});
after(async () => {
  await windows?.close();
  await server?.close();
});

function token(n) {
  return `0123abcd-0000-4000-8000-${String(n).padStart(12, '0')}`;
}

const boxes = (page) =>
  page.evaluate(() => {
    const w = (el) => Math.round(el.getBoundingClientRect().width * 100) / 100;
    const h = (el) => Math.round(el.getBoundingClientRect().height * 100) / 100;
    const head = Array.from(document.querySelectorAll('thead th'));
    const body = Array.from(document.querySelector('tbody tr').children);
    return {
      headerRow: h(document.querySelector('thead tr')),
      headerCells: head.map(h),
      rowNumber: [w(head[0]), w(body[0])],
      actions: [w(head.at(-1)), w(body.at(-1))],
      u: head.filter((c) => c.classList.contains('u-column')).map(w).concat(body.filter((c) => c.classList.contains('u-column')).map(w)),
      data: head.slice(1, -1).filter((c) => !c.classList.contains('u-column')).map(w),
      required: head.filter((c) => c.classList.contains('required-header')).length,
      docScroll: [document.documentElement.scrollWidth - innerWidth, document.documentElement.scrollHeight - innerHeight],
      gridScrolls: (() => {
        const g = document.querySelector('.editor-grid-wrap');
        return g.scrollWidth > g.clientWidth;
      })(),
    };
  });

test('editor windows: header row 42 px, U columns 92 px, row numbers 56 px, no page scroll', async () => {
  const { router } = windows;
  let n = 0;
  for (const language of LANGUAGES) {
    const headers = language === 'en' ? EN_HEADERS : core.createBlankTable('zh-CN').headers;
    const rows = Array.from({ length: 60 }, (_, i) => ['服务器', `web-${i + 1}`, 'A01', String(i % 40 + 1), String(i % 40 + 1), 'R740', `SN-${i}`, i % 3 ? '' : '前端 <主> & "备"']);
    for (const [width, height] of SIZES) {
      const tk = token(++n);
      const label = 'rack-editor-' + tk;
      const page = await router.open(label, `editor.html?token=${tk}&language=${language}&owner=o`);
      await page.setViewportSize({ width, height });
      await router.until(() => router.sent('rack-editor-ready').find((e) => e.payload.token === tk), 'ready');
      await router.emit('rack-editor-init', { token: tk, table: { sourceSheetName: language === 'en' ? 'Device List' : '设备列表', headers, rows }, settings: { ...SETTINGS, language }, fileName: 'machine-room.xlsx', isNew: false }, label);
      await page.waitForSelector('.editor-grid');
      await page.fill('textarea[data-row="1"][data-column="1"]', 'edited');
      await page.evaluate(() => document.fonts.ready);
      const b = await boxes(page);
      const where = `${language} ${width}×${height}`;
      assert.equal(b.headerRow, 42, where);
      assert.ok(b.headerCells.every((x) => x === 42), where);
      assert.deepEqual(b.rowNumber, [56, 56], where);
      assert.deepEqual(b.actions, [70, 70], where);
      assert.deepEqual(b.u, [92, 92, 92, 92], where);
      assert.ok(b.data.every((x) => x >= 160), `${where}: ${b.data}`);
      assert.equal(b.required, 5, where);
      assert.deepEqual(b.docScroll, [0, 0], where);
      await page.screenshot({ path: path.join(OUT, `editor-${language}-${width}x${height}.png`) });
      await page.close();
    }
  }
});

test('enlarged-preview windows: fitted whole, header and buttons in place, no page scroll', async () => {
  const { router } = windows;
  let n = 100;
  for (const language of LANGUAGES) {
    for (const [width, height] of SIZES) {
      const tk = token(++n);
      const label = 'rack-preview-' + tk;
      const page = await router.open(label, `preview.html?token=${tk}&language=${language}&owner=o`);
      await page.setViewportSize({ width, height });
      await router.until(() => router.sent('rack-preview-ready').find((e) => e.payload.token === tk), 'ready');
      await router.emit('rack-preview-data', { html: core.renderDiagram(inventory(8, 2), { ...SETTINGS, language }), language }, label);
      await page.waitForSelector('#popupContent .rack-grid');
      await page.evaluate(() => document.fonts.ready.then(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))));
      const b = await page.evaluate(() => {
        const r = (s) => document.querySelector(s).getBoundingClientRect();
        const viewport = document.getElementById('popupViewport');
        return {
          stage: r('#popupStage'),
          viewport: r('#popupViewport'),
          inner: [viewport.clientWidth, viewport.clientHeight],
          card: document.querySelector('#popupContent .rack-card').offsetWidth,
          axis: document.querySelector('#popupContent .u-axis').offsetWidth,
          docScroll: [document.documentElement.scrollWidth - innerWidth, document.documentElement.scrollHeight - innerHeight],
          pressed: document.getElementById('fitView').getAttribute('aria-pressed'),
        };
      });
      const where = `${language} ${width}×${height}`;
      assert.ok(b.stage.width <= b.inner[0] && b.stage.height <= b.inner[1], where);
      assert.equal(b.card, 130, where);
      assert.equal(b.axis, 19, where);
      assert.deepEqual(b.docScroll, [0, 0], where);
      assert.equal(b.pressed, 'true');
      await page.screenshot({ path: path.join(OUT, `preview-${language}-${width}x${height}.png`) });
      await page.click('#actualView');
      await page.screenshot({ path: path.join(OUT, `preview-actual-${language}-${width}x${height}.png`) });
      await page.close();
    }
  }
});

test('enlarged preview: the legend of long type names wraps inside the grid, the content is the grid and its padding', async () => {
  const { router } = windows;
  const tk = token(900);
  const label = 'rack-preview-' + tk;
  const page = await router.open(label, `preview.html?token=${tk}&language=en&owner=o`);
  try {
    await page.setViewportSize({ width: 1240, height: 780 });
    await router.until(() => router.sent('rack-preview-ready').find((e) => e.payload.token === tk), 'ready');
    const data = inventory(8, 3);
    data.types = ['Fibre Channel storage area network director switch', 'Uninterruptible power distribution cabinet', 'Out-of-band management console server', 'Hyperconverged infrastructure appliance node'];
    await router.emit('rack-preview-data', { html: core.renderDiagram(data, { ...SETTINGS, perRow: 4, language: 'en' }), language: 'en' }, label);
    await page.waitForFunction(() => document.getElementById('popupContent').style.transform.startsWith('scale'));
    const m = await page.evaluate(() => {
      const content = document.getElementById('popupContent');
      const legend = content.querySelector('.preview-legend');
      return { content: content.scrollWidth, legend: legend.offsetWidth, lines: new Set(Array.from(legend.children, (e) => e.offsetTop)).size };
    });
    assert.deepEqual(m.content, 562 + 2 * 22, JSON.stringify(m));
    assert.equal(m.legend, 562);
    assert.ok(m.lines > 1, 'the legend wraps');
  } finally {
    await page.close();
  }
});
