// The main window with the editor and enlarged-preview windows it opens, all
// pages of one Chromium context with the test runner routing the host's
// events between them: opening, init, apply in both outcomes, staleness, new
// lists, two editors on one file, a reload of the main page, failed window
// creation and the language broadcast.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import * as core from '../../dist/core/index.js';
import { pickFile, statusOf } from './main_support.mjs';
import { launchChromium, servePages, startWindows } from './windows_support.mjs';

const HEADERS = ['设备类型', '设备名称', '机柜名称', '开始U位', '结束U位', '型号', '序列号', '设备说明'];
const SETTINGS = { maxU: 42, perRow: 5, language: 'zh-CN', descriptionMode: 'inside', showRackStats: true, colors: {}, customTypes: [] };
const TOKEN = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;
let server;

before(async () => {
  server = await servePages();
});
after(async () => {
  await server?.close();
});

async function workbook(rows) {
  return Buffer.from((await core.exportEditedWorkbook({ sourceSheetName: 'S', headers: HEADERS, rows }, SETTINGS)).buffer);
}

const A = [['服务器', 'web-1', 'A01', '40', '42', 'R740', 'SN1', ''], ['网络设备', 'sw-1', 'A01', '38', '38', '', '', ''], ['服务器', 'db-1', 'B01', '10', '12', '', '', '']];

async function mainWindow(router) {
  const page = await router.open('main', 'index.html');
  page.on('pageerror', (e) => console.error('main page error:', e.message));
  await page.waitForFunction(() => document.documentElement.dataset.ready === 'true');
  return page;
}

async function importInto(page, name, bytes) {
  await pickFile(page, name, bytes);
  await page.waitForFunction((n) => document.querySelector('.file-name')?.textContent === n && document.querySelector('.status-main.success, .status-main.error'), name);
}

const editorMessage = (page) => page.evaluate(() => {
  const m = document.getElementById('editorMessage');
  return m ? { text: m.textContent, error: m.classList.contains('error') } : null;
});

// Clicks a control of the main window and returns the window it opened, once its page is there.
async function opens(router, main, selector, prefix) {
  const count = router.callsOf('createWindow', 'main').length;
  await main.click(selector);
  const call = await router.until(() => router.callsOf('createWindow', 'main')[count], 'a window request');
  const [label] = call.args;
  assert.ok(label.startsWith(prefix), label);
  const page = await router.until(() => router.page(label), 'the window');
  return { label, token: label.slice(prefix.length), options: call.args[1], page };
}

async function editorReady(page) {
  await page.waitForSelector('.editor-grid, .editor-message.error');
}

async function applyAndWait(router, editor) {
  const before = router.sent('rack-editor-result').filter((e) => e.to === editor.label).length;
  await editor.page.click('#applySheet');
  const result = await router.until(() => router.sent('rack-editor-result').filter((e) => e.to === editor.label)[before], 'a result');
  await editor.page.waitForFunction(() => !document.getElementById('applySheet').disabled);
  return result.payload;
}

