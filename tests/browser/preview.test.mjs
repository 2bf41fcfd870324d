// The enlarged-preview window in Chromium, the test runner playing the host
// and the main window: the invalid link, the waiting text, the data and its
// language, both zoom modes, and language changes of its owner and others.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { build } from 'esbuild';
import * as core from '../../dist/core/index.js';
import { inventory } from './png_support.mjs';
import { launchChromium, ROOT, servePages, startWindows } from './windows_support.mjs';

const OWNER = 'aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee';
const TOKEN = '0123abcd-0000-4000-8000-000000000001';
const SETTINGS = { maxU: 42, perRow: 5, language: 'zh-CN', descriptionMode: 'inside', showRackStats: true, colors: {}, customTypes: [] };
let server;
let windows;

before(async () => {
  server = await servePages();
  windows = await startWindows(server.origin);
});
after(async () => {
  await windows?.close();
  await server?.close();
});

const zoom = (page) =>
  page.evaluate(() => {
    const content = document.getElementById('popupContent');
    const stage = document.getElementById('popupStage');
    const viewport = document.getElementById('popupViewport');
    return {
      transform: content.style.transform,
      stage: [stage.style.width, stage.style.height],
      size: [content.scrollWidth, content.scrollHeight],
      client: [viewport.clientWidth, viewport.clientHeight],
      scroll: [viewport.scrollLeft, viewport.scrollTop],
      scrollSize: [viewport.scrollWidth, viewport.scrollHeight],
      pressed: [document.getElementById('fitView').getAttribute('aria-pressed'), document.getElementById('actualView').getAttribute('aria-pressed')],
      text: content.textContent,
    };
  });

const frame = (page) => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));

test('an invalid link shows its text in the address language and neither listens nor sends; the buttons still switch', async () => {
  const { router } = windows;
  const label = 'rack-preview-bad';
  const page = await router.open(label, `preview.html?token=0123abcd-0000-4000-8000-00000000000&language=en&owner=${OWNER}`);
  await page.waitForFunction(() => document.getElementById('popupContent').textContent.startsWith('Invalid'));
  assert.equal(await page.locator('#popupContent').textContent(), 'Invalid preview link. Reopen from the main window.');
  assert.equal(await page.title(), 'Enlarged rack diagram');
  assert.equal(router.callsOf('listen', label).length + router.callsOf('emit', label).length, 0);
  await page.click('#actualView');
  const z = await zoom(page);
  assert.deepEqual(z.pressed, ['false', 'true']);
  assert.equal(z.transform, '');
});

