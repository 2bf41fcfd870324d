// The main window in Chromium: the built dist/pages over a local address with
// the host stand-in installed before the page's scripts, the real core.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { ROOT, calls, dropFile, dropFiles, fileReadsDone, launchChromium, openMain, pickFile, servePages, statusOf } from './main_support.mjs';
import * as core from '../../dist/core/index.js';
import { example, racksWorkbook, workbook } from './main_fixtures.mjs';

let server;
let browser;

before(async () => {
  server = await servePages();
  browser = await launchChromium();
});

after(async () => {
  await browser?.close();
  await server?.close();
});

async function withMain(options, body) {
  const page = await openMain(browser.context, server.origin, options);
  try {
    await body(page);
  } finally {
    await page.close();
  }
}

const text = (page, selector) => page.locator(selector).first().textContent();
const disabled = (page, selector) => page.evaluate((s) => Array.from(document.querySelectorAll(s), (e) => e.disabled), selector);
const stored = async (page) => JSON.parse(await page.evaluate(() => localStorage.getItem('rack-settings')));

// A zero-filled file of `size` bytes made in the page and picked through the input.
async function pickSized(page, name, size) {
  await page.evaluate(({ name, size }) => {
    const input = document.getElementById('fileInput');
    const transfer = new DataTransfer();
    transfer.items.add(new File([new Uint8Array(size)], name));
    input.files = transfer.files;
    input.dispatchEvent(new Event('change', { bubbles: true }));
  }, { name, size });
}

async function importExample(page, language = 'zh-CN') {
  await pickFile(page, `example-${language.toLowerCase()}.xlsx`, example(language));
  await page.waitForFunction(() => /\d/.test(document.getElementById('previewCount').textContent) || document.querySelector('.issue-list'));
}

// The language selector lives on the settings page; a change there switches at once.
async function switchLanguage(page, language) {
  await page.evaluate((language) => {
    const select = document.getElementById('language');
    select.value = language;
    select.dispatchEvent(new Event('change'));
  }, language);
  await page.waitForFunction((language) => document.documentElement.lang === language, language);
}

async function settle(page) {
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0))));
}

test('start-up in the three languages: texts, disabled exports, the idle status and the version from VERSION', async () => {
  const version = fs.readFileSync(path.join(ROOT, 'VERSION'), 'utf8').trim();
  assert.equal(JSON.parse(fs.readFileSync(path.join(ROOT, 'package.json'), 'utf8')).version, version, 'package.json follows VERSION');
  const rows = [
    ['zh-CN', '等待导入设备清单', '选择设备清单后，这里会显示处理进度和校验结果。', '等待导入', `版本 ${version}`, '展开左侧工作空间'],
    ['zh-TW', null, null, null, null, null],
    ['en', 'Waiting for an equipment list', 'Import a list to see progress and validation results.', 'Awaiting import', `Version ${version}`, 'Expand workspace'],
  ];
  for (const [language, line, detail, count, versionLabel, toggleLabel] of rows) {
    await withMain({ stored: JSON.stringify({ language }) }, async (page) => {
      const status = await statusOf(page);
      assert.equal(await page.evaluate(() => document.documentElement.lang), language);
      assert.equal(await page.title(), 'Quorvane');
      assert.match(status.kind, /idle/);
      assert.equal(status.dotError, false);
      assert.deepEqual(await disabled(page, '.export-button'), [true, true, true]);
      assert.deepEqual(await disabled(page, '#downloadTemplate, #showRackStats, #language'), [false, false, false]);
      assert.equal(await page.locator('#language').inputValue(), language);
      assert.equal(await page.locator('#generatorPage').isVisible(), true);
      assert.equal(await page.locator('#settingsPage').isVisible(), false);
      assert.equal(await text(page, '#pageTitle'), 'Quorvane');
      assert.equal(await page.locator('#toggleSidebar').getAttribute('aria-expanded'), 'false');
      const setTitle = (await calls(page, 'setTitle')).map((c) => c.args[0]);
      assert.deepEqual(setTitle, ['Quorvane']);
      if (line) {
        assert.equal(status.line, line);
        assert.equal(status.detail, detail);
        assert.equal(await text(page, '#previewCount'), count);
        assert.equal(await text(page, '.version'), versionLabel);
        assert.equal(await page.locator('#toggleSidebar').getAttribute('aria-label'), toggleLabel);
      } else {
        assert.ok(status.line && status.line !== '等待导入设备清单', `Traditional Chinese, not the key (${status.line})`);
      }
    });
  }
});

test('import by file input and by drop: the example workbooks, the summary, the preview and the status', async () => {
  await withMain({}, async (page) => {
    for (const [i, language] of ['zh-CN', 'zh-TW', 'en'].entries()) {
      const bytes = example(language);
      const name = `example-${language.toLowerCase()}.xlsx`;
      if (i === 1) await dropFile(page, '#dropzone', name, bytes);
      else await pickFile(page, name, bytes);
      await page.waitForFunction((n) => document.querySelector('.file-name')?.textContent === n && /\d/.test(document.getElementById('previewCount').textContent), name);
      const status = await statusOf(page);
      assert.equal(status.line, '导入成功，可以生成机柜图');
      assert.equal(status.detail, '已验证 14 台设备，8 个机柜；未发现 U 位冲突。');
      assert.equal(await text(page, '#previewCount'), '8 个机柜');
      // The size's arithmetic is held by the table of fixed sizes below.
      assert.match(await text(page, '.file-details'), /^\d+\.\d KB · 14 台设备$/);
      assert.equal(await page.locator('#editFile').count(), 1);
      assert.equal(await page.locator('#previewContent .rack-card').count(), 8);
      assert.deepEqual(await disabled(page, '.export-button'), [false, false, false]);
      assert.equal(await page.locator('#fileInput').inputValue(), '', 'the input lets the same file be picked again');
    }
    // The same file picked again after another one imports again.
    await dropFile(page, '#dropzone', 'notes.txt', Buffer.from('hello'));
    await page.waitForFunction(() => document.querySelector('.issue-list'));
    await pickFile(page, 'example-en.xlsx', example('en'));
    await page.waitForFunction(() => document.getElementById('previewCount').textContent === '8 个机柜');
  });
});