test('editors of a loaded file: opening, init, applies in both outcomes, two editors, staleness and a failed opening', async () => {
  const { router, close } = await startWindows(server.origin);
  try {
    const main = await mainWindow(router);
    await importInto(main, 'list.xlsx', await workbook(A));

    const ed = await opens(router, main, '#editFile', 'rack-editor-');
    assert.match(ed.token, TOKEN);
    const owner = new URL(ed.options.url, 'http://x/').searchParams.get('owner');
    assert.match(owner, TOKEN);
    assert.equal(ed.options.url, `editor.html?token=${ed.token}&language=zh-CN&owner=${owner}`);
    assert.deepEqual({ ...ed.options, url: undefined }, { url: undefined, title: '编辑设备清单', width: ed.options.width, height: ed.options.height, resizable: true, center: true });
    await editorReady(ed.page);
    const init = router.sent('rack-editor-init').find((e) => e.to === ed.label).payload;
    assert.equal(init.fileName, 'list.xlsx');
    assert.equal(init.isNew, false);
    assert.deepEqual(init.table.rows, A);
    assert.equal(init.settings.language, 'zh-CN');

    // Applied: the main window's diagram shows the change; the editor its counts.
    await ed.page.fill('textarea[data-row="0"][data-column="1"]', 'web-renamed');
    const ok = await applyAndWait(router, ed);
    assert.equal(ok.ok, true);
    assert.deepEqual([ok.devices, ok.racks], [3, 2]);
    assert.deepEqual(await editorMessage(ed.page), { text: '已更新主窗口机柜图：3 台设备、2 个机柜。', error: false });
    assert.equal((await statusOf(main)).line, '已根据编辑后的清单更新预览图');
    assert.match(await main.locator('#previewContent').innerHTML(), /web-renamed/);
    assert.match(await main.locator('.file-details').textContent(), /已编辑/);

    // Refused by the main window's rules: the editor shows the problems, the main window keeps its inventory.
    await ed.page.fill('textarea[data-row="1"][data-column="3"]', '41');
    const refused = await applyAndWait(router, ed);
    assert.equal(refused.ok, false);
    assert.ok(refused.issues.length >= 1);
    assert.deepEqual(await editorMessage(ed.page), { text: refused.issues.join('\n'), error: true });
    assert.equal((await statusOf(main)).line, '已根据编辑后的清单更新预览图');
    await ed.page.fill('textarea[data-row="1"][data-column="3"]', '38');

    // A second editor on the same file: its own token, both apply, the last one counts.
    const ed2 = await opens(router, main, '#editFile', 'rack-editor-');
    assert.notEqual(ed2.token, ed.token);
    await editorReady(ed2.page);
    await ed2.page.fill('textarea[data-row="2"][data-column="1"]', 'db-second');
    assert.equal((await applyAndWait(router, ed2)).ok, true);
    assert.equal((await applyAndWait(router, ed)).ok, true);
    const markup = await main.locator('#previewContent').innerHTML();
    assert.match(markup, /web-renamed/);
    assert.doesNotMatch(markup, /db-second/);
    // The editor's reload gets a new init: the table as read at its opening.
    await ed2.page.reload();
    await editorReady(ed2.page);
    assert.equal(await ed2.page.inputValue('textarea[data-row="2"][data-column="1"]'), 'db-1');

    // Another import makes both editors stale; the main window keeps the new file.
    await importInto(main, 'other.xlsx', await workbook(A.slice(0, 1)));
    const stale = await applyAndWait(router, ed);
    assert.deepEqual(stale, { token: ed.token, ok: false, issues: ['主窗口已导入其他文件，请重新打开编辑窗口。'] });
    assert.equal(await main.locator('.file-name').textContent(), 'other.xlsx');

    // A window that cannot be created: the Part's text in the status, listeners gone, the next opening works.
    router.createFailure = () => 'the window could not be created';
    const listening = router.listeners.filter((l) => l.label === 'main').length;
    await main.click('#editFile');
    await router.until(async () => (await statusOf(main)).line === '无法打开编辑窗口：the window could not be created', 'the failure in the status');
    await main.click('#previewViewport');
    await router.until(async () => (await statusOf(main)).line === '无法打开预览窗口：the window could not be created', 'the preview failure');
    await router.until(() => router.listeners.filter((l) => l.label === 'main').length === listening, 'the listeners to stop');
    router.createFailure = () => null;
    const ed3 = await opens(router, main, '#editFile', 'rack-editor-');
    await editorReady(ed3.page);
    assert.equal(await ed3.page.locator('.editor-meta').textContent().then((t) => /other\.xlsx/.test(t)), true);
    assert.equal((await applyAndWait(router, ed3)).ok, true);
    assert.equal((await statusOf(main)).line, '已根据编辑后的清单更新预览图');
  } finally {
    await close();
  }
});

