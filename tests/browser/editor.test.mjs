// The editor window in Chromium, the test runner playing the host and the
// main window: ready → init → edit → apply → result, saving through the
// dialog, paging, tokens and owners that are not the window's, the two waits
// for the main window, and what a malformed init does.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import * as core from '../../dist/core/index.js';
import { servePages, startWindows } from './windows_support.mjs';

const HEADERS = ['设备类型', '设备名称', '机柜名称', '开始U位', '结束U位', '型号', '序列号', '设备说明'];
const OWNER = 'aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee';
let server;

before(async () => {
  server = await servePages();
});
after(async () => {
  await server?.close();
});

function token(n) {
  return `0123abcd-0000-4000-8000-${String(n).padStart(12, '0')}`;
}

function rows(n, rack = 'A01') {
  return Array.from({ length: n }, (_, i) => ['服务器', `srv-${i + 1}`, rack, String((i % 42) + 1), String((i % 42) + 1), '', '', '']);
}

const SETTINGS = { maxU: 42, perRow: 5, language: 'zh-CN', descriptionMode: 'inside', showRackStats: true, colors: {}, customTypes: [] };

// One editor window; `init` (a table payload without token) is sent once its ready came.
async function editor(router, n, { language = 'zh-CN', mode = null, init = null, clock = false } = {}) {
  const tk = token(n);
  const label = 'rack-editor-' + tk;
  const address = `editor.html?token=${tk}&language=${language}&owner=${OWNER}${mode ? '&mode=' + mode : ''}`;
  const page = await router.open(label, address, { clock });
  await router.until(() => router.sent('rack-editor-ready').find((e) => e.payload?.token === tk), 'ready');
  if (init) {
    await router.emit('rack-editor-init', { token: tk, ...init }, label);
    await page.waitForSelector('.editor-grid');
  }
  return { page, tk, label };
}

const message = (page) => page.evaluate(() => {
  const m = document.getElementById('editorMessage');
  return m ? { text: m.textContent, error: m.classList.contains('error') } : null;
});
const buttonsDisabled = (page) => page.$$eval('#editorApp button', (bs) => bs.map((b) => b.disabled));
const meta = (page) => page.locator('.editor-meta').textContent();