test('refused and failed files: type, size, empty, damaged, rows with problems and a hostile name', async () => {
  const overlaps = await workbook([
    ['服务器', 'a', 'A01', 1, 2],
    ['服务器', 'b', 'A01', 2, 3],
    ['网络设备', 'c', 'A01', 0, 50],
  ]);
  const cases = [
    { name: 'notes.txt', bytes: Buffer.from('hello'), issues: ['请选择 .xlsx 格式的 Excel 文件。'], edit: false, shown: '0.0 KB' },
    { name: 'empty.xls', bytes: Buffer.alloc(0), issues: ['请选择 .xlsx 格式的 Excel 文件。'], edit: false },
    { name: 'EMPTY.XLSX', bytes: Buffer.alloc(0), issues: ['文件为空，请重新选择。'], edit: false, shown: '0.0 KB' },
    { name: 'big.xlsx', size: 20 * 1024 * 1024 + 1, issues: ['文件超过 20 MB，请拆分设备清单后重试。'], edit: false },
    { name: 'limit.xlsx', size: 20 * 1024 * 1024, issues: ['无法读取 Excel 文件。请确认文件是有效的 .xlsx 格式，且未损坏或加密。'], edit: true },
    { name: 'damaged.xlsx', bytes: Buffer.concat([Buffer.from('PK\x03\x04'), Buffer.alloc(1532, 7)]), issues: ['无法读取 Excel 文件。请确认文件是有效的 .xlsx 格式，且未损坏或加密。'], edit: true, shown: '1.5 KB' },
    { name: '<img src=x onerror=alert(1)>.xlsx', bytes: overlaps, issues: null, edit: true },
  ];
  await withMain({}, async (page) => {
    await importExample(page);
    for (const c of cases) {
      if (c.bytes) await pickFile(page, c.name, c.bytes);
      else await pickSized(page, c.name, c.size);
      await page.waitForFunction((n) => document.querySelector('.file-name')?.textContent === n && document.querySelector('.issue-list'), c.name);
      const status = await statusOf(page);
      if (c.issues) assert.deepEqual(status.issues, c.issues, c.name);
      else assert.ok(status.issues.length >= 2, `${c.name}: every problem listed (${status.issues})`);
      assert.equal(status.line, `发现 ${status.issues.length} 个问题`);
      assert.equal(status.dotError, true);
      assert.equal(await page.locator('#editFile').count(), c.edit ? 1 : 0, c.name);
      assert.equal(await page.locator('.empty-preview').count(), 1, 'the inventory before is gone');
      assert.equal(await text(page, '#previewCount'), '等待导入');
      assert.deepEqual(await disabled(page, '.export-button'), [true, true, true]);
      if (c.shown) assert.equal(await text(page, '.file-details'), c.shown);
    }
    // The hostile name is text, not markup.
    assert.equal(await page.locator('.file-name img').count(), 0);
    assert.equal(await page.locator('img').count(), 0);
    // Removal empties everything and the status is idle again.
    await page.click('#removeFile');
    const status = await statusOf(page);
    assert.equal(status.line, '等待导入设备清单');
    assert.equal(await page.locator('#fileSummary').getAttribute('class'), 'file-summary hidden');
  });
});

test('the problem list stops at 100 with its notice, and scrolls inside the panel', async () => {
  const rows = [];
  for (let i = 0; i < 150; i++) rows.push(['服务器', `d${i}`, 'A01', 0, 0]);
  await withMain({}, async (page) => {
    await pickFile(page, 'many.xlsx', await workbook(rows));
    await page.waitForFunction(() => document.querySelector('.issue-list'));
    const status = await statusOf(page);
    assert.equal(status.issues.length, 101);
    assert.equal(status.issues[100], '错误超过 100 条，仅显示前 100 条。');
    assert.equal(status.line, '发现 101 个问题');
    const box = await page.locator('.issue-list').boundingBox();
    assert.ok(box.height <= 126.5, `list at most 126 px high (${box.height})`);
  });
});

test('the statistics switch redraws the preview at once and is stored', async () => {
  await withMain({}, async (page) => {
    await importExample(page);
    assert.equal(await page.locator('#previewContent .rack-summary').count(), 8);
    await page.uncheck('#showRackStats');
    assert.equal(await page.locator('#previewContent .rack-summary').count(), 0);
    assert.equal((await stored(page)).showRackStats, false);
    assert.equal(await page.locator('#settingsNotice').textContent(), '');
  });
});

async function openSettings(page) {
  await page.click('.nav-item[data-page="settings"]');
  assert.equal(await page.locator('#settingsPage').isVisible(), true);
}

async function apply(page) {
  await page.click('#applySettings');
  await page.waitForFunction(() => !document.getElementById('applySettings').disabled);
  await settle(page);
}

test('settings page: validation messages, joined and in rule order; nothing is applied or stored', async () => {
  const long = 'x'.repeat(41);
  await withMain({ stored: JSON.stringify({ customTypes: [{ name: long, color: '#123456' }] }) }, async (page) => {
    await openSettings(page);
    const rows = [
      [{ maxU: '' }, '机柜最大 U 数需为 1–60 的整数。；新增设备类型 1：名称不能超过 40 个字符。'],
      [{ maxU: '61', perRow: '0' }, '机柜最大 U 数需为 1–60 的整数。；每排机柜数需为 1–10 的整数。；新增设备类型 1：名称不能超过 40 个字符。'],
      [{ maxU: '42', perRow: '5', name: ' ' }, '新增设备类型 1：名称不能为空。'],
      [{ name: 'Server' }, '新增设备类型 1：“Server”名称重复。'],
    ];
    for (const [fields, message] of rows) {
      if (fields.maxU !== undefined) await page.fill('#maxU', fields.maxU);
      if (fields.perRow !== undefined) await page.fill('#perRow', fields.perRow);
      if (fields.name !== undefined) await page.fill('.custom-type-name', fields.name);
      await page.click('#applySettings');
      assert.equal(await text(page, '#settingsError'), message);
      assert.equal(await disabled(page, '#applySettings').then((d) => d[0]), false);
      const status = await statusOf(page);
      assert.equal(status.line, '设置未应用');
      assert.equal(status.detail, message);
    }
    assert.equal(await page.evaluate(() => localStorage.getItem('rack-settings')), JSON.stringify({ customTypes: [{ name: long, color: '#123456' }] }));
    // An edit clears the error and announces the unapplied change.
    await page.fill('#maxU', '40');
    assert.equal(await text(page, '#settingsError'), '');
    assert.equal(await text(page, '#settingsNotice'), '有未应用的修改');
    assert.equal((await statusOf(page)).line, '设置已修改，点击应用保存');
  });
});