// In the main window: a log of the window requests and of the core taking
// in the held workbook's bytes (the read of the table), then a click on Edit
// whose handler has returned when the log says 'returned'.
function watchEditOpening(size) {
  const log = (window.qvOrder = []);
  const set = Uint8Array.prototype.set;
  Uint8Array.prototype.set = function (source, offset) {
    if (source?.length === size && !log.includes('read')) log.push('read');
    return set.call(this, source, offset);
  };
  const api = window.__QUORVANE_INTERNALS__;
  const createWindow = api.createWindow;
  api.createWindow = (...args) => {
    log.push('window');
    return createWindow(...args);
  };
}

test('Edit returns at once: the window is asked for first, the table is read after, in a task of its own', async () => {
  const { router, close } = await startWindows(server.origin);
  try {
    const main = await mainWindow(router);
    const bytes = await workbook(A);
    await importInto(main, 'list.xlsx', bytes);
    await main.evaluate(watchEditOpening, bytes.length);
    const atReturn = await main.evaluate(() => {
      document.getElementById('editFile').click();
      window.qvOrder.push('returned');
      return [...window.qvOrder];
    });
    assert.deepEqual(atReturn, ['returned']);
    const label = (await router.until(() => router.callsOf('createWindow', 'main')[0], 'the window request')).args[0];
    const editor = await router.until(() => router.page(label), 'the editor');
    await editorReady(editor);
    assert.deepEqual(await main.evaluate(() => window.qvOrder), ['returned', 'window', 'read']);
    assert.deepEqual(router.sent('rack-editor-init').find((e) => e.to === label).payload.table.rows, A);
  } finally {
    await close();
  }
});

// Both snapshots are taken at the click, while the main window goes on:
// with its listens (an editor) or its window request (a preview) held, an
// import or a switch comes before the other window is asked for.
test('an editor reads the workbook held at its Edit click, though another is imported before its read starts', async () => {
  const { router, close } = await startWindows(server.origin);
  try {
    const main = await mainWindow(router);
    await importInto(main, 'list.xlsx', await workbook(A));
    const asked = router.callsOf('listen', 'main').length;
    const release = router.hold('listen', 'main');
    await main.click('#editFile');
    await router.until(() => router.callsOf('listen', 'main').length > asked, 'the ready listener asked for');
    const other = [['服务器', 'other-1', 'C01', '1', '2', '', '', '']];
    await importInto(main, 'other.xlsx', await workbook(other));
    assert.equal(router.callsOf('createWindow', 'main').length, 0, 'no window asked for before its listeners');
    release();
    const label = (await router.until(() => router.callsOf('createWindow', 'main')[0], 'the window request')).args[0];
    await editorReady(await router.until(() => router.page(label), 'the editor'));
    const init = router.sent('rack-editor-init').find((e) => e.to === label).payload;
    assert.deepEqual([init.fileName, init.table.rows], ['list.xlsx', A]);
  } finally {
    await close();
  }
});

test('an enlarged preview shows the diagram of its opening, though the statistics switch flips before its window is made', async () => {
  const { router, close } = await startWindows(server.origin);
  try {
    const main = await mainWindow(router);
    const bytes = await workbook(A);
    await importInto(main, 'list.xlsx', bytes);
    const release = router.hold('createWindow', 'main');
    await main.click('#previewViewport');
    const label = (await router.until(() => router.callsOf('createWindow', 'main')[0], 'the window request')).args[0];
    await main.click('#showRackStats');
    await main.waitForFunction(() => !document.querySelector('#previewContent .rack-summary'));
    release();
    const preview = await router.until(() => router.page(label), 'the preview');
    await preview.waitForSelector('#popupContent .rack-grid');
    const data = router.sent('rack-preview-data').find((e) => e.to === label).payload;
    assert.equal(data.html, core.renderDiagram(await core.importInventory(bytes, SETTINGS), SETTINGS));
    assert.equal(await preview.locator('#popupContent .rack-summary').count(), 2);
  } finally {
    await close();
  }
});