test('new list and loaded file: ready, init, edit, apply and both results', async () => {
  const { router, close } = await startWindows(server.origin);
  try {
    // A new list: title from the mode, loading box until the init, focus in the first cell.
    const blank = core.createBlankTable('zh-CN');
    const { page, tk, label } = await editor(router, 1, { mode: 'new' });
    assert.equal(await page.title(), '新建设备清单');
    assert.equal(await page.locator('.editor-message').textContent(), '正在读取设备清单…');
    assert.deepEqual(router.callsOf('listen', label).map((c) => c.args[0]), ['rack-editor-init', 'rack-editor-result', 'rack-language-change']);
    await router.emit('rack-editor-init', { token: tk, table: blank, settings: SETTINGS, fileName: '新建设备清单.xlsx', isNew: true }, label);
    await page.waitForSelector('.editor-grid');
    assert.match(await meta(page), /设备行 1/);
    assert.match(await meta(page), /文件 新建设备清单\.xlsx/);
    assert.deepEqual(await page.evaluate(() => [document.activeElement.dataset.row, document.activeElement.dataset.column]), ['0', '0']);
    assert.equal(router.lastTitle(label), '新建设备清单');

    for (const [c, v] of ['服务器', 'web-1', 'A01', '3', '4'].entries()) await page.fill(`textarea[data-row="0"][data-column="${c}"]`, v);
    assert.deepEqual(await message(page), { text: '编辑内容尚未应用到机柜图。', error: false });

    // Apply: busy until a result for this token; one for another token changes nothing.
    await page.click('#applySheet');
    const apply = await router.nextSent('rack-editor-apply');
    assert.equal(apply.payload.token, tk);
    assert.deepEqual(apply.payload.table.rows, [['服务器', 'web-1', 'A01', '3', '4', '', '', '']]);
    assert.deepEqual(apply.payload.table.headers, blank.headers);
    assert.equal((await message(page)).text, '正在更新主窗口机柜图…');
    assert.ok((await buttonsDisabled(page)).every(Boolean));
    await router.emit('rack-editor-result', { token: token(99), ok: true, devices: 1, racks: 1, settings: SETTINGS }, label);
    assert.ok((await buttonsDisabled(page)).every(Boolean));

    // Refused: the issues in error style, the table and the note stay.
    await router.emit('rack-editor-result', { token: tk, ok: false, issues: ['第 2 行：问题一', '第 3 行：问题二'] }, label);
    assert.deepEqual(await message(page), { text: '第 2 行：问题一\n第 3 行：问题二', error: true });
    assert.equal(await page.inputValue('textarea[data-row="0"][data-column="1"]'), 'web-1');
    await page.click('#applySheet');
    await router.nextSent('rack-editor-apply', 2);
    await router.emit('rack-editor-result', { token: tk, ok: false }, label);
    assert.deepEqual(await message(page), { text: '无法更新机柜图。', error: true });

    // Accepted: settings (with their language) replace the snapshot; not dirty any more.
    await page.click('#applySheet');
    await router.nextSent('rack-editor-apply', 3);
    await router.emit('rack-editor-result', { token: tk, ok: true, devices: 1, racks: 1, settings: { ...SETTINGS, language: 'en' } }, label);
    await router.until(async () => (await message(page))?.text === 'Main diagram updated: 1 devices, 1 racks.', 'the success message');
    assert.equal(await page.title(), 'New Equipment List');
    assert.equal(await page.locator('#applySheet').textContent(), 'Apply to diagram');
    assert.deepEqual((await buttonsDisabled(page)), [false, false, false, false, true, true]);
    // Paging shows the hint, not the note: nothing is left to apply.
    await page.click('#addRow');
    await page.click('.delete-row[data-delete="1"]');
    assert.equal((await message(page)).text, 'Edits have not been applied to the diagram.');

    // Typed while the apply is under way: the success keeps the table not applied.
    await page.click('#applySheet');
    await router.nextSent('rack-editor-apply', 4);
    await page.fill('textarea[data-row="0"][data-column="1"]', 'web-2');
    assert.ok((await buttonsDisabled(page)).every(Boolean));
    await router.emit('rack-editor-result', { token: tk, ok: true, devices: 1, racks: 1, settings: { ...SETTINGS, language: 'en' } }, label);
    assert.deepEqual(await message(page), { text: 'Main diagram updated: 1 devices, 1 racks.\nEdits have not been applied to the diagram.', error: false });
    await page.click('#applySheet');
    assert.equal((await router.nextSent('rack-editor-apply', 5)).payload.table.rows[0][1], 'web-2');

    // A loaded file: the edit title, no focus; a foreign init is dropped.
    const second = await editor(router, 2, { language: 'en' });
    assert.equal(await second.page.title(), 'Edit equipment list');
    await router.emit('rack-editor-init', { token: token(3), table: blank, settings: SETTINGS, fileName: 'x.xlsx', isNew: false }, second.label);
    assert.equal(await second.page.locator('.editor-message').textContent(), 'Reading equipment list…');
    await router.emit('rack-editor-init', { token: second.tk, table: { sourceSheetName: 'Sheet1', headers: HEADERS, rows: rows(3) }, settings: SETTINGS, fileName: 'list.xlsx' }, second.label);
    await second.page.waitForSelector('.editor-grid');
    assert.equal(await second.page.title(), '编辑设备清单');
    assert.match(await meta(second.page), /原工作表 Sheet1/);
    assert.equal(await second.page.evaluate(() => document.activeElement === document.body), true);
  } finally {
    await close();
  }
});