test('settings page: custom types and colours with prototype names, Apply, Reset and the unapplied-changes notice', async () => {
  const types = await workbook([
    ['__proto__', 'p', 'A01', 1, 2],
    ['constructor', 'c', 'A01', 3, 4],
    ['toString', 't', 'A01', 5, 6],
    ['Server', 's', 'A01', 7, 8],
  ]);
  await withMain({}, async (page) => {
    await pickFile(page, 'types.xlsx', types);
    await page.waitForFunction(() => document.getElementById('previewCount').textContent === '1 个机柜');
    await openSettings(page);
    const rowTypes = await page.evaluate(() => Array.from(document.querySelectorAll('.color-input'), (e) => e.dataset.type));
    assert.deepEqual(rowTypes.slice(7), ['__proto__', 'constructor', 'toString'], 'Server is the built-in 服务器; the others are ordinary names');
    // A colour for "constructor", a custom type named "__proto__" (trimmed at Apply).
    await page.locator('.color-input[data-type="constructor"]').evaluate((e) => {
      e.value = '#112233';
      e.dispatchEvent(new Event('input', { bubbles: true }));
    });
    await page.click('#addType');
    assert.equal(await page.evaluate(() => document.activeElement.className), 'custom-type-name');
    await page.keyboard.type(' __proto__ ');
    await page.locator('.custom-type-color').evaluate((e) => {
      e.value = '#aa0011';
      e.dispatchEvent(new Event('input', { bubbles: true }));
    });
    assert.equal(await text(page, '#settingsNotice'), '有未应用的修改');
    assert.equal((await statusOf(page)).line, '设置已修改，点击应用更新预览图');
    await apply(page);
    assert.equal(await text(page, '#settingsNotice'), '设置已应用并保存');
    assert.equal((await statusOf(page)).line, '设置已应用，预览图已更新');
    const saved = await stored(page);
    assert.deepEqual(Object.keys(saved), ['maxU', 'perRow', 'colors', 'customTypes', 'language', 'descriptionMode', 'showRackStats']);
    assert.deepEqual(saved.customTypes, [{ name: '__proto__', color: '#aa0011' }]);
    assert.equal(Object.getOwnPropertyDescriptor(saved.colors, '__proto__').value, '#aa0011');
    assert.equal(saved.colors.constructor, '#112233');
    const colors = await page.evaluate(() => Array.from(document.querySelectorAll('#previewContent .device-segment'), (e) => e.style.background));
    assert.ok(colors.includes('rgb(170, 0, 17)'), `__proto__ devices in their colour (${colors})`);
    assert.ok(colors.includes('rgb(17, 34, 51)'), 'constructor devices in theirs');
    // The custom row now stands for the inventory type of the same name.
    assert.equal(await page.locator('.color-input[data-type="__proto__"]').count(), 0);

    // The draft versus the applied record across a language switch.
    await page.fill('#perRow', '3');
    await switchLanguage(page, 'en');
    assert.equal(await page.locator('#settingsPage').isVisible(), true, 'the settings page stays shown');
    assert.equal(await page.locator('#perRow').inputValue(), '3');
    assert.equal(await text(page, '#settingsNotice'), 'Unapplied changes');

    // Reset: defaults in the draft with the applied language, nothing applied yet.
    await page.click('.nav-item[data-page="generator"]');
    await page.uncheck('#showRackStats');
    await page.click('.nav-item[data-page="settings"]');
    await page.click('#resetSettings');
    assert.equal(await page.locator('#maxU').inputValue(), '42');
    assert.equal(await page.locator('#perRow').inputValue(), '5');
    assert.equal(await page.locator('.custom-type').count(), 0);
    assert.equal((await statusOf(page)).line, 'Defaults restored; apply to update the preview');
    assert.equal((await stored(page)).customTypes.length, 1, 'Reset stores nothing');
    await apply(page);
    const after = await stored(page);
    assert.deepEqual(after.customTypes, []);
    assert.equal(after.language, 'en');
    assert.equal(after.showRackStats, true, 'Reset then Apply turns the statistics back on');
    assert.equal(await page.locator('#showRackStats').isChecked(), true);
    assert.equal(Object.prototype.hasOwnProperty.call(after.colors, '__proto__'), false, 'the removed custom type loses its colour');
  });
});

test('Apply re-validates the held workbook: refused with its row messages, or accepted once it fits', async () => {
  const high = await workbook([['服务器', 'top', 'A01', 41, 42]]);
  const refusedIn = async (language) => {
    const settings = { maxU: 40, perRow: 5, language, descriptionMode: 'inside', showRackStats: true, colors: {}, customTypes: [] };
    return core.importInventory(high, settings).then(() => assert.fail('the workbook fits'), (e) => e.issues.join('\uff1b'));
  };
  await withMain({}, async (page) => {
    await pickFile(page, 'high.xlsx', high);
    await page.waitForFunction(() => document.getElementById('previewCount').textContent === '1 个机柜');
    await openSettings(page);
    await page.fill('#maxU', '40');
    await apply(page);
    const error = await text(page, '#settingsError');
    assert.match(error, /2/, `the row of the device is named (${error})`);
    assert.equal((await statusOf(page)).line, '设置未应用');
    assert.equal(await page.evaluate(() => localStorage.getItem('rack-settings')), null);
    assert.equal(await page.locator('#previewContent .rack-card').count(), 1, 'the diagram stays');
    assert.equal(error, await refusedIn('zh-CN'));
    // Refused after a language switch made while it waited: in the language of now, under its heading.
    await page.evaluate(() => {
      document.getElementById('applySettings').click();
      const select = document.getElementById('language');
      select.value = 'en';
      select.dispatchEvent(new Event('change'));
    });
    await page.waitForFunction(() => document.documentElement.lang === 'en' && document.getElementById('settingsError').textContent !== '');
    await page.waitForFunction(() => !document.getElementById('applySettings').disabled);
    const english = await refusedIn('en');
    assert.notEqual(english, error);
    assert.equal(await text(page, '#settingsError'), english);
    const status = await statusOf(page);
    assert.deepEqual([status.line, status.detail], ['Settings not applied', english]);
    await switchLanguage(page, 'zh-CN');
    // A workbook that failed its import fits after raising maxU.
    await page.fill('#maxU', '42');
    await apply(page);
    await page.fill('#maxU', '50');
    await apply(page);
    assert.equal((await stored(page)).maxU, 50);
    assert.equal(await text(page, '#settingsNotice'), '设置已应用并保存');
  });
});