test('new lists: adopted by the first apply, the second new list goes stale; an unreadable table is the init error', async () => {
  const { router, close } = await startWindows(server.origin);
  try {
    const main = await mainWindow(router);
    const first = await opens(router, main, '#newFile', 'rack-editor-');
    const second = await opens(router, main, '#newFile', 'rack-editor-');
    assert.match(first.options.url, /&mode=new$/);
    assert.equal(first.options.title, '新建设备清单');
    await editorReady(first.page);
    await editorReady(second.page);
    assert.equal(await first.page.title(), '新建设备清单');
    for (const [c, v] of ['服务器', 'new-1', 'N01', '1', '2'].entries()) await first.page.fill(`textarea[data-row="0"][data-column="${c}"]`, v);
    assert.equal((await applyAndWait(router, first)).ok, true);
    assert.equal(await main.locator('.file-name').textContent(), '新建设备清单.xlsx');
    assert.equal((await statusOf(main)).line, '已根据新建清单生成预览图');
    // It follows its own file from now on; the other new list is stale.
    await first.page.fill('textarea[data-row="0"][data-column="1"]', 'new-2');
    assert.equal((await applyAndWait(router, first)).ok, true);
    assert.match(await main.locator('#previewContent').innerHTML(), /new-2/);
    for (const [c, v] of ['服务器', 'x', 'X01', '1', '2'].entries()) await second.page.fill(`textarea[data-row="0"][data-column="${c}"]`, v);
    assert.deepEqual((await applyAndWait(router, second)).issues, ['主窗口已导入其他文件，请重新打开编辑窗口。']);

    // The held bytes are not a workbook the table reader takes: the editor opens on the error alone.
    await importInto(main, 'broken.xlsx', Buffer.from('PK\x03\x04 not really a workbook'));
    const broken = await opens(router, main, '#editFile', 'rack-editor-');
    await editorReady(broken.page);
    assert.equal(await broken.page.locator('#editorApp').textContent(), '无法读取 Excel 文件。请确认文件是有效的 .xlsx 格式，且未损坏或加密。');
  } finally {
    await close();
  }
});

test('previews and the language broadcast reach every window; a reloaded main page is a new owner', async () => {
  const { router, close } = await startWindows(server.origin);
  try {
    const main = await mainWindow(router);
    await importInto(main, 'list.xlsx', await workbook(A));
    const p1 = await opens(router, main, '#previewViewport', 'rack-preview-');
    assert.equal(p1.options.title, '机柜图放大预览');
    assert.match(p1.options.url, /^preview\.html\?token=[0-9a-f-]{36}&language=zh-CN&owner=[0-9a-f-]{36}$/);
    await p1.page.waitForSelector('#popupContent .rack-grid');
    // Keyboard opens another, with its own token; each keeps the snapshot of its opening.
    await main.focus('#previewViewport');
    const count = router.callsOf('createWindow', 'main').length;
    await main.keyboard.press('Enter');
    const p2label = (await router.until(() => router.callsOf('createWindow', 'main')[count], 'the second preview')).args[0];
    assert.notEqual(p2label, p1.label);
    const p2 = await router.until(() => router.page(p2label), 'the page');
    await p2.waitForSelector('#popupContent .rack-grid');
    assert.equal(router.listeners.filter((l) => l.label === 'main' && l.event === 'rack-preview-ready').length, 0);

    const ed = await opens(router, main, '#editFile', 'rack-editor-');
    await editorReady(ed.page);
    await ed.page.fill('textarea[data-row="0"][data-column="1"]', 'typed');
    assert.equal((await applyAndWait(router, ed)).ok, true);
    assert.doesNotMatch(await p1.page.locator('#popupContent').innerHTML(), /typed/, 'a preview keeps its snapshot');
    await ed.page.fill('textarea[data-row="0"][data-column="1"]', 'typed-again');

    // Language switch in the main window: every window it opened re-labels; previews get the diagram of now.
    await main.evaluate(() => {
      const select = document.getElementById('language');
      select.value = 'en';
      select.dispatchEvent(new Event('change', { bubbles: true }));
    });
    await router.until(async () => (await p1.page.title()) === 'Enlarged rack diagram' && (await p2.title()) === 'Enlarged rack diagram' && (await ed.page.title()) === 'Edit equipment list', 'every window in English');
    assert.match(await p1.page.locator('#popupContent').innerHTML(), /typed/);
    assert.equal(router.lastTitle(ed.label), 'Edit equipment list');
    assert.equal(router.lastTitle(p1.label), 'Enlarged rack diagram');
    assert.deepEqual(await editorMessage(ed.page), { text: 'Edits have not been applied to the diagram.', error: false });
    assert.equal(await ed.page.inputValue('textarea[data-row="0"][data-column="1"]'), 'typed-again');

    // A reloaded main page: a new owner. Its broadcasts and answers no longer reach the windows of the old one.
    await main.reload();
    await main.waitForFunction(() => document.documentElement.dataset.ready === 'true');
    await main.evaluate(() => {
      const select = document.getElementById('language');
      select.value = 'zh-TW';
      select.dispatchEvent(new Event('change', { bubbles: true }));
    });
    await router.until(() => router.sent('rack-language-change').length >= 2, 'the second broadcast');
    await router.delivered();
    assert.equal(await ed.page.title(), 'Edit equipment list');
    assert.equal(await p1.page.title(), 'Enlarged rack diagram');
    const before = router.sent('rack-editor-result').length;
    await ed.page.click('#applySheet');
    await router.nextSent('rack-editor-apply', router.sent('rack-editor-apply').length);
    // The reloaded page listens for no editor of the old one: once the apply
    // has been delivered, no answer can come.
    await router.delivered();
    assert.equal(router.sent('rack-editor-result').length, before, 'no answer from the new owner');
    assert.equal(await ed.page.locator('#applySheet').isDisabled(), true);

    // The reloaded main window opens windows of its own again.
    const fresh = await opens(router, main, '#newFile', 'rack-editor-');
    await editorReady(fresh.page);
    assert.equal(await fresh.page.title(), '新增設備清單');
  } finally {
    await close();
  }
});