test('data, both zoom modes and language changes', async () => {
  const { router } = windows;
  const label = 'rack-preview-' + TOKEN;
  const page = await router.open(label, `preview.html?token=${TOKEN}&language=zh-TW&owner=${OWNER}`);
  await page.setViewportSize({ width: 800, height: 600 });
  const ready = await router.nextSent('rack-preview-ready');
  assert.deepEqual(ready.payload, { token: TOKEN });
  assert.deepEqual(router.callsOf('listen', label).map((c) => c.args[0]), ['rack-preview-data', 'rack-language-change']);
  assert.equal(await page.locator('#popupContent').textContent(), '正在載入預覽圖…');
  assert.equal(await page.title(), '機櫃圖放大預覽');

  // Before any markup: the buttons switch, the waiting text stays unscaled.
  await page.click('#actualView');
  await page.click('#fitView');
  assert.equal((await zoom(page)).transform, '');

  // A large diagram fits whole, scaled down; the stage takes the scaled size.
  const big = core.renderDiagram(inventory(24, 2), { ...SETTINGS, perRow: 10, language: 'en' });
  await router.emit('rack-preview-data', { html: 5, language: 'en' }, label);
  await router.emit('rack-preview-data', { html: big, language: 'en' }, label);
  await frame(page);
  let z = await zoom(page);
  assert.equal(await page.title(), 'Enlarged rack diagram');
  assert.equal(await page.locator('#fitView').textContent(), 'Fit window');
  const s = Number(/scale\(([^)]+)\)/.exec(z.transform)[1]);
  assert.ok(s < 1 && s > 0.1, z.transform);
  const exact = Math.min(1, z.client[0] / z.size[0], z.client[1] / z.size[1]);
  assert.ok(Math.abs(s - exact) < 1e-5, JSON.stringify(z));
  assert.deepEqual(z.stage, [`${Math.ceil(z.size[0] * exact)}px`, `${Math.ceil(z.size[1] * exact)}px`]);
  assert.ok(z.scrollSize[0] <= z.client[0] + 1 && z.scrollSize[1] <= z.client[1] + 1, 'seen whole');
  // Legend entries may shrink below their text and break it anywhere.
  const legend = await page.$$eval('#popupContent .preview-legend span', (spans) => spans.map((e) => [getComputedStyle(e).minWidth, getComputedStyle(e).overflowWrap]));
  assert.ok(legend.length > 0);
  assert.deepEqual(new Set(legend.map(String)), new Set(['0px,anywhere']));

  // Actual size: scale 1 with scroll bars; each click goes back to the top left.
  await page.click('#actualView');
  z = await zoom(page);
  assert.equal(z.transform, 'scale(1)');
  assert.deepEqual(z.pressed, ['false', 'true']);
  assert.ok(z.scrollSize[0] > z.client[0] && z.scrollSize[1] > z.client[1], JSON.stringify(z));
  await page.evaluate(() => document.getElementById('popupViewport').scrollTo(300, 200));
  await page.click('#actualView');
  assert.deepEqual((await zoom(page)).scroll, [0, 0]);

  // A window resize refits in the fit mode.
  await page.click('#fitView');
  const before = (await zoom(page)).transform;
  await page.setViewportSize({ width: 1100, height: 800 });
  await frame(page);
  assert.notEqual((await zoom(page)).transform, before);

  // A small diagram is never enlarged; the mode stays across new markup.
  await router.emit('rack-preview-data', { html: core.renderDiagram(inventory(1, 2), SETTINGS) }, label);
  await frame(page);
  z = await zoom(page);
  assert.equal(z.transform, 'scale(1)');
  assert.deepEqual(z.pressed, ['true', 'false']);
  assert.equal(await page.title(), 'Enlarged rack diagram', 'a payload without a language keeps it');

  // Another owner's change is dropped; the owner's replaces markup and language; an empty markup empties it.
  await router.emit('rack-language-change', { owner: 'someone-else', language: 'zh-CN', html: '' });
  assert.equal(await page.title(), 'Enlarged rack diagram');
  await router.emit('rack-language-change', { owner: OWNER, language: 'fr', html: '' });
  await frame(page);
  z = await zoom(page);
  assert.equal(await page.title(), '机柜图放大预览');
  assert.equal(await page.locator('#actualView').textContent(), '原始大小');
  assert.equal(z.text, '');
  assert.ok(z.stage[0] !== '', 'the stage keeps the size of the last diagram');
});

// The page's fixed texts, written out per language: the heading, its line,
// the zoom group's label and both buttons.
const PAGE_TEXTS = {
  en: ['Enlarged rack diagram', 'Zoom or scroll to view the complete diagram. Hover over equipment for details.', 'Preview zoom', 'Fit window', 'Actual size'],
  'zh-TW': ['機櫃圖放大預覽', '可縮放或捲動檢視完整機櫃圖；將滑鼠停在設備色塊上檢視詳細資訊。', '預覽縮放', '符合視窗', '原始大小'],
  'zh-CN': ['机柜图放大预览', '可缩放或滚动查看完整机柜图；将鼠标停在设备色块上查看详细信息。', '预览缩放', '适应窗口', '原始大小'],
};
const pageTexts = (page) => page.evaluate(() => [
  document.querySelector('.preview-window-header h1').textContent,
  document.querySelector('.preview-window-header p').textContent,
  document.querySelector('.preview-window-actions').getAttribute('aria-label'),
  document.getElementById('fitView').textContent,
  document.getElementById('actualView').textContent,
]);

test('the header and both zoom buttons in each language: at opening, with the data, and after each language change of the owner', async () => {
  const { router } = windows;
  for (const [first, then] of [['en', 'zh-TW'], ['zh-TW', 'en'], ['zh-CN', 'en']]) {
    const token = `0123abcd-0000-4000-8000-0000000000${first === 'en' ? '10' : first === 'zh-TW' ? '11' : '12'}`;
    const label = 'rack-preview-' + token;
    const page = await router.open(label, `preview.html?token=${token}&language=${first}&owner=${OWNER}`);
    await router.until(() => router.sent('rack-preview-ready').find((e) => e.payload.token === token), 'its ready event');
    assert.deepEqual(await pageTexts(page), PAGE_TEXTS[first], `${first} at opening`);
    await router.emit('rack-preview-data', { html: core.renderDiagram(inventory(2, 2), { ...SETTINGS, language: first }), language: first }, label);
    await page.waitForSelector('#popupContent .rack-grid');
    assert.deepEqual(await pageTexts(page), PAGE_TEXTS[first], `${first} with the data`);
    for (const language of [then, first]) {
      await router.emit('rack-language-change', { owner: OWNER, language, html: core.renderDiagram(inventory(2, 2), { ...SETTINGS, language }) });
      await page.waitForFunction((l) => document.documentElement.lang === l, language);
      assert.deepEqual(await pageTexts(page), PAGE_TEXTS[language], `${first}, then ${language} from its owner`);
    }
    await page.close();
  }
});