test('stored settings are read leniently: missing, malformed, arrays, wrong types, prototype keys', async () => {
  const cases = [
    [undefined, { maxU: '42', perRow: '5', language: 'zh-CN', mode: 'inside', stats: true }],
    ['{not json', { maxU: '42', perRow: '5', language: 'zh-CN', mode: 'inside', stats: true }],
    ['[1,2]', { maxU: '42', perRow: '5', language: 'zh-CN', mode: 'inside', stats: true }],
    ['null', { maxU: '42', perRow: '5', language: 'zh-CN', mode: 'inside', stats: true }],
    [JSON.stringify({ maxU: ' 50 ', perRow: 0, language: 'EN', descriptionMode: 'below', showRackStats: 'false', colors: [1] }), { maxU: '50', perRow: '5', language: 'zh-CN', mode: 'inside', stats: true }],
    [JSON.stringify({ maxU: 'abc', perRow: 3, language: 'zh-TW', descriptionMode: 'comment', showRackStats: false }), { maxU: '42', perRow: '3', language: 'zh-TW', mode: 'comment', stats: false }],
  ];
  for (const [text, want] of cases) {
    await withMain({ stored: text }, async (page) => {
      assert.equal(await page.locator('#maxU').inputValue(), want.maxU, text);
      assert.equal(await page.locator('#perRow').inputValue(), want.perRow, text);
      assert.equal(await page.locator('#language').inputValue(), want.language, text);
      assert.equal(await page.locator('#descriptionMode').inputValue(), want.mode, text);
      assert.equal(await page.locator('#showRackStats').isChecked(), want.stats, text);
      assert.equal(await page.evaluate(() => localStorage.getItem('rack-settings')), text ?? null, 'nothing written at loading');
    });
  }
  // Prototype keys, dropped custom types and colours kept for types no inventory holds.
  const protoText = '{"colors":{"__proto__":"#010203","toString":"#040506","Ghost":"#070809"},"customTypes":[{"name":"bad","color":"#abc"},{"name":5,"color":"#123456"},{"name":" spaced ","color":"#0A0B0C"}],"extra":1}';
  await withMain({ stored: protoText }, async (page) => {
    assert.equal(await page.locator('.custom-type').count(), 1);
    assert.equal(await page.locator('.custom-type-name').inputValue(), ' spaced ');
    await page.uncheck('#showRackStats');
    const saved = await page.evaluate(() => localStorage.getItem('rack-settings'));
    const parsed = JSON.parse(saved);
    assert.equal(Object.getOwnPropertyDescriptor(parsed.colors, '__proto__').value, '#010203');
    assert.equal(parsed.colors.toString, '#040506');
    assert.equal(parsed.colors.Ghost, '#070809');
    assert.equal(parsed.colors[' spaced '], '#0A0B0C');
    assert.equal('extra' in parsed, false);
  });
});