test('a send of the main window that the host refuses shows in its status panel, in its language', async () => {
  const { router, close } = await startWindows(server.origin);
  try {
    const main = await mainWindow(router);
    await importInto(main, 'list.xlsx', await workbook(A));
    const refused = 'the frame refused the send';
    const switchTo = (language) => main.evaluate((l) => {
      const select = document.getElementById('language');
      select.value = l;
      select.dispatchEvent(new Event('change', { bubbles: true }));
    }, language);
    const cases = [
      { what: 'a preview\'s data', event: 'rack-preview-data', line: `无法打开预览窗口：${refused}`,
        act: async () => opens(router, main, '#previewViewport', 'rack-preview-') },
      { what: 'an editor\'s init', event: 'rack-editor-init', line: `无法打开编辑窗口：${refused}`,
        act: async () => opens(router, main, '#editFile', 'rack-editor-') },
      { what: 'an apply\'s result', event: 'rack-editor-result', line: `操作失败：${refused}`,
        act: async () => {
          const ed = await opens(router, main, '#editFile', 'rack-editor-');
          await editorReady(ed.page);
          await ed.page.fill('textarea[data-row="0"][data-column="1"]', 'renamed');
          await ed.page.click('#applySheet');
        } },
      { what: 'the language broadcast, in the new language', event: 'rack-language-change', line: `Operation failed: ${refused}`,
        act: async () => switchTo('en') },
    ];
    for (const c of cases) {
      router.emitFailure = (event, label) => (event === c.event && label === 'main' ? refused : null);
      await c.act();
      const status = await router.until(async () => {
        const s = await statusOf(main);
        return s.line === c.line ? s : null;
      }, `the failure of ${c.what} in the status panel`).catch(async () => statusOf(main));
      assert.equal(status.line, c.line, c.what);
      assert.equal(status.kind, 'status-main error', c.what);
      assert.equal(status.dotError, true, c.what);
      router.emitFailure = () => null;
    }
    // Sends that go through again leave nothing behind: the switch back clears the error and reaches the windows.
    await switchTo('zh-CN');
    await router.until(async () => (await statusOf(main)).dotError === false, 'the error cleared');
  } finally {
    await close();
  }
});