test('Save as Excel: answer, cancel, rejections and problems; the saved file imports to the edited inventory', async () => {
  const { router, close } = await startWindows(server.origin);
  try {
    const { page, label } = await editor(router, 1, { init: { table: { sourceSheetName: '设备列表', headers: HEADERS, rows: rows(3) }, settings: SETTINGS, fileName: 'list.XLSX', isNew: false } });
    await page.fill('textarea[data-row="1"][data-column="1"]', '  db-main  ');
    await page.fill('textarea[data-row="2"][data-column="3"]', '10');
    await page.fill('textarea[data-row="2"][data-column="4"]', '12');

    router.dialog = '/tmp/out/list_saved.xlsx';
    await page.click('#saveSheet');
    await router.until(async () => (await message(page)).text.startsWith('清单已保存'), 'the save');
    assert.deepEqual(await message(page), { text: '清单已保存：/tmp/out/list_saved.xlsx; 编辑内容尚未应用到机柜图。', error: false });
    const dialog = router.callsOf('saveDialog', label)[0].args[0];
    assert.deepEqual(dialog, { defaultPath: 'list_已编辑.xlsx', filters: [{ name: 'Excel 文件', extensions: ['xlsx'] }] });
    const saved = router.saved[0];
    assert.equal(saved.path, '/tmp/out/list_saved.xlsx');
    assert.equal(saved.language, 'zh-CN');
    const data = await core.importInventory(new Uint8Array(saved.bytes), SETTINGS);
    assert.deepEqual(data.devices.map((d) => [d.name, d.start, d.end]), [['srv-1', 1, 1], ['db-main', 2, 2], ['srv-3', 10, 12]]);

    // The suffix follows the language of the moment.
    for (const [language, name] of [['zh-TW', 'list_已編輯.xlsx'], ['en', 'list_edited.xlsx']]) {
      await router.emit('rack-language-change', { owner: OWNER, language, html: '' });
      router.dialog = null;
      await page.click('#saveSheet');
      await router.until(async () => !(await buttonsDisabled(page))[0], 'the end of the save');
      assert.equal(router.callsOf('saveDialog', label).at(-1).args[0].defaultPath, name);
    }
    assert.deepEqual(await message(page), { text: 'Save cancelled.', error: false });
    assert.equal(router.saved.length, 1);

    // A refused dialog and a refused write read "Operation failed: …" with their own text.
    router.dialog = () => {
      throw 'dialog not allowed';
    };
    await page.click('#saveSheet');
    await router.until(async () => (await message(page)).error, 'the dialog failure');
    assert.deepEqual(await message(page), { text: 'Operation failed: dialog not allowed', error: true });
    router.dialog = '/tmp/out/x.xlsx';
    router.commands.save_export = () => {
      throw 'Could not save file: Permission denied';
    };
    await page.click('#saveSheet');
    await router.until(async () => (await message(page)).text.includes('Permission'), 'the host failure');
    assert.deepEqual(await message(page), { text: 'Operation failed: Could not save file: Permission denied', error: true });

    // Problems of the rebuilt sheet, one per line; rows count as the sheet does.
    await page.fill('textarea[data-row="0"][data-column="3"]', '');
    await page.fill('textarea[data-row="0"][data-column="4"]', '');
    await page.fill('textarea[data-row="2"][data-column="3"]', '50');
    router.dialog = '/tmp/out/never.xlsx';
    const before = router.callsOf('saveDialog').length;
    await page.click('#saveSheet');
    await router.until(async () => (await message(page)).error && !(await message(page)).text.includes('Permission'), 'the problems');
    const problems = (await message(page)).text.split('\n');
    assert.ok(problems.length >= 2, problems.join(' | '));
    assert.ok(problems.some((p) => p.includes('2')) && problems.some((p) => p.includes('4')), problems.join(' | '));
    assert.equal(router.callsOf('saveDialog').length, before);
    assert.deepEqual((await buttonsDisabled(page)).slice(0, 3), [false, false, false]);

    // A new list proposes its own name unchanged.
    const fresh = await editor(router, 2, { mode: 'new', init: { table: { sourceSheetName: '设备列表', headers: HEADERS, rows: rows(1) }, settings: SETTINGS, fileName: '新建设备清单.xlsx', isNew: true } });
    router.dialog = null;
    await fresh.page.click('#saveSheet');
    await router.until(() => router.callsOf('saveDialog', fresh.label).length === 1, 'the dialog');
    assert.equal(router.callsOf('saveDialog', fresh.label)[0].args[0].defaultPath, '新建设备清单.xlsx');
  } finally {
    await close();
  }
});

test('a table wider than 64 columns, from a first row formatted beyond its values, is shown and refused only when written back', async () => {
  const { router, close } = await startWindows(server.origin);
  try {
    const width = 70;
    const wide = { sourceSheetName: 'S', headers: Array(width).fill(''), rows: rows(2).map((r) => r.concat(Array(width - r.length).fill(''))) };
    const { page } = await editor(router, 1, { init: { table: wide, settings: SETTINGS, fileName: 'wide.xlsx', isNew: false } });
    assert.equal(await page.locator('.editor-grid thead th').count(), width + 2);
    assert.equal(await page.locator('textarea[data-row="1"]').count(), width);
    router.dialog = '/tmp/out/wide.xlsx';
    await page.click('#saveSheet');
    await router.until(async () => (await message(page))?.error, 'the refusal');
    assert.deepEqual(await message(page), { text: '编辑表格的行数或列数超出支持范围。', error: true });
    assert.equal(router.saved.length, 0);
  } finally {
    await close();
  }
});