test('a stored maxU of 100 refuses every import, yet a language switch still redraws and broadcasts', async () => {
  await withMain({ stored: JSON.stringify({ maxU: 100 }) }, async (page) => {
    await openSettings(page);
    assert.equal(await page.locator('#maxU').inputValue(), '100');
    await page.click('.nav-item[data-page="generator"]');
    await importExample(page);
    assert.deepEqual((await statusOf(page)).issues, ['机柜最大 U 数需为 1–60 的整数。']);
    assert.equal(await page.locator('#editFile').count(), 1, 'the bytes are held');
    await switchLanguage(page, 'en');
    assert.deepEqual((await statusOf(page)).issues, ['Rack capacity must be an integer from 1 to 60.']);
    const emits = (await calls(page, 'emit')).filter((c) => c.args[0] === 'rack-language-change');
    assert.equal(emits.length, 1);
    assert.equal(emits[0].args[1].language, 'en');
    assert.equal(emits[0].args[1].html, '');
    assert.match(emits[0].args[1].owner, /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    assert.equal((await stored(page)).language, 'en');
  });
});

test('a full local storage: the switches still act, and Apply does not claim the settings were saved', async () => {
  await withMain({ storageFull: true }, async (page) => {
    await switchLanguage(page, 'en');
    await openSettings(page);
    await page.fill('#perRow', '4');
    await apply(page);
    assert.equal(await text(page, '#settingsNotice'), 'Settings applied; waiting for an equipment list');
    assert.equal(await page.evaluate(() => localStorage.getItem('rack-settings')), null);
  });
});

// Makes the next save dialog wait until the test releases it with an answer.
async function holdDialog(page) {
  await page.evaluate(() => {
    const host = window.__QUORVANE_INTERNALS__;
    const original = host.saveDialog.bind(host);
    host.saveDialog = (options) =>
      new Promise((resolve) => {
        window.__qvReleaseDialog = (answer) => {
          host.saveDialog = original;
          window.__qvRouter.dialogAnswer = answer;
          resolve(original(options));
        };
      });
  });
}

test('each control acts once per event after partial and full redraws; a download link stays on the page and shows a refused open', async () => {
  await withMain({}, async (page) => {
    // Redraws of each kind first: partial ones (two imports) and full ones (a language switch there and back).
    await importExample(page);
    await switchLanguage(page, 'en');
    await settle(page);
    await switchLanguage(page, 'zh-CN');
    await settle(page);
    await pickFile(page, 'one.xlsx', await workbook([['服务器', 'x', 'A01', 1, 1]]));
    await page.waitForFunction(() => document.getElementById('previewCount').textContent === '1 个机柜');
    await page.evaluate(() => { window.__qvRouter.calls.length = 0; window.__qvRouter.dialogAnswer = null; });

    await page.click('.platform-download[data-platform="macos"]');
    await page.waitForFunction(() => window.__qvRouter.calls.some((c) => c.kind === 'invoke'));
    await settle(page);
    assert.deepEqual((await calls(page, 'invoke')).map((c) => c.args), [['open_download', { platform: 'macos' }]]);
    assert.equal(page.url(), server.origin + '/index.html', 'the link itself is never followed');

    for (const expanded of ['true', 'false']) {
      await page.click('#toggleSidebar');
      assert.equal(await page.locator('#toggleSidebar').getAttribute('aria-expanded'), expanded);
    }
    await page.click('#editFile');
    await page.waitForFunction(() => window.__qvRouter.calls.some((c) => c.kind === 'createWindow'));
    await page.click('.export-button[data-format="xlsx"]');
    await page.waitForFunction(() => /已取消保存/.test(document.querySelector('.status-main').textContent));
    await settle(page);
    assert.equal((await calls(page, 'createWindow')).length, 1, 'one editor per click');
    assert.equal((await calls(page, 'saveDialog')).length, 1, 'one save dialog per click');

    await page.evaluate(() => {
      window.__qvRouter.commands.open_download = () => {
        throw 'no default handler';
      };
    });
    await page.click('.platform-download[data-platform="windows"]');
    await page.waitForFunction(() => /无法打开下载链接/.test(document.querySelector('.status-main').textContent));
    const status = await statusOf(page);
    assert.deepEqual([status.line, status.detail, status.dotError], ['无法打开下载链接：no default handler', '可以检查保存位置后重新生成。', true]);
    assert.equal(page.url(), server.origin + '/index.html');
  });
});

test('busy during an export: the busy controls are disabled, a second request is ignored, an import still runs', async () => {
  await withMain({}, async (page) => {
    await importExample(page);
    await holdDialog(page);
    await page.click('.export-button[data-format="xlsx"]');
    await page.waitForFunction(() => window.__qvReleaseDialog);
    assert.deepEqual(await disabled(page, '#language, #downloadTemplate, #showRackStats'), [true, true, true]);
    assert.deepEqual(await disabled(page, '.export-button'), [true, true, true]);
    assert.deepEqual(await disabled(page, '#newFile, #applySettings, #resetSettings, #removeFile, #editFile'), [false, false, false, false, false]);
    await page.evaluate(() => document.querySelector('.export-button[data-format="docx"]').click());
    await page.evaluate(() => document.getElementById('downloadTemplate').click());
    // An import finishing meanwhile updates the view but keeps the busy controls disabled.
    await pickFile(page, 'one.xlsx', await workbook([['服务器', 'x', 'A01', 1, 1]]));
    await page.waitForFunction(() => document.getElementById('previewCount').textContent === '1 个机柜');
    assert.deepEqual(await disabled(page, '#language, #downloadTemplate, #showRackStats'), [true, true, true]);
    assert.deepEqual(await disabled(page, '.export-button'), [true, true, true]);
    await page.evaluate(() => window.__qvReleaseDialog('/tmp/out.xlsx'));
    await page.waitForFunction(() => !document.getElementById('language').disabled);
    assert.deepEqual(await disabled(page, '.export-button'), [false, false, false]);
    assert.equal((await calls(page, 'saveDialog')).length, 1, 'the requests made while busy were ignored');
    assert.equal((await statusOf(page)).line, '保存成功：/tmp/out.xlsx');
  });
});

test('each export and the template: dialog answer, cancel, dialog rejection and host rejection', async () => {
  const today = new Date().toISOString().slice(0, 10);
  await withMain({}, async (page) => {
    await importExample(page);
    const loaded = () => page.evaluate(() => performance.getEntriesByType('resource').map((e) => e.name).filter((n) => /\/(word|png)-/.test(n)).map((n) => n.replace(/.*\/(word|png)-.*/, '$1')));
    assert.deepEqual(await loaded(), [], 'the Word and PNG renderers load on first use');
    // Bytes reach the host as one typed array.
    await page.evaluate(() => {
      const host = window.__QUORVANE_INTERNALS__;
      const invoke = host.invoke.bind(host);
      host.invoke = (command, args) => {
        window.__qvBytesTyped = args && args.bytes instanceof Uint8Array;
        return invoke(command, args);
      };
    });
    const formats = [
      ['xlsx', 'Excel 文件', [0x50, 0x4b, 0x03, 0x04]],
      ['docx', 'Word 文件', [0x50, 0x4b, 0x03, 0x04]],
      ['png', 'PNG 文件', [0x89, 0x50, 0x4e, 0x47]],
    ];
    for (const [key, filter, magic] of formats) {
      await page.evaluate(() => { window.__qvRouter.dialogAnswer = '/home/u/图 & co.' + 'out'; window.__qvRouter.calls.length = 0; });
      await page.click(`.export-button[data-format="${key}"]`);
      await page.waitForFunction(() => !document.getElementById('language').disabled && /保存成功/.test(document.querySelector('.status-main').textContent));
      const dialog = (await calls(page, 'saveDialog'))[0].args[0];
      assert.deepEqual(dialog, { defaultPath: `机柜图_${today}.${key}`, filters: [{ name: filter, extensions: [key] }] });
      const invoke = (await calls(page, 'invoke'))[0].args;
      assert.equal(invoke[0], 'save_export');
      assert.equal(invoke[1].path, '/home/u/图 & co.out');
      assert.equal(invoke[1].language, 'zh-CN');
      assert.deepEqual(invoke[1].bytes.slice(0, 4), magic);
      assert.equal(await page.evaluate(() => window.__qvBytesTyped), true);
      assert.equal((await statusOf(page)).line, '保存成功：/home/u/图 & co.out');
    }
    assert.deepEqual((await loaded()).sort(), ['png', 'word']);

    // Cancel, a dialog that rejects, a host that rejects: the texts unchanged.
    const outcomes = [
      [() => { window.__qvRouter.dialogAnswer = null; }, '已取消保存，文件未写入磁盘', false],
      [() => { window.__QUORVANE_INTERNALS__.saveDialog = async () => { throw 'dialog refused by the frame'; }; }, '导出失败：dialog refused by the frame', true],
      [() => {
        delete window.__QUORVANE_INTERNALS__.saveDialog;
        window.__qvRouter.dialogAnswer = '/tmp/x.xlsx';
        window.__qvRouter.commands.save_export = () => { throw '文件内容与扩展名不匹配'; };
      }, '导出失败：文件内容与扩展名不匹配', true],
    ];
    for (const [setup, line, error] of outcomes) {
      await page.evaluate(setup);
      await page.click('.export-button[data-format="xlsx"]');
      await page.waitForFunction(() => !document.getElementById('language').disabled);
      const status = await statusOf(page);
      assert.equal(status.line, line);
      assert.equal(status.dotError, error);
      if (error) assert.equal(status.detail, '可以检查保存位置后重新生成。');
    }

    // The template of the current language, byte for byte.
    await page.evaluate(() => { window.__qvRouter.commands.save_export = () => null; window.__qvRouter.dialogAnswer = '/tmp/t.xlsx'; window.__qvRouter.calls.length = 0; });
    await page.click('#downloadTemplate');
    await page.waitForFunction(() => /保存成功/.test(document.querySelector('.status-main').textContent));
    assert.deepEqual((await calls(page, 'saveDialog'))[0].args[0], { defaultPath: 'example-zh-cn.xlsx', filters: [{ name: 'Excel 文件', extensions: ['xlsx'] }] });
    assert.deepEqual(Buffer.from((await calls(page, 'invoke'))[0].args[1].bytes), example('zh-CN'));
  });
});

test('the template read: a failed answer, a file that is no workbook, and the 8-second limit', async () => {
  await withMain({}, async (page) => {
    const cases = [
      [(route) => route.fulfill({ status: 404, body: '' }), '模板下载失败：无法读取模板文件。'],
      [(route) => route.fulfill({ status: 200, body: 'PK' }), '模板下载失败：无法读取模板文件。'],
      [(route) => route.fulfill({ status: 200, body: 'NOTAZIPFILE' }), '模板下载失败：无法读取模板文件。'],
    ];
    for (const [handler, want] of cases) {
      await page.route('**/assets/templates/example-zh-cn.xlsx', handler);
      await page.click('#downloadTemplate');
      await page.waitForFunction(() => !document.getElementById('downloadTemplate').disabled);
      assert.equal((await statusOf(page)).line, want);
      assert.equal((await calls(page, 'saveDialog')).length, 0, 'no dialog for a failed read');
      await page.unrouteAll({ behavior: 'ignoreErrors' });
    }
  });

  // A server that never answers: on the page's own clock, still reading just
  // before 8 seconds and ended by the limit at 8, with the timeout's own text.
  // A browser of its own, as the fake clock holds for a whole context.
  const own = await launchChromium();
  try {
    await own.context.clock.install();
    const page = await openMain(own.context, server.origin);
    let asked;
    const reached = new Promise((resolve) => (asked = resolve));
    await page.route('**/assets/templates/example-zh-cn.xlsx', () => asked());
    await page.clock.pauseAt(Date.now() + 1000);
    await page.click('#downloadTemplate');
    await reached;
    await page.clock.runFor(7999);
    assert.equal(await page.locator('#downloadTemplate').isDisabled(), true, 'still reading before the limit');
    await page.clock.runFor(1);
    await page.waitForFunction(() => !document.getElementById('downloadTemplate').disabled);
    assert.equal((await statusOf(page)).line, '模板下载失败：signal timed out');
    assert.equal((await calls(page, 'saveDialog')).length, 0, 'no dialog for a failed read');
  } finally {
    await own.close();
  }
});

test('a file dropped outside the drop zone neither imports nor navigates', async () => {
  await withMain({}, async (page) => {
    const prevented = await page.evaluate(() => {
      const transfer = new DataTransfer();
      transfer.items.add(new File([new Uint8Array([80, 75, 3, 4])], 'outside.xlsx'));
      const over = new DragEvent('dragover', { bubbles: true, cancelable: true, dataTransfer: transfer });
      const drop = new DragEvent('drop', { bubbles: true, cancelable: true, dataTransfer: transfer });
      document.querySelector('.status-panel').dispatchEvent(over);
      document.querySelector('.status-panel').dispatchEvent(drop);
      return [over.defaultPrevented, drop.defaultPrevented];
    });
    assert.deepEqual(prevented, [true, true]);
    await settle(page);
    assert.equal(await page.locator('#fileSummary').getAttribute('class'), 'file-summary hidden');
    assert.equal(page.url(), server.origin + '/index.html');
  });
});

test('stale results are dropped: a replaced or removed file, and a language switch during Apply is kept', async () => {
  const big = await racksWorkbook(300, 20);
  const small = await workbook([['服务器', 'x', 'A01', 1, 1]]);
  await withMain({}, async (page) => {
    // Two drops in one go: the second file wins, whatever the first one's read does.
    await dropFiles(page, '#dropzone', [['big.xlsx', big], ['small.xlsx', small]]);
    await page.waitForFunction(() => document.getElementById('previewCount').textContent === '1 个机柜');
    await fileReadsDone(page);
    assert.equal(await text(page, '.file-name'), 'small.xlsx');
    assert.equal(await text(page, '#previewCount'), '1 个机柜');

    // A drop then a removal before the read ends: nothing comes back. The
    // summary still shows the file before; its Remove acts while the drop's read runs.
    await dropFiles(page, '#dropzone', [['big.xlsx', big]], { thenClick: '#removeFile' });
    await fileReadsDone(page);
    assert.equal(await page.locator('#fileSummary').getAttribute('class'), 'file-summary hidden');
    assert.equal(await text(page, '#previewCount'), '等待导入');

    // Apply waiting on its re-validation while the language switches: both are kept.
    await pickFile(page, 'small.xlsx', small);
    await page.waitForFunction(() => document.getElementById('previewCount').textContent === '1 个机柜');
    await openSettings(page);
    await page.fill('#perRow', '2');
    await page.evaluate(() => {
      document.getElementById('applySettings').click();
      const select = document.getElementById('language');
      select.value = 'en';
      select.dispatchEvent(new Event('change'));
    });
    await page.waitForFunction(() => document.documentElement.lang === 'en');
    await settle(page);
    const saved = await stored(page);
    assert.equal(saved.language, 'en');
    assert.equal(saved.perRow, 2);
    // Apply then a removal in the same turn: the late result writes nothing.
    await page.fill('#perRow', '3');
    await page.evaluate(() => {
      document.getElementById('applySettings').click();
      document.getElementById('removeFile').click();
    });
    await settle(page);
    assert.equal((await stored(page)).perRow, 2);
    assert.equal(await page.locator('#applySettings').isDisabled(), false);
  });
});

test('a file refused or unread: its message made again in every language, by size first for a refused one', async () => {
  // Each row: the file, its one issue at the import (zh-CN), then in en,
  // zh-TW and zh-CN after each switch. The import refuses by name first; a
  // switch chooses a refused file's message by its size first; a failed read
  // keeps its reason.
  const TYPE = ['请选择 .xlsx 格式的 Excel 文件。', 'Please choose an .xlsx Excel file.', '請選擇 .xlsx 格式的 Excel 檔案。'];
  const EMPTY = ['文件为空，请重新选择。', 'The file is empty. Choose another file.', '檔案為空，請重新選擇。'];
  const SIZE = ['文件超过 20 MB，请拆分设备清单后重试。', 'File exceeds 20 MB. Split the equipment list and try again.', '檔案超過 20 MB，請拆分設備清單後重試。'];
  const cases = [
    { name: 'empty.txt', size: 0, imported: TYPE[0], issues: EMPTY },
    { name: 'huge.csv', size: 20 * 1024 * 1024 + 1, imported: TYPE[0], issues: SIZE },
    { name: 'notes.txt', size: 10, imported: TYPE[0], issues: TYPE },
    { name: 'EMPTY.XLSX', size: 0, imported: EMPTY[0], issues: EMPTY },
    { name: 'big.xlsx', size: 20 * 1024 * 1024 + 1, imported: SIZE[0], issues: SIZE },
    { name: 'unreadable.xlsx', size: 10, imported: '处理失败：the disk was removed', issues: ['处理失败：the disk was removed', 'Processing failed: the disk was removed', '處理失敗：the disk was removed'] },
  ];
  await withMain({}, async (page) => {
    // This one file's read fails, as a file taken away under the page does.
    await page.evaluate(() => {
      const read = Blob.prototype.arrayBuffer;
      Blob.prototype.arrayBuffer = function () {
        return this.name === 'unreadable.xlsx' ? Promise.reject(new Error('the disk was removed')) : read.call(this);
      };
    });
    for (const c of cases) {
      await switchLanguage(page, 'zh-CN');
      await pickSized(page, c.name, c.size);
      await page.waitForFunction((n) => document.querySelector('.file-name')?.textContent === n && document.querySelector('.issue-list'), c.name);
      assert.deepEqual((await statusOf(page)).issues, [c.imported], `${c.name} at the import`);
      for (const [i, language] of [[1, 'en'], [2, 'zh-TW'], [0, 'zh-CN']]) {
        await switchLanguage(page, language);
        await settle(page);
        assert.deepEqual((await statusOf(page)).issues, [c.issues[i]], `${c.name} in ${language}`);
      }
    }
  });
});

test('keyboard focus: the language selector keeps it through its own switch; Remove of a custom type hands it to a neighbour', async () => {
  await withMain({}, async (page) => {
    await openSettings(page);
    // Each arrow press switches once, and the next press still reaches the selector.
    await page.focus('#language');
    for (const language of ['zh-TW', 'en']) {
      await page.keyboard.press('ArrowDown');
      await page.waitForFunction((l) => document.documentElement.lang === l, language);
      await settle(page);
      assert.equal(await page.evaluate(() => document.activeElement?.id), 'language', `after the switch to ${language}`);
    }
    assert.equal(await page.locator('#language').inputValue(), 'en');

    // Three custom types; each Remove focuses the row that took its place, else the one before, else the add button.
    for (let i = 0; i < 3; i++) await page.click('#addType');
    const names = ['a', 'b', 'c'];
    for (const [i, name] of names.entries()) await page.locator('.custom-type-name').nth(i).fill(name);
    const focused = () => page.evaluate(() => {
      const e = document.activeElement;
      return e?.classList.contains('remove-type') ? `remove ${e.dataset.removeType}` : e?.id || e?.tagName;
    });
    const steps = [
      { remove: 1, left: ['a', 'c'], focus: 'remove 1' },
      { remove: 1, left: ['a'], focus: 'remove 0' },
      { remove: 0, left: [], focus: 'addType' },
    ];
    for (const step of steps) {
      await page.locator('.remove-type').nth(step.remove).focus();
      await page.keyboard.press('Enter');
      assert.deepEqual(await page.$$eval('.custom-type-name', (inputs) => inputs.map((e) => e.value)), step.left);
      assert.equal(await focused(), step.focus, `after removing row ${step.remove} of ${step.left.length + 1}`);
    }
  });
});

test('keyboard focus after Enter on Remove file, on an export and on the template button: never left on the page', async () => {
  const focused = (page) => page.evaluate(() => {
    const e = document.activeElement;
    return e?.dataset.format ? `export ${e.dataset.format}` : e?.id || e?.tagName;
  });
  await withMain({}, async (page) => {
    // Remove file: its button goes with the summary; the drop zone takes the focus.
    await importExample(page);
    await page.focus('#removeFile');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => document.getElementById('fileSummary').classList.contains('hidden'));
    await settle(page);
    assert.equal(await focused(page), 'dropzone');

    // A flow disables its button while it runs; at its end the focus is back on it.
    await importExample(page);
    for (const [selector, name] of [['.export-button[data-format="docx"]', 'export docx'], ['#downloadTemplate', 'downloadTemplate']]) {
      await holdDialog(page);
      await page.focus(selector);
      await page.keyboard.press('Enter');
      await page.waitForFunction(() => typeof window.__qvReleaseDialog === 'function');
      assert.equal(await page.locator(selector).isDisabled(), true, `${name} while busy`);
      await page.evaluate(() => { const release = window.__qvReleaseDialog; delete window.__qvReleaseDialog; release(null); });
      await page.waitForFunction(() => /已取消保存/.test(document.querySelector('.status-main').textContent) && !document.getElementById('downloadTemplate').disabled);
      await settle(page);
      assert.equal(await focused(page), name, `after ${name}`);
    }

    // The file removed while the export runs: its button stays disabled, so the drop zone takes the focus.
    await holdDialog(page);
    await page.focus('.export-button[data-format="xlsx"]');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => typeof window.__qvReleaseDialog === 'function');
    await page.evaluate(() => document.getElementById('removeFile').click());
    await page.evaluate(() => { const release = window.__qvReleaseDialog; delete window.__qvReleaseDialog; release(null); });
    await page.waitForFunction(() => !document.getElementById('downloadTemplate').disabled);
    await settle(page);
    assert.equal(await focused(page), 'dropzone');
  });
});