test('a failed title request changes nothing: without a host, or with one whose title request throws or rejects', async () => {
  const hosts = {
    'no host': null,
    'title request throws': `window.__QUORVANE_INTERNALS__ = {
      label: null,
      setTitle() { throw new Error('no title here'); },
      listen: () => Promise.reject('no events'), emit: () => Promise.reject('no events'),
    };`,
    'title request rejects': `window.__QUORVANE_INTERNALS__ = {
      label: null,
      setTitle: () => Promise.reject('no title here'),
      listen: () => Promise.reject('no events'), emit: () => Promise.reject('no events'),
    };`,
  };
  const browser = await launchChromium();
  try {
    for (const [why, script] of Object.entries(hosts)) {
      const page = await browser.context.newPage();
      const errors = [];
      page.on('pageerror', (e) => errors.push(e.message));
      if (script) await page.addInitScript(script);
      await page.setViewportSize({ width: 900, height: 560 });
      await page.goto(`${server.origin}/preview.html?token=${TOKEN}&language=en&owner=${OWNER}`);
      // The static page already holds its Chinese texts: wait for the script's
      // first step (the language attribute), which comes before any title request.
      await page.waitForFunction(() => document.documentElement.lang === 'en');
      assert.deepEqual(await page.evaluate(() => ({
        title: document.title,
        heading: document.querySelector('.preview-window-header h1').textContent,
        fit: document.getElementById('fitView').textContent,
        content: document.getElementById('popupContent').textContent,
      })), { title: 'Enlarged rack diagram', heading: 'Enlarged rack diagram', fit: 'Fit window', content: 'Loading preview…' }, why);
      // The zoom buttons are bound.
      await page.click('#actualView');
      assert.deepEqual((await zoom(page)).pressed, ['false', 'true'], why);
      await page.click('#fitView');
      assert.deepEqual((await zoom(page)).pressed, ['true', 'false'], why);
      assert.deepEqual(errors, [], why);
      await page.close();
    }
  } finally {
    await browser.close();
  }
});

test('fitDiagram: the stage takes the scaled size up to whole pixels, never past the box for rounding noise', async () => {
  // The routine itself, on measured sizes given directly.
  const bundle = await build({ entryPoints: [path.join(ROOT, 'pages/shared/diagram_view.ts')], bundle: true, format: 'esm', write: false });
  const { fitDiagram } = await import('data:text/javascript;base64,' + Buffer.from(bundle.outputFiles[0].text).toString('base64'));
  const fit = (content, box, mode = 'fit') => {
    const stage = { style: {} };
    const attributes = new Map();
    const element = { scrollWidth: content[0], scrollHeight: content[1], style: {}, getAttribute: (n) => attributes.get(n) ?? null, setAttribute: (n, v) => attributes.set(n, v) };
    fitDiagram({ viewport: { clientWidth: box[0], clientHeight: box[1] }, stage, content: element }, mode);
    return { transform: element.style.transform, stage: [stage.style.width, stage.style.height] };
  };
  const cases = [
    // content, box, stage: rounding would give 1 px, up gives 2
    [[1001, 3], [500, 500], ['500px', '2px']],
    // 122 / 152 × 152 is 122.00000000000001: the stage stays 122 high in a box of 122
    [[100, 152], [500, 122], ['81px', '122px']],
    // 3.33 and 83.33 go up, where rounding and cutting would go down
    [[1000, 10], [333, 999], ['333px', '4px']],
    [[900, 250], [300, 300], ['300px', '84px']],
    // never enlarged
    [[300, 200], [900, 900], ['300px', '200px']],
  ];
  for (const [content, box, stage] of cases) {
    assert.deepEqual(fit(content, box).stage, stage, `${content} into ${box}`);
  }
  assert.deepEqual(fit([1001, 3], [500, 500], 'actual'), { transform: 'scale(1)', stage: ['1001px', '3px'] });
  // Nothing measured yet: unscaled, no stage size.
  assert.deepEqual(fit([0, 10], [500, 500]), { transform: '', stage: [undefined, undefined] });
});