test('paging: 50 rows a page, rows added and deleted across page ends, the 10,000-row limit', async () => {
  const { router, close } = await startWindows(server.origin);
  try {
    const { page, tk, label } = await editor(router, 1, { init: { table: { sourceSheetName: 'S', headers: HEADERS, rows: rows(50) }, settings: SETTINGS, fileName: 'a.xlsx' } });
    const pager = () => page.locator('#pageText').textContent();
    const labels = () => page.$$eval('tbody .row-number', (cells) => cells.map((c) => Number(c.textContent)));
    assert.equal(await pager(), '第 1 / 1 页');
    assert.deepEqual(await page.$$eval('.page-button', (bs) => bs.map((b) => b.disabled)), [true, true]);

    await page.click('#addRow');
    assert.equal(await pager(), '第 2 / 2 页');
    assert.deepEqual(await labels(), [51]);
    assert.equal(await page.evaluate(() => document.activeElement.dataset.row), '50');
    assert.deepEqual(await message(page), { text: '编辑内容尚未应用到机柜图。', error: false });
    assert.match(await meta(page), /设备行 51/);

    await page.click('.delete-row[data-delete="50"]');
    assert.equal(await pager(), '第 1 / 1 页');
    assert.equal((await labels()).length, 50);

    // A page change shows the hint; labels run on across pages.
    await router.emit('rack-editor-init', { token: tk, table: { sourceSheetName: 'S', headers: HEADERS, rows: rows(120) }, settings: SETTINGS, fileName: 'a.xlsx' }, label);
    await page.click('#nextPage');
    assert.equal(await pager(), '第 2 / 3 页');
    assert.deepEqual((await labels()).slice(0, 2), [51, 52]);
    assert.equal((await message(page)).text, '逐行修改设备资料后，点击“应用到机柜图”；另存会生成新的清单文件。');
    await page.fill('textarea[data-row="50"][data-column="1"]', 'edited-51');
    await page.click('#nextPage');
    assert.deepEqual(await labels(), Array.from({ length: 20 }, (_, i) => 101 + i));
    assert.deepEqual(await page.$$eval('.page-button', (bs) => bs.map((b) => b.disabled)), [false, true]);
    for (let i = 0; i < 20; i++) await page.click('.delete-row >> nth=0');
    assert.equal(await pager(), '第 2 / 2 页');
    assert.equal(await page.inputValue('textarea[data-row="50"][data-column="1"]'), 'edited-51');
    await page.click('.delete-row[data-delete="99"]');
    assert.match(await meta(page), /设备行 99/);

    // Every row deleted: an empty grid, page 1 of 1, and Add row works again.
    await router.emit('rack-editor-init', { token: tk, table: { sourceSheetName: 'S', headers: HEADERS, rows: rows(1) }, settings: SETTINGS, fileName: 'a.xlsx' }, label);
    await page.click('.delete-row');
    assert.match(await meta(page), /设备行 0/);
    assert.equal(await pager(), '第 1 / 1 页');
    assert.deepEqual(await page.$$eval('.page-button', (bs) => bs.map((b) => b.disabled)), [true, true]);
    await page.click('#addRow');
    assert.deepEqual(await labels(), [1]);

    // At 10,000 rows Add row refuses and changes nothing.
    await router.emit('rack-editor-init', { token: tk, table: { sourceSheetName: 'S', headers: HEADERS, rows: rows(10000) }, settings: SETTINGS, fileName: 'a.xlsx' }, label);
    await router.until(async () => /设备行 10000/.test(await meta(page)), 'the big table');
    await page.click('#addRow');
    assert.deepEqual(await message(page), { text: '最多支持 10000 行设备。', error: true });
    assert.equal(await pager(), '第 1 / 200 页');
  } finally {
    await close();
  }
});