// Texts from the state are shown as text: each holds `<b>&"'`, which as
// markup would make an element and lose its characters.
test('status texts are text, not markup: an issue, a settings error, a runtime error and the saved path', async () => {
  const raw = `<b>&"'`;
  const overlaps = await workbook([
    ['服务器', 'a', raw, 1, 2],
    ['服务器', 'b', raw, 2, 3],
  ]);
  const rows = [
    {
      what: 'an issue naming the rack',
      act: async (page) => {
        await pickFile(page, 'overlaps.xlsx', overlaps);
        await page.waitForFunction(() => document.querySelector('.issue-list'));
      },
      shown: (s) => s.issues,
      want: [`第 3 行：${raw} 的 U2–U3 与第 2 行设备重叠。`],
    },
    {
      what: 'a settings error naming a custom type',
      act: async (page) => {
        await page.click('#removeFile');
        await openSettings(page);
        await page.click('#addType');
        await page.click('#addType');
        for (const i of [0, 1]) await page.locator('.custom-type-name').nth(i).fill(raw);
        await page.click('#applySettings');
        await page.waitForFunction(() => document.getElementById('settingsError').textContent !== '');
        await page.click('.nav-item[data-page="generator"]');
      },
      shown: (s) => s.detail,
      want: `新增设备类型 2：“${raw}”名称重复。`,
    },
    {
      what: 'a runtime error from the host',
      act: async (page) => {
        await importExample(page);
        await page.evaluate((raw) => {
          window.__qvRouter.dialogAnswer = '/tmp/x.xlsx';
          window.__qvRouter.commands.save_export = () => { throw raw; };
        }, raw);
        await page.click('.export-button[data-format="xlsx"]');
        await page.waitForFunction(() => !document.getElementById('language').disabled && document.querySelector('.status-main.error'));
      },
      shown: (s) => s.line,
      want: `导出失败：${raw}`,
    },
    {
      what: 'the saved path',
      act: async (page) => {
        await page.evaluate((raw) => {
          window.__qvRouter.dialogAnswer = `/tmp/${raw}.xlsx`;
          window.__qvRouter.commands.save_export = () => null;
        }, raw);
        await page.click('.export-button[data-format="xlsx"]');
        await page.waitForFunction(() => !document.getElementById('language').disabled && document.querySelector('.status-main.success'));
      },
      shown: (s) => s.line,
      want: `保存成功：/tmp/${raw}.xlsx`,
    },
  ];
  await withMain({}, async (page) => {
    const wrong = [];
    for (const row of rows) {
      await row.act(page);
      const shown = row.shown(await statusOf(page));
      const made = await page.evaluate(() => document.querySelectorAll('#statusContent b, #statusContent img').length);
      if (JSON.stringify(shown) !== JSON.stringify(row.want) || made !== 0) wrong.push({ what: row.what, shown, made });
    }
    assert.deepEqual(wrong, [], 'every text shown as it is, no element made from it');
  });
});