test('outside the desktop host a language switch has no window to tell and reports nothing', async () => {
  const browser = await launchChromium();
  try {
    const main = await browser.context.newPage();
    await main.goto(server.origin + '/index.html');
    await main.waitForFunction(() => document.documentElement.dataset.ready === 'true');
    await main.evaluate(() => {
      const select = document.getElementById('language');
      select.value = 'en';
      select.dispatchEvent(new Event('change', { bubbles: true }));
    });
    await main.waitForFunction(() => document.documentElement.lang === 'en' && !document.getElementById('language').disabled);
    const status = await statusOf(main);
    assert.equal(status.dotError, false, status.line);
    assert.equal(status.kind, 'status-main idle');
  } finally {
    await browser.close();
  }
});

test('a preview and the language broadcast carry the diagram of that moment: after a settings change, an apply and the switch', async () => {
  const { router, close } = await startWindows(server.origin);
  try {
    const main = await mainWindow(router);
    const bytes = await workbook(A);
    await importInto(main, 'list.xlsx', bytes);
    const ed = await opens(router, main, '#editFile', 'rack-editor-');
    await editorReady(ed.page);
    const init = router.sent('rack-editor-init').find((e) => e.to === ed.label).payload;
    const previewMarkup = async () => {
      const p = await opens(router, main, '#previewViewport', 'rack-preview-');
      return (await router.until(() => router.sent('rack-preview-data').find((e) => e.to === p.label), 'its data')).payload.html;
    };

    // The statistics switch redraws the box with other settings.
    const settings = { ...init.settings, showRackStats: !init.settings.showRackStats };
    await main.click('#showRackStats');
    assert.equal(await previewMarkup(), core.renderDiagram(await core.importInventory(bytes, settings), settings));

    // An applied edit: the diagram of the rebuilt table, in the box as a fresh
    // draw of it shows it, the unchanged rack's card kept; one click opens one preview.
    await main.evaluate(() => document.querySelectorAll('.rack-card').forEach((card) => (card.__drawn = true)));
    await ed.page.fill('textarea[data-row="0"][data-column="1"]', 'web-renamed');
    assert.equal((await applyAndWait(router, ed)).ok, true);
    const edited = { ...init.table, rows: init.table.rows.map((r, i) => (i === 0 ? [r[0], 'web-renamed', ...r.slice(2)] : r)) };
    const rebuilt = await core.exportEditedWorkbook(edited, settings);
    const box = await main.evaluate((markup) => {
      const fresh = document.createElement('div');
      fresh.innerHTML = markup;
      const content = document.getElementById('previewContent');
      return { same: content.innerHTML === fresh.innerHTML, kept: Array.from(content.querySelectorAll('.rack-card'), (card) => card.__drawn === true) };
    }, core.renderDiagram(rebuilt.data, settings));
    assert.deepEqual(box, { same: true, kept: [false, true] });
    const windows = router.callsOf('createWindow', 'main').length;
    const sent = await previewMarkup();
    assert.equal(sent, core.renderDiagram(rebuilt.data, settings));
    // One device as the diagram's rules place it, written out: U40–U42 of 42
    // from the top, three units high, in the servers' colour, with its tooltip and lines.
    for (const fragment of [
      '<div class="rack-title" title="A01">A01</div>',
      '<div class="device-segment" style="top:0%;height:7.142857142857142%;background:#4F75DB;font-size:',
      'title="web-renamed · 服务器 · U40–U42 · R740 · SN1"><div class="device-label"><span>R740 SN1</span><span>web-renamed</span></div></div>',
    ]) assert.ok(sent.includes(fragment), fragment);
    await main.waitForTimeout(200);
    assert.equal(router.callsOf('createWindow', 'main').length, windows + 1);

    // The language switch: the diagram of the re-read workbook in the new language.
    await main.evaluate(() => {
      const select = document.getElementById('language');
      select.value = 'en';
      select.dispatchEvent(new Event('change', { bubbles: true }));
    });
    const change = await router.until(() => router.sent('rack-language-change')[0], 'the broadcast');
    const english = { ...settings, language: 'en' };
    assert.equal(change.payload.html, core.renderDiagram(await core.importInventory(rebuilt.buffer, english), english));
  } finally {
    await close();
  }
});