test('links, tokens and owners that are not the window’s, malformed inits and the init error', async () => {
  const { router, close } = await startWindows(server.origin);
  try {
    const bad = [['', 'no token'], ['0123abcd-0000-4000-8000-00000000001', '35 characters'], ['0123abcd-0000-4000-8000-00000000000g', 'a letter beyond f']];
    for (const [tk, why] of bad) {
      const label = 'rack-editor-bad-' + bad.findIndex((b) => b[0] === tk);
      const page = await router.open(label, `editor.html?token=${tk}&language=en&owner=${OWNER}`);
      await page.waitForFunction(() => document.getElementById('editorApp').textContent !== '');
      assert.equal(await page.locator('#editorApp').textContent(), 'Invalid editor link. Reopen from the main window.', why);
      assert.equal(router.callsOf('listen', label).length, 0, why);
      assert.equal(router.callsOf('emit', label).length, 0, why);
    }
    // Upper case and hyphens anywhere pass the rule.
    const upper = 'ABCDEF01-2345-4678-89AB-CDEF01234567';
    await router.open('rack-editor-' + upper, `editor.html?token=${upper}&owner=${OWNER}`);
    await router.until(() => router.sent('rack-editor-ready').find((e) => e.payload.token === upper), 'the ready of an upper-case token');

    const table = { sourceSheetName: 'S', headers: HEADERS, rows: rows(2) };
    const { page, tk, label } = await editor(router, 1, { init: { table, settings: SETTINGS, fileName: 'a.xlsx' } });
    // Another owner's language change is dropped; this owner's re-labels the page and keeps the texts.
    await page.fill('textarea[data-row="0"][data-column="1"]', 'typed');
    await router.emit('rack-language-change', { owner: token(77), language: 'en', html: '' });
    assert.equal(await page.locator('#applySheet').textContent(), '应用到机柜图');
    await router.emit('rack-language-change', { owner: OWNER, language: 'zh-TW', html: '' });
    assert.equal(await page.locator('#applySheet').textContent(), '套用到機櫃圖');
    assert.equal(await page.title(), '編輯設備清單');
    assert.equal(router.lastTitle(label), '編輯設備清單');
    assert.equal(await page.inputValue('textarea[data-row="0"][data-column="1"]'), 'typed');
    assert.deepEqual(await message(page), { text: '編輯內容尚未套用到機櫃圖。', error: false });
    assert.equal(await page.locator('thead th').nth(1).textContent(), '设备类型 *');
    await router.emit('rack-language-change', { owner: OWNER, language: 'fr', html: '' });
    assert.equal(await page.title(), '编辑设备清单');

    // Malformed inits for this token end in the opening error; values of other shapes are never thrown.
    const malformed = [
      { table: { sourceSheetName: 'S', headers: HEADERS, rows: [[1, 2]] }, settings: SETTINGS },
      { table: { sourceSheetName: 'S', headers: HEADERS, rows: [HEADERS.concat('x')] }, settings: SETTINGS },
      { table: { headers: HEADERS, rows: [] }, settings: SETTINGS },
      { table, settings: 'zh-CN' },
      { error: 42 },
    ];
    for (const [i, body] of malformed.entries()) {
      const w = await editor(router, 10 + i);
      await router.emit('rack-editor-init', { token: w.tk, ...body }, w.label);
      await w.page.waitForSelector('.editor-message.error');
      assert.equal(await w.page.locator('#editorApp').textContent(), '编辑数据格式无效，请重新打开编辑窗口。', JSON.stringify(body));
    }
    for (const junk of [null, 'text', [1], { token: tk, ok: 'yes' }, { token: tk, ok: true, devices: -1, racks: 1, settings: {} }, { token: tk, ok: false, issues: [1] }]) {
      await router.emit('rack-editor-result', junk, label);
    }
    // The editor never reads the markup: one of any shape leaves the language change whole.
    for (const [html, language, title] of [[5, 'en', 'Edit equipment list'], [{ b: 1 }, 'zh-TW', '編輯設備清單'], [['x'], 'zh-CN', '编辑设备清单']]) {
      await router.emit('rack-language-change', { owner: OWNER, language, html });
      assert.equal(await page.title(), title, JSON.stringify(html));
    }

    // The init's error form is final.
    const failed = await editor(router, 20);
    await router.emit('rack-editor-init', { token: failed.tk, error: '无法读取 Excel 文件。请确认文件是有效的 .xlsx 格式，且未损坏或加密。' }, failed.label);
    await failed.page.waitForSelector('.editor-message.error');
    await router.emit('rack-language-change', { owner: OWNER, language: 'en', html: '' });
    assert.equal(await failed.page.locator('#editorApp').textContent(), '无法读取 Excel 文件。请确认文件是有效的 .xlsx 格式，且未损坏或加密。');
    assert.equal(await failed.page.locator('button').count(), 0);
  } finally {
    await close();
  }
});

test('the two waits for the main window end after 30 seconds and still take a late answer', async () => {
  const { router, close } = await startWindows(server.origin);
  try {
    // No init: the loading box ends with the opening failure; a later init still opens the table.
    const { page, tk, label } = await editor(router, 1, { clock: true, language: 'en' });
    await page.clock.runFor(29_000);
    assert.equal(await page.locator('.editor-message').textContent(), 'Reading equipment list…');
    await page.clock.runFor(1_500);
    assert.equal(await page.locator('.editor-message.error').textContent(), 'Could not open editor: the main window did not answer within 30 seconds');
    assert.equal(router.sent('rack-editor-ready').filter((e) => e.payload.token === tk).length, 1);
    await router.emit('rack-editor-init', { token: tk, table: { sourceSheetName: 'S', headers: HEADERS, rows: rows(2) }, settings: { ...SETTINGS, language: 'en' }, fileName: 'a.xlsx' }, label);
    await page.waitForSelector('.editor-grid');

    // No result: after 30 s not busy, the failure in error style, still not applied; the late result counts.
    await page.fill('textarea[data-row="0"][data-column="1"]', 'late');
    await page.click('#applySheet');
    await router.nextSent('rack-editor-apply');
    await page.clock.runFor(29_000);
    assert.ok((await buttonsDisabled(page)).every(Boolean));
    await page.clock.runFor(1_500);
    assert.deepEqual(await message(page), { text: 'Could not update diagram.', error: true });
    // Add row and Save again; Apply waits for the answer still owed.
    assert.deepEqual((await buttonsDisabled(page)).slice(0, 3), [false, false, true]);
    await page.click('#addRow');
    assert.deepEqual(await message(page), { text: 'Edits have not been applied to the diagram.', error: false });
    await router.emit('rack-editor-result', { token: tk, ok: true, devices: 2, racks: 1, settings: { ...SETTINGS, language: 'en' } }, label);
    // The row added after the apply was sent keeps the table not applied.
    assert.deepEqual(await message(page), { text: 'Main diagram updated: 2 devices, 1 racks.\nEdits have not been applied to the diagram.', error: false });
  } finally {
    await close();
  }
});

