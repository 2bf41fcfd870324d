// The main window's layout at four window sizes in Simplified Chinese and
// English: screenshots kept under build/screenshots for a look, and the boxes
// the layout fixes (sidebar, panels, diagram columns, breakpoints).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { ROOT, launchChromium, openMain, pickFile, servePages } from './main_support.mjs';
import { example, workbook } from './main_fixtures.mjs';
import { decodePng } from './png_support.mjs';

const OUT = path.join(ROOT, 'build/screenshots');
const SIZES = [
  [1366, 768],
  [1180, 700],
  [980, 680],
  [520, 800],
];

let server;
let browser;
before(async () => {
  fs.mkdirSync(OUT, { recursive: true });
  server = await servePages();
  browser = await launchChromium();
});
after(async () => {
  await browser?.close();
  await server?.close();
});

function boxes(page) {
  return page.evaluate(() => {
    const r = (s) => {
      const e = document.querySelector(s);
      if (!e) return null;
      const b = e.getBoundingClientRect();
      return { x: b.x, y: b.y, w: b.width, h: b.height };
    };
    const cards = Array.from(document.querySelectorAll('#previewContent .rack-card'), (c) => ({ left: c.offsetLeft, top: c.offsetTop, w: c.offsetWidth, h: c.offsetHeight }));
    const axes = Array.from(document.querySelectorAll('#previewContent .u-axis'), (a) => a.offsetWidth);
    const viewport = document.getElementById('previewViewport');
    const stage = document.getElementById('previewStage');
    return {
      sidebar: r('.sidebar'), importPanel: r('.import-panel'), previewPanel: r('.preview-panel'), statusPanel: r('.status-panel'),
      cards, axes, viewport: { w: viewport.clientWidth, h: viewport.clientHeight }, stage: { w: stage.offsetWidth, h: stage.offsetHeight },
      transform: document.getElementById('previewContent').style.transform,
      overflowX: document.documentElement.scrollWidth > window.innerWidth,
    };
  });
}

// Both selectors of the settings page look like its other fields, not like
// the web view's own controls: white inside, a 1 px border of the fields'
// colour, radius 7 px, the text 9 px below the top and 12 px in from the left.
async function checkSelects(page) {
  for (const id of ['language', 'descriptionMode']) {
    const look = await page.evaluate((id) => {
      const c = getComputedStyle(document.getElementById(id));
      return [c.appearance, c.paddingTop, c.paddingBottom, c.paddingLeft, c.borderTopWidth, c.borderTopStyle, c.borderTopColor, c.borderTopLeftRadius];
    }, id);
    assert.deepEqual(look, ['none', '9px', '9px', '12px', '1px', 'solid', 'rgb(214, 224, 238)', '7px'], id);
    const shot = decodePng(await page.locator(`#${id}`).screenshot());
    const middle = Math.floor(shot.height / 2);
    // The box may start part of a pixel down: its top border is on the first or the second row.
    const top = [0, 1].map((y) => shot.color(Math.floor(shot.width / 2), y));
    assert.ok(top.includes('#D6E0EE'), `${id}: the top border as drawn (${top})`);
    assert.deepEqual([shot.color(0, middle), shot.color(4, middle)], ['#D6E0EE', '#FFFFFF'], `${id}: the left border and the inside as drawn`);
  }
}