test('a read that ends after its file was removed or replaced holds nothing of it: a language switch shows the file of now', async () => {
  const big = await racksWorkbook(300, 20);
  const small = await workbook([['服务器', 'x', 'A01', 1, 1]]);
  const rows = [
    {
      what: 'removed',
      // The summary of the file before offers Remove while the drop's read runs.
      act: (page) => page.click('#removeFile'),
      want: { name: null, count: 'Awaiting import', exports: [true, true, true] },
    },
    {
      what: 'replaced',
      act: async (page) => {
        await dropFiles(page, '#dropzone', [['small.xlsx', small]]);
        await page.waitForFunction(() => document.getElementById('previewCount').textContent === '1 个机柜');
      },
      want: { name: 'small.xlsx', count: '1 racks', exports: [false, false, false] },
    },
  ];
  const seen = [];
  for (const row of rows) {
    await withMain({}, async (page) => {
      await pickFile(page, 'small.xlsx', small);
      await page.waitForFunction(() => document.getElementById('previewCount').textContent === '1 个机柜');
      // The big file's read is held until the test lets it end.
      await page.evaluate(() => {
        const read = Blob.prototype.arrayBuffer;
        const held = new Promise((resolve) => (window.__qvRelease = resolve));
        Blob.prototype.arrayBuffer = function () {
          const bytes = read.call(this);
          if (this.name !== 'big.xlsx') return bytes;
          const late = held.then(() => bytes);
          // Settled once whatever the page does with the late bytes has run.
          window.__qvLateRead = late.then(() => new Promise((r) => setTimeout(r, 0)));
          return late;
        };
      });
      await dropFiles(page, '#dropzone', [['big.xlsx', big]]);
      await row.act(page);
      await page.evaluate(() => {
        window.__qvRelease();
        return window.__qvLateRead;
      });
      // The switch validates whatever bytes are held: none of the big file's.
      await switchLanguage(page, 'en');
      await settle(page);
      const shown = {
        name: await page.evaluate(() => (document.getElementById('fileSummary').classList.contains('hidden') ? null : document.querySelector('.file-name').textContent)),
        count: await text(page, '#previewCount'),
        exports: await disabled(page, '.export-button'),
        issues: (await statusOf(page)).issues,
      };
      seen.push([row.what, shown]);
    });
  }
  assert.deepEqual(seen, rows.map((row) => [row.what, { ...row.want, issues: [] }]));
});