test('a late answer to an apply whose wait ran out is taken as that apply\'s, never as the next one\'s', async () => {
  const { router, close } = await startWindows(server.origin);
  try {
    const table = { sourceSheetName: 'S', headers: HEADERS, rows: rows(2) };
    const { page, tk, label } = await editor(router, 1, { clock: true, language: 'en', init: { table, settings: { ...SETTINGS, language: 'en' }, fileName: 'a.xlsx' } });
    const applies = () => router.sent('rack-editor-apply').filter((e) => e.payload.token === tk);
    const result = (devices) => router.emit('rack-editor-result', { token: tk, ok: true, devices, racks: 1, settings: { ...SETTINGS, language: 'en' } }, label);
    const applyButton = () => page.evaluate(() => document.getElementById('applySheet').click());

    await page.fill('textarea[data-row="0"][data-column="1"]', 'first');
    await applyButton();
    await router.until(() => applies().length === 1, 'the first apply');
    await page.clock.runFor(31_000);
    assert.deepEqual(await message(page), { text: 'Could not update diagram.', error: true });

    // A second edit and Apply while the first answer is owed: nothing goes out, the table can still be saved.
    await page.fill('textarea[data-row="1"][data-column="1"]', 'second');
    await applyButton();
    await page.clock.runFor(1_000);
    assert.equal(applies().length, 1, 'no second apply before the first is answered');
    assert.equal(await page.locator('#applySheet').isDisabled(), true);
    assert.equal(await page.locator('#saveSheet').isDisabled(), false);

    // The late answer is the first apply's: the second edit stays not applied, and Apply is offered again.
    await result(2);
    assert.deepEqual(await message(page), { text: 'Main diagram updated: 2 devices, 1 racks.\nEdits have not been applied to the diagram.', error: false });
    assert.equal(await page.locator('#applySheet').isDisabled(), false);

    // The next apply carries the second edit and waits for its own answer.
    await applyButton();
    await router.until(() => applies().length === 2, 'the second apply');
    assert.equal(applies()[1].payload.table.rows[1][1], 'second');
    assert.ok((await buttonsDisabled(page)).every(Boolean));
    await result(2);
    assert.deepEqual(await message(page), { text: 'Main diagram updated: 2 devices, 1 racks.', error: false });
    assert.deepEqual((await buttonsDisabled(page)).slice(0, 3), [false, false, false]);
  } finally {
    await close();
  }
});

test('a result in the page’s language leaves the page as a fresh draw shows it, without drawing it anew', async () => {
  const { router, close } = await startWindows(server.origin);
  try {
    const { page, tk, label } = await editor(router, 7, { init: { table: { sourceSheetName: 'S', headers: HEADERS, rows: rows(120) }, settings: SETTINGS, fileName: 'a.xlsx' } });
    await page.setViewportSize({ width: 800, height: 600 });
    await page.click('#nextPage');
    await page.fill('textarea[data-row="60"][data-column="1"]', 'typed');
    const cells = await page.evaluate(() => {
      document.querySelector('textarea[data-row="61"][data-column="2"]').style.height = '90px';
      document.querySelector('.editor-grid-wrap').scrollTo(400, 300);
      document.querySelector('textarea[data-row="62"][data-column="3"]').focus();
      // Marks the text areas of this draw: a page drawn anew has none of them.
      for (const a of document.querySelectorAll('textarea')) a.__drawn = true;
      return document.querySelectorAll('textarea').length;
    });
    await page.click('#applySheet');
    await router.emit('rack-editor-result', { token: tk, ok: true, devices: 120, racks: 3, settings: { ...SETTINGS, maxU: 48 } }, label);
    const after = await page.evaluate(() => {
      const wrap = document.querySelector('.editor-grid-wrap');
      const areas = Array.from(document.querySelectorAll('textarea'));
      return {
        kept: areas.every((a) => a.__drawn),
        count: areas.length,
        scroll: [wrap.scrollLeft, wrap.scrollTop],
        styled: areas.filter((a) => a.hasAttribute('style')).length,
        focusInPage: document.getElementById('editorApp').contains(document.activeElement),
        typed: document.querySelector('textarea[data-row="60"][data-column="1"]').value,
        first: document.querySelector('tbody textarea').dataset.row,
        pager: document.getElementById('pageText').textContent,
        buttons: Array.from(document.querySelectorAll('#editorApp button'), (b) => b.disabled).slice(0, 5),
      };
    });
    assert.deepEqual(after, {
      kept: true, count: cells, scroll: [0, 0], styled: 0, focusInPage: false, typed: 'typed', first: '50', pager: '第 2 / 3 页',
      buttons: [false, false, false, false, false],
    });
    assert.deepEqual(await message(page), { text: '已更新主窗口机柜图：120 台设备、3 个机柜。', error: false });
    // A result in another language draws the page anew in it.
    await page.click('#applySheet');
    await router.emit('rack-editor-result', { token: tk, ok: true, devices: 120, racks: 3, settings: { ...SETTINGS, language: 'en' } }, label);
    assert.equal(await page.evaluate(() => Array.from(document.querySelectorAll('textarea')).some((a) => a.__drawn)), false);
    assert.equal(await page.locator('#pageText').textContent(), 'Page 2 / 3');
    assert.equal(await page.inputValue('textarea[data-row="60"][data-column="1"]'), 'typed');
  } finally {
    await close();
  }
});