for (const language of ['zh-CN', 'en']) {
  for (const [width, height] of SIZES) {
    test(`layout at ${width}×${height} in ${language}`, async () => {
      const page = await openMain(browser.context, server.origin, { stored: JSON.stringify({ language }), viewport: { width, height } });
      try {
        await pickFile(page, 'example.xlsx', example(language));
        await page.waitForFunction(() => document.getElementById('previewViewport'));
        await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
        const name = `main-${language}-${width}x${height}`;
        await page.screenshot({ path: path.join(OUT, `${name}.png`) });
        const b = await boxes(page);
        assert.equal(b.overflowX, false, 'the page is never wider than the window');
        assert.equal(b.importPanel.h, 320);
        assert.equal(b.previewPanel.h, 320);
        if (width > 1000) {
          assert.equal(b.importPanel.y, b.previewPanel.y, 'the two top panels side by side');
          assert.ok(b.importPanel.w >= 310 && b.importPanel.w <= 385, `import panel ${b.importPanel.w}`);
          assert.equal(b.previewPanel.x - (b.importPanel.x + b.importPanel.w), 20);
        } else {
          assert.equal(b.importPanel.x, b.previewPanel.x, 'the import panel above the preview');
          assert.equal(b.previewPanel.y - (b.importPanel.y + b.importPanel.h), width <= 520 ? 12 : 20);
        }
        if (width > 600) {
          assert.equal(b.sidebar.w, 58, 'collapsed sidebar');
          await page.click('#toggleSidebar');
          await page.waitForFunction(() => document.querySelector('.sidebar').getAnimations().length === 0);
          const open = await boxes(page);
          assert.equal(open.sidebar.w, width > 1180 ? 174 : 154, 'expanded sidebar');
          assert.equal(await page.locator('.version').isVisible(), true);
          await page.screenshot({ path: path.join(OUT, `${name}-sidebar-open.png`) });
          assert.ok(open.stage.w <= open.viewport.w && open.stage.h <= open.viewport.h, 'refitted to the narrower box');
          await page.click('#toggleSidebar');
        } else {
          assert.equal(b.sidebar.w, width, 'the sidebar is a strip across the window');
          assert.equal(b.sidebar.h, 58);
          assert.equal(await page.locator('#toggleSidebar').isVisible(), false);
          assert.equal(await page.locator('.nav-item span').first().isVisible(), true);
        }
        // The diagram's fixed columns, gaps and axes, scaled as one to fit the box.
        assert.ok(b.cards.every((c) => c.w === 130), 'cards 130 px wide');
        assert.equal(b.cards[1].left - b.cards[0].left, 144, '14 px between columns');
        assert.equal(b.cards[5].top - b.cards[0].top, b.cards[0].h + 16, '16 px between rows');
        assert.ok(b.axes.every((w) => w === 19), 'U axes 19 px');
        assert.match(b.transform, /^scale\(/);
        assert.ok(b.stage.w <= b.viewport.w && b.stage.h <= b.viewport.h, 'the whole diagram is seen');
        await page.click('.nav-item[data-page="settings"]');
        // Hidden with its page, the box measures nothing: the diagram stays unscaled, never NaN.
        await page.setViewportSize({ width: width - 10, height });
        await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
        assert.equal(await page.evaluate(() => document.getElementById('previewContent').style.transform), '');
        await page.setViewportSize({ width, height });
        await page.screenshot({ path: path.join(OUT, `${name}-settings.png`), fullPage: true });
        if (width === SIZES[0][0]) await checkSelects(page);
      } finally {
        await page.close();
      }
    });
  }
}

// Long type names in English with four racks a row: the legend wraps inside
// the grid's width, so the diagram measures its grid and the fit shrinks it
// no more than its racks need.
const LONG_TYPES = ['Fibre Channel storage area network director switch', 'Uninterruptible power distribution cabinet', 'Out-of-band management console server', 'Hyperconverged infrastructure appliance node'];

test('the legend wraps inside the grid: the diagram is as wide as its racks', async () => {
  const rows = [];
  for (let r = 0; r < 8; r++) LONG_TYPES.forEach((type, i) => rows.push([type, `d-${r}-${i}`, `A${r + 1}`, 1 + i * 5, 4 + i * 5]));
  const stored = JSON.stringify({ maxU: 42, perRow: 4, language: 'en', descriptionMode: 'inside', showRackStats: true, colors: {}, customTypes: [] });
  const page = await openMain(browser.context, server.origin, { stored });
  try {
    await pickFile(page, 'long-types.xlsx', await workbook(rows));
    await page.waitForFunction(() => document.getElementById('previewContent')?.style.transform.startsWith('scale'));
    const m = await page.evaluate(() => {
      const content = document.getElementById('previewContent');
      const legend = content.querySelector('.preview-legend');
      const viewport = document.getElementById('previewViewport');
      return {
        content: content.scrollWidth,
        grid: content.querySelector('.rack-grid').offsetWidth,
        legend: legend.offsetWidth,
        lines: new Set(Array.from(legend.children, (e) => e.offsetTop)).size,
        scale: Number(/scale\(([^)]+)\)/.exec(content.style.transform)[1]),
        room: Math.min(viewport.clientWidth / content.scrollWidth, viewport.clientHeight / content.scrollHeight, 1),
      };
    });
    assert.equal(m.grid, 562);
    assert.equal(m.content, 562, JSON.stringify(m));
    assert.equal(m.legend, 562, JSON.stringify(m));
    assert.ok(m.lines > 1, 'the legend wraps');
    assert.ok(Math.abs(m.scale - m.room) < 1e-5, JSON.stringify(m));
  } finally {
    await page.close();
  }
});

test('the preview box lays out label lines only at a scale that shows them: a large diagram skips them from its insertion, a small one shows them', async () => {
  const page = await openMain(browser.context, server.origin);
  try {
    const labels = () => page.evaluate(() => {
      const c = document.getElementById('previewContent');
      return [c.getAttribute('data-labels'), getComputedStyle(c.querySelector('.device-label')).display];
    });
    // 240 racks: every change of the box's content is watched, so the state at insertion counts.
    await page.evaluate(() => {
      window.__qvSeen = [];
      new MutationObserver(() => {
        const c = document.getElementById('previewContent');
        if (c && !c.style.transform) window.__qvSeen.push(c.getAttribute('data-labels'));
      }).observe(document.getElementById('previewBody'), { childList: true, subtree: true });
    });
    const rows = [];
    for (let r = 0; r < 240; r++) rows.push(['服务器', `web-${r}`, `R${r}`, 40, 42], ['UPS', `ups-${r}`, `R${r}`, 1, 4]);
    await pickFile(page, 'large.xlsx', await workbook(rows));
    await page.waitForFunction(() => document.getElementById('previewContent')?.style.transform.startsWith('scale'));
    assert.deepEqual(await labels(), ['skipped', 'none']);
    assert.deepEqual(await page.evaluate(() => [...new Set(window.__qvSeen)]), ['skipped']);
    await page.click('#removeFile');
    await pickFile(page, 'small.xlsx', await workbook(rows.slice(0, 6)));
    await page.waitForFunction(() => document.getElementById('previewCount').textContent === '3 个机柜' && document.getElementById('previewContent').style.transform.startsWith('scale'));
    assert.deepEqual(await labels(), ['shown', 'block']);
  } finally {
    await page.close();
  }
});