test('the default export name in each language: the translated word, the UTC date and the extension', async () => {
  const today = new Date().toISOString().slice(0, 10);
  const rows = [
    ['zh-CN', '机柜图'],
    ['zh-TW', '機櫃圖'],
    ['en', 'Rack Diagram'],
  ];
  for (const [language, word] of rows) {
    await withMain({ stored: JSON.stringify({ language }) }, async (page) => {
      await importExample(page, language);
      for (const key of ['xlsx', 'docx', 'png']) {
        await page.evaluate(() => { window.__qvRouter.dialogAnswer = null; window.__qvRouter.calls.length = 0; });
        await page.click(`.export-button[data-format="${key}"]`);
        await page.waitForFunction(() => !document.getElementById('language').disabled && window.__qvRouter.calls.some((c) => c.kind === 'saveDialog'));
        const dialog = (await calls(page, 'saveDialog'))[0].args[0];
        assert.equal(dialog.defaultPath, `${word}_${today}.${key}`, language);
      }
    });
  }
});

test('the file summary size: kilobytes with one decimal, an exact half going up', async () => {
  const rows = [
    [0, '0.0 KB'],
    [51, '0.0 KB'],
    [52, '0.1 KB'],
    [256, '0.3 KB'],
    [768, '0.8 KB'],
    [1536, '1.5 KB'],
    [2304, '2.3 KB'],
    [10188, '9.9 KB'],
    [10189, '10.0 KB'],
  ];
  await withMain({}, async (page) => {
    const shown = [];
    for (const [size] of rows) {
      await pickSized(page, `s${size}.xlsx`, size);
      await page.waitForFunction((n) => document.querySelector('.file-name')?.textContent === n && document.querySelector('.issue-list'), `s${size}.xlsx`);
      shown.push([size, await text(page, '.file-details')]);
    }
    assert.deepEqual(shown, rows);
  });
});

// The renderer holds the page while it works: what the click changed (the
// progress text, the disabled buttons) must be drawn before it starts, or the
// window shows nothing of the export until the file is built.
test('an export draws its progress text and its disabled buttons before the renderer starts', async () => {
  await withMain({}, async (page) => {
    await importExample(page);
    for (const [format, name] of [['xlsx', 'Excel'], ['docx', 'Word'], ['png', 'PNG']]) {
      await page.evaluate((routine) => {
        window.__qvRouter.dialogAnswer = null;
        window.__qvFrames = [];
        window.__qvAtRender = null;
        let on = true;
        window.__qvStop = () => (on = false);
        const tick = () => {
          window.__qvFrames.push({ status: document.querySelector('#statusContent .status-main')?.textContent, off: Array.from(document.querySelectorAll('.export-button, #language, #downloadTemplate, #showRackStats'), (e) => e.disabled) });
          if (on) requestAnimationFrame(tick);
        };
        requestAnimationFrame(tick);
        // The core's request names the routine first: that is where the renderer starts.
        const stringify = JSON.stringify;
        JSON.stringify = function (value, ...rest) {
          if (Array.isArray(value) && value[0] === routine && !window.__qvAtRender) window.__qvAtRender = window.__qvFrames.slice();
          return stringify.call(this, value, ...rest);
        };
      }, { xlsx: 'generateExcelDiagram', docx: 'generateWordDocument', png: 'generatePngDiagram' }[format]);
      await page.click(`.export-button[data-format="${format}"]`);
      await page.waitForFunction(() => /已取消保存/.test(document.querySelector('.status-main').textContent) && !document.getElementById('language').disabled);
      const frames = await page.evaluate(() => (window.__qvStop(), window.__qvAtRender));
      assert.ok(frames, `${format}: the renderer ran`);
      assert.ok(
        frames.some((f) => f.status === `正在生成 ${name} 机柜图…` && f.off.every(Boolean)),
        `${format}: a frame showed the progress text and the busy controls before the renderer started: ${JSON.stringify(frames.slice(-2))}`,
      );
    }
  });
});