test('a page change, an added and a deleted row update the drawn grid to what a fresh draw of the same state shows', async () => {
  const { router, close } = await startWindows(server.origin);
  try {
    // Texts that differ in every cell, and the awkward ones: a leading line break, markup characters, empty, two lines.
    const table = { sourceSheetName: 'S', headers: HEADERS, rows: Array.from({ length: 120 }, (_, r) => HEADERS.map((_, c) => `r${r}c${c}`)) };
    table.rows[53][1] = '\nlead';
    table.rows[54][2] = `<b>&"'</b>`;
    table.rows[55][3] = '';
    table.rows[56][4] = 'two\nlines';
    const { page, tk, label } = await editor(router, 8, { init: { table, settings: SETTINGS, fileName: 'a.xlsx' } });
    await page.setViewportSize({ width: 800, height: 600 });
    // What the page shows: the grid's markup, every text area's value, the labels, the pager, the buttons, the boxes.
    const shown = () =>
      page.evaluate(() => {
        const wrap = document.querySelector('.editor-grid-wrap');
        const areas = Array.from(document.querySelectorAll('textarea.cell-input'));
        return {
          grid: document.querySelector('.editor-grid tbody').innerHTML,
          values: areas.map((a) => a.value),
          carets: areas.filter((a) => a.selectionStart !== 0).length,
          meta: document.querySelector('.editor-meta').textContent,
          pager: document.getElementById('pageText').textContent,
          buttons: Array.from(document.querySelectorAll('#editorApp button'), (b) => b.disabled),
          scroll: [wrap.scrollLeft, wrap.scrollTop],
          heights: [...new Set(Array.from(document.querySelectorAll('tbody tr'), (tr) => tr.getBoundingClientRect().height))],
          focusInPage: document.getElementById('editorApp').contains(document.activeElement),
        };
      });
    // The same state drawn whole: a language change away and back draws every element anew.
    const freshDraw = async () => {
      await router.emit('rack-language-change', { owner: OWNER, language: 'en', html: '' });
      await router.emit('rack-language-change', { owner: OWNER, language: 'zh-CN', html: '' });
      return shown();
    };
    const markDrawn = () => page.evaluate(() => document.querySelectorAll('textarea').forEach((a) => (a.__drawn = true)));
    const keptCount = () => page.evaluate(() => Array.from(document.querySelectorAll('textarea')).filter((a) => a.__drawn).length);

    // Page 1 used: typed into, a cell resized, one focused, the grid scrolled; then the next page.
    await page.click('textarea[data-row="3"][data-column="1"]');
    await page.keyboard.type('xy');
    await page.evaluate(() => {
      document.querySelector('textarea[data-row="4"][data-column="2"]').style.height = '90px';
      document.querySelector('.editor-grid-wrap').scrollTo(300, 200);
      document.querySelector('textarea[data-row="5"][data-column="3"]').focus();
    });
    await markDrawn();
    await page.click('#nextPage');
    const second = await shown();
    assert.ok((await keptCount()) >= 50 * HEADERS.length - 2, 'the grid kept its text areas');
    assert.equal((await message(page)).text, '逐行修改设备资料后，点击“应用到机柜图”；另存会生成新的清单文件。');
    assert.deepEqual(second.values.slice(0, HEADERS.length), HEADERS.map((_, c) => `r50c${c}`));
    assert.deepEqual(
      await page.evaluate(() => ['53-1', '54-2', '55-3', '56-4'].map((k) => document.querySelector(`textarea[data-row="${k.split('-')[0]}"][data-column="${k.split('-')[1]}"]`).value)),
      ['\nlead', `<b>&"'</b>`, '', 'two\nlines'],
    );
    assert.deepEqual(await page.$$eval('tbody .row-number', (cells) => cells.map((c) => c.textContent)), Array.from({ length: 50 }, (_, i) => String(51 + i)));
    assert.equal(await page.getAttribute('textarea[data-row="50"][data-column="0"]', 'aria-label'), '第 51 行第 1 列');
    assert.equal(await page.getAttribute('.delete-row[data-delete="99"]', 'aria-label'), '删除第 100 行');
    assert.deepEqual({ scroll: second.scroll, heights: second.heights, focusInPage: second.focusInPage, carets: second.carets }, { scroll: [0, 0], heights: [46], focusInPage: false, carets: 0 });
    // Undo in the cell now at the typed one's place brings no text of page 1 into row 54.
    await page.click('textarea[data-row="53"][data-column="1"]');
    await page.keyboard.press('Control+Z');
    assert.equal(await page.inputValue('textarea[data-row="53"][data-column="1"]'), '\nlead');
    assert.deepEqual(second, await freshDraw());

    // An edit typed on page 2 lands in its own row.
    await page.fill('textarea[data-row="60"][data-column="2"]', 'typed on page 2');
    await page.click('#applySheet');
    const apply = (await router.nextSent('rack-editor-apply')).payload.table.rows;
    assert.equal(apply[60][2], 'typed on page 2');
    assert.equal(apply[3][1], 'r3c1xy');
    assert.equal(apply[53][1], '\nlead');
    assert.equal(apply[10][2], 'r10c2');
    await router.emit('rack-editor-result', { token: tk, ok: true, devices: 120, racks: 3, settings: SETTINGS }, label);

    // Last page (rows 101–120): delete its first row, then every other one; the page before shows.
    await page.click('#nextPage');
    await markDrawn();
    await page.click('.delete-row[data-delete="100"]');
    const afterDelete = await shown();
    assert.ok((await keptCount()) > 0, 'a deletion keeps the grid');
    assert.equal(await page.inputValue('textarea[data-row="100"][data-column="0"]'), 'r101c0');
    assert.deepEqual(await page.$$eval('.delete-row', (bs) => bs.map((b) => b.dataset.delete)), Array.from({ length: 19 }, (_, i) => String(100 + i)));
    assert.match(afterDelete.meta, /设备行 119/);
    assert.deepEqual(afterDelete, await freshDraw());
    for (let i = 0; i < 19; i++) await page.click('.delete-row >> nth=0');
    assert.equal(await page.locator('#pageText').textContent(), '第 2 / 2 页');
    assert.equal(await page.locator('tbody tr').count(), 50);
    assert.equal(await page.inputValue('textarea[data-row="99"][data-column="7"]'), 'r99c7');
    // Add row from page 1: the new last page shows the one new row, focused.
    await page.click('#previousPage');
    await page.click('#addRow');
    assert.equal(await page.locator('#pageText').textContent(), '第 3 / 3 页');
    assert.deepEqual(await page.$$eval('tbody .row-number', (cells) => cells.map((c) => c.textContent)), ['101']);
    assert.deepEqual(await page.evaluate(() => [document.activeElement.dataset.row, document.activeElement.value]), ['100', '']);
    const added = await shown();
    assert.deepEqual({ ...added, focusInPage: false }, await freshDraw());
  } finally {
    await close();
  }
});