// The size of the file summary in tenths of a kilobyte, an exact half going
// up, worked in whole numbers.
function kb(bytes) {
  const tenths = Math.floor((bytes * 10 + 512) / 1024);
  return `${Math.floor(tenths / 10)}.${tenths % 10} KB`;
}

// A text of `n` letters that deflate cannot shrink much: a workbook holding it
// is some kilobytes larger than one without it.
function noise(n) {
  let x = 12345;
  return Array.from({ length: n }, () => String.fromCharCode(97 + ((x = (x * 1103515245 + 12345) % 2147483648) % 26))).join('');
}

test('one apply is answered once, to its own editor; the summary shows the rebuilt workbook; a new import then shows the new file without the edited mark', async () => {
  const { router, close } = await startWindows(server.origin);
  try {
    const main = await mainWindow(router);
    // The first device has a long description, which the applied edit takes out.
    const described = A.map((r, i) => (i === 0 ? [...r.slice(0, 7), noise(4000)] : r));
    const imported = await workbook(described);
    await importInto(main, 'list.xlsx', imported);
    assert.equal(await main.locator('.file-details').textContent(), `${kb(imported.length)} · 3 台设备`);
    const first = await opens(router, main, '#editFile', 'rack-editor-');
    const second = await opens(router, main, '#editFile', 'rack-editor-');
    await editorReady(first.page);
    await editorReady(second.page);

    const before = router.sent('rack-editor-result').length;
    const firstMessage = await editorMessage(first.page);
    await second.page.fill('textarea[data-row="0"][data-column="1"]', 'web-second');
    await second.page.fill('textarea[data-row="0"][data-column="7"]', '');
    assert.equal((await applyAndWait(router, second)).ok, true);
    // Every answer the main window gives to that apply has been sent once its
    // delivery and a turn of the main page are over.
    await router.delivered();
    await main.evaluate(() => new Promise((r) => setTimeout(r, 0)));
    const results = router.sent('rack-editor-result').slice(before);
    assert.deepEqual(results.map((e) => [e.to, e.payload.token]), [[second.label, second.token]]);
    assert.deepEqual(await editorMessage(first.page), firstMessage, 'the other editor is told nothing');
    assert.match(await main.locator('#previewContent').innerHTML(), /web-second/);
    // The size is the rebuilt workbook's, not the picked file's. The rebuild
    // stamps its creation time, so its length may differ from this one's by a
    // byte or two: a tenth of a kilobyte either way.
    const rebuilt = (await core.exportEditedWorkbook({ sourceSheetName: 'S', headers: HEADERS, rows: [['服务器', 'web-second', ...A[0].slice(2, 7), ''], ...A.slice(1)] }, SETTINGS)).buffer;
    const details = /^(\d+\.\d) KB · 3 台设备 · 已编辑$/.exec(await main.locator('.file-details').textContent());
    assert.ok(details, 'the summary line of an edited file');
    assert.ok(Math.abs(Number(details[1]) - Number(kb(rebuilt.length).slice(0, -3))) <= 0.1, `${details[1]} KB for ${rebuilt.length} bytes`);
    assert.ok(imported.length - rebuilt.length > 2048, 'the rebuilt workbook is clearly smaller than the picked one');

    // A new import: the summary reads the new file's own line, the mark gone.
    const other = await workbook(A.slice(0, 2));
    await importInto(main, 'other.xlsx', other);
    assert.equal(await main.locator('.file-details').textContent(), `${kb(other.length)} · 2 台设备`);
    assert.equal(await main.locator('#editFile').count(), 1);
  } finally {
    await close();
  }
});
