// Hostile workbooks through the WebAssembly core: each is refused with a
// proper InputError in the user's language (never a bare number or an
// out-of-memory Error), and the module reads a sound workbook afterwards.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import * as core from '../../dist/core/index.js';
import { hostileWorkbooks } from '../fixtures/hostile.mjs';
import { oneSheetPackage, worksheetXml } from '../fixtures/zip.mjs';

const CANNOT_READ = 'Cannot read Excel file. Check that it is a valid .xlsx file and is not damaged or encrypted.';
const settings = { maxU: 42, perRow: 5, language: 'en' };

function soundWorkbook() {
  const cells = ['Device Type', 'Device Name', 'Rack', 'Start U', 'End U', 'Server', 'web', 'A01', '1', '2']
    .map((t, i) => `<c r="${'ABCDE'[i % 5]}${i < 5 ? 1 : 2}" t="inlineStr"><is><t>${t}</t></is></c>`);
  return oneSheetPackage('Equipment List', {
    data: worksheetXml(`<sheetData><row r="1">${cells.slice(0, 5).join('')}</row><row r="2">${cells.slice(5).join('')}</row></sheetData>`),
  });
}

async function issuesOf(read) {
  try {
    await read();
  } catch (e) {
    assert.ok(e instanceof core.InputError, `not an InputError: ${typeof e} ${String(e)}`);
    return e.issues;
  }
  return null;
}

const REFUSALS = {
  'cannot-read': [CANNOT_READ],
  capped: [...Array(100).fill(`Row 1: duplicate column "${'h'.repeat(200)}…".`), 'More than 100 errors; showing the first 100.'],
  columns: ['Worksheet exceeds 64 columns supported by the editor.'],
};

test('every hostile workbook is refused with its message by the import and the editor, and the module keeps working', async () => {
  for (const [name, { bytes, refusal, editor = refusal }] of Object.entries(hostileWorkbooks())) {
    assert.deepEqual(await issuesOf(() => core.importInventory(bytes, settings)), REFUSALS[refusal], name);
    assert.deepEqual(await issuesOf(() => core.readEditorTable(bytes, 'en')), REFUSALS[editor], `${name}, editor`);
    const data = await core.importInventory(soundWorkbook(), settings);
    assert.equal(data.devices.length, 1, `after ${name}`);
  }
});

test('a failed malloc in the page module is the cannot-read message, not a broken module', async () => {
  const module = core.coreModule();
  const malloc = module._malloc;
  for (const failing of [1, 2]) {
    // The request's memory, then the workbook's.
    let calls = 0;
    module._malloc = (n) => (++calls === failing ? 0 : malloc(n));
    try {
      await assert.rejects(core.importInventory(soundWorkbook(), { ...settings, language: 'zh-TW' }), (e) => {
        assert.ok(e instanceof core.InputError);
        assert.deepEqual(e.issues, ['無法讀取 Excel 檔案。請確認檔案是有效的 .xlsx 格式，且未損毀或加密。']);
        return true;
      });
    } finally {
      module._malloc = malloc;
    }
    assert.equal((await core.importInventory(soundWorkbook(), settings)).devices.length, 1);
  }
  // Without a workbook it is an ordinary failure with its text.
  module._malloc = () => 0;
  try {
    assert.throws(() => core.translate('设置', 'en'), (e) => e.message === 'out of memory' && !(e instanceof core.InputError));
  } finally {
    module._malloc = malloc;
  }
  assert.equal(core.translate('设置', 'en'), 'Settings');
});