test('at actual size the keyboard reaches the viewport and scrolls it; a click on a zoom button keeps its focus', async () => {
  const { router } = windows;
  const tk = '0123abcd-0000-4000-8000-000000000077';
  const label = 'rack-preview-' + tk;
  const page = await router.open(label, `preview.html?token=${tk}&language=en&owner=${OWNER}`);
  try {
    await page.setViewportSize({ width: 900, height: 600 });
    await router.until(() => router.sent('rack-preview-ready').find((e) => e.payload.token === tk), 'ready');
    await router.emit('rack-preview-data', { html: core.renderDiagram(inventory(30, 3), SETTINGS), language: 'en' }, label);
    await frame(page);
    await page.click('#actualView');
    const at = () => page.evaluate(() => {
      const v = document.getElementById('popupViewport');
      return { top: v.scrollTop, end: v.scrollHeight - v.clientHeight, focus: document.activeElement?.id };
    });
    assert.deepEqual(await at(), { top: 0, end: (await at()).end, focus: 'actualView' });
    await page.keyboard.press('Tab');
    assert.equal((await at()).focus, 'popupViewport');
    let last = 0;
    for (const key of ['ArrowDown', 'PageDown', 'Space']) {
      await page.keyboard.press(key);
      await page.waitForFunction((last) => document.getElementById('popupViewport').scrollTop > last, last);
      await page.waitForTimeout(300);
      last = (await at()).top;
    }
    await page.keyboard.press('End');
    await page.waitForFunction(() => { const v = document.getElementById('popupViewport'); return v.scrollTop >= v.scrollHeight - v.clientHeight - 1; });
  } finally {
    await page.close();
  }
});

test('label lines no pixel can show are not laid out; the measure and the scale stay those of the whole diagram; actual size shows them', async () => {
  const { router } = windows;
  const tk = '0123abcd-0000-4000-8000-000000000078';
  const label = 'rack-preview-' + tk;
  const page = await router.open(label, `preview.html?token=${tk}&language=en&owner=${OWNER}`);
  try {
    await page.setViewportSize({ width: 900, height: 600 });
    await router.until(() => router.sent('rack-preview-ready').find((e) => e.payload.token === tk), 'ready');
    const state = () => page.evaluate(() => {
      const c = document.getElementById('popupContent');
      // The U marks and the rack names go and come with the label lines.
      const texts = [getComputedStyle(c.querySelector('.u-axis span')).display, getComputedStyle(c.querySelector('.rack-title')).contentVisibility];
      // Racks far from the view wait only at actual size: fitted, every one is in view.
      const frames = getComputedStyle(c.querySelector('.rack-frame')).contentVisibility;
      return { labels: c.getAttribute('data-labels'), display: getComputedStyle(c.querySelector('.device-label')).display, texts, frames, transform: c.style.transform, size: [c.scrollWidth, c.scrollHeight] };
    });
    // 300 racks fitted into the window: far below a readable scale, from the insertion on.
    await router.emit('rack-preview-data', { html: core.renderDiagram(inventory(300, 3), SETTINGS), language: 'en' }, label);
    assert.equal(await page.evaluate(() => document.getElementById('popupContent').getAttribute('data-labels')), 'skipped');
    await frame(page);
    const fitted = await state();
    assert.equal(fitted.labels, 'skipped');
    assert.equal(fitted.display, 'none');
    assert.deepEqual(fitted.texts, ['none', 'hidden']);
    assert.equal(fitted.frames, 'visible');
    // The same measure with every label line laid out.
    const whole = await page.evaluate(() => {
      const c = document.getElementById('popupContent');
      c.setAttribute('data-labels', 'shown');
      const size = [c.scrollWidth, c.scrollHeight];
      c.setAttribute('data-labels', 'skipped');
      return size;
    });
    assert.deepEqual(fitted.size, whole);
    await page.click('#actualView');
    await frame(page);
    await frame(page);
    const actual = await state();
    assert.deepEqual([actual.labels, actual.display, actual.transform], ['shown', 'block', 'scale(1)']);
    assert.deepEqual(actual.texts, ['block', 'visible']);
    assert.equal(actual.frames, 'auto');
    // A small diagram shows them at once.
    await page.click('#fitView');
    await router.emit('rack-preview-data', { html: core.renderDiagram(inventory(3, 3), SETTINGS) }, label);
    assert.equal(await page.evaluate(() => document.getElementById('popupContent').getAttribute('data-labels')), 'shown');
    await frame(page);
    assert.equal((await state()).labels, 'shown');
  } finally {
    await page.close();
  }
});