test('the meta line sets its items on one line in English, Chinese names and all', async () => {
  const { router, close } = await startWindows(server.origin);
  try {
    const table = { sourceSheetName: '设备列表', headers: HEADERS, rows: rows(1) };
    const { page } = await editor(router, 1, { language: 'en', init: { table, settings: { ...SETTINGS, language: 'en' }, fileName: '机房清单.xlsx' } });
    // The bottom of each item's text: a fallback font's taller line must not push its item down.
    const bottoms = await page.$$eval('.editor-meta > span', (spans) => spans.map((s) => {
      const range = document.createRange();
      range.selectNodeContents(s);
      return Math.round(range.getBoundingClientRect().bottom);
    }));
    assert.equal(bottoms.length, 4);
    assert.deepEqual(bottoms, bottoms.map(() => bottoms[0]), `text bottoms ${bottoms}`);
  } finally {
    await close();
  }
});

test('one click is one action however often the page was drawn anew', async () => {
  const { router, close } = await startWindows(server.origin);
  try {
    const table = { sourceSheetName: 'S', headers: HEADERS, rows: rows(60) };
    const { page, tk } = await editor(router, 1, { init: { table, settings: SETTINGS, fileName: 'a.xlsx' } });
    // Each language change draws the page anew; a second init draws a new table.
    for (const language of ['en', 'zh-TW', 'zh-CN']) await router.emit('rack-language-change', { owner: OWNER, language, html: '' });
    await router.emit('rack-editor-init', { token: tk, table: { ...table, rows: rows(60) }, settings: SETTINGS, fileName: 'a.xlsx' }, 'rack-editor-' + tk);
    await page.click('#addRow');
    assert.match(await meta(page), /设备行 61/);
    await page.click('.delete-row[data-delete="60"]');
    assert.match(await meta(page), /设备行 60/);
    await page.click('#previousPage');
    assert.equal(await page.locator('#pageText').textContent(), '第 1 / 2 页');
    await page.click('#nextPage');
    assert.equal(await page.locator('#pageText').textContent(), '第 2 / 2 页');
    await page.click('#applySheet');
    await router.nextSent('rack-editor-apply');
    await router.delivered();
    assert.equal(router.sent('rack-editor-apply').filter((e) => e.payload.token === tk).length, 1);
  } finally {
    await close();
  }
});
