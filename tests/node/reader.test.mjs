// The inventory reader through dist/core: workbooks written by other
// programs, problems reported from real files, and files that are no
// workbook at all. The sheet rules are in tests/cases/reader.json.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import zlib from 'node:zlib';
import ExcelJS from 'exceljs';
import { unzipSync } from 'fflate';
import * as core from '../../dist/core/index.js';
import {
  EXPECTED_INVENTORY,
  exceljsStreamWorkbook,
  exceljsWorkbook,
  libreofficeWorkbook,
  sheetjsWorkbook,
} from '../fixtures/inventory_fixtures.mjs';
import { makeZip, oneSheetPackage, workbookPackage, worksheetXml } from '../fixtures/zip.mjs';
import { repeated } from '../fixtures/hostile.mjs';

const settings = (language = 'zh-CN', more = {}) => ({ maxU: 42, perRow: 5, language, ...more });
const LANGUAGES = ['zh-CN', 'zh-TW', 'en'];
const CANNOT_READ = {
  'zh-CN': '无法读取 Excel 文件。请确认文件是有效的 .xlsx 格式，且未损坏或加密。',
  'zh-TW': '無法讀取 Excel 檔案。請確認檔案是有效的 .xlsx 格式，且未損毀或加密。',
  en: 'Cannot read Excel file. Check that it is a valid .xlsx file and is not damaged or encrypted.',
};

async function issuesOf(bytes, s) {
  try {
    await core.importInventory(bytes, s);
  } catch (e) {
    assert.ok(e instanceof core.InputError, `an InputError, got ${e}`);
    assert.equal(e.name, 'InputError');
    assert.equal(e.message, e.issues[0]);
    return e.issues;
  }
  assert.fail('expected an InputError');
}

function assertSharedRacks(data) {
  for (const rack of data.racks) for (const d of rack.devices) assert.ok(data.devices.includes(d), 'a rack holds the inventory\'s own records');
}

// The same inventory as other programs write it.
const WRITERS = [
  ['ExcelJS', exceljsWorkbook],
  ['ExcelJS streaming writer', exceljsStreamWorkbook],
  ['SheetJS', sheetjsWorkbook],
  ['LibreOffice Calc', libreofficeWorkbook],
];

test('workbooks written by other programs read as the same inventory', async (t) => {
  for (const [name, make] of WRITERS) {
    await t.test(name, async (t) => {
      const bytes = await make();
      if (bytes === null) return t.skip('soffice is not installed');
      const data = await core.importInventory(bytes, settings('en'));
      assert.deepEqual(data, EXPECTED_INVENTORY);
      assertSharedRacks(data);
    });
  }
});

test('the bytes may come as an ArrayBuffer or a view into a larger buffer', async () => {
  const bytes = await exceljsWorkbook();
  const padded = new Uint8Array(bytes.length + 10);
  padded.set(bytes, 5);
  assert.deepEqual(await core.importInventory(padded.subarray(5, 5 + bytes.length), settings()), EXPECTED_INVENTORY);
  assert.deepEqual(await core.importInventory(bytes.slice().buffer, settings()), EXPECTED_INVENTORY);
  assert.ok(core.importInventory(bytes, settings()) instanceof Promise);
});

async function problemWorkbook() {
  const wb = new ExcelJS.Workbook();
  const ws = wb.addWorksheet('設備列表');
  ws.addRow(['Device Type', 'Device Name', 'Rack Name', 'Start U', 'End U', 'Notes']);
  ws.addRow(['服务器', 'a', 'R1', 8, 9]); // row 2
  ws.addRow([]); // row 3: skipped
  ws.addRow(['服务器', 'b', 'R1', 1, 2]); // row 4
  ws.addRow(['服务器', '', 'R1', 4, 4]); // row 5: holds U4 although its name is missing
  ws.addRow(['服务器', 'd', 'R1', 1, 10]); // row 6: overlaps rows 4, 5, 2 in this order
  ws.addRow(['服务器', 'e', 'R1', '1.0', { formula: '0+0', result: 0 }]); // row 7
  ws.addRow([null, null, null, null, null, 'remark only']); // row 8
  ws.addRow(['服务器', 'f', 'R2', 5, 50]); // row 9
  return new Uint8Array(await wb.xlsx.writeBuffer());
}

test('problems of a real file are reported at their worksheet rows in every language', async () => {
  const bytes = await problemWorkbook();
  // Row 7: start '1.0' is no integer, so its range is not checked; end 0 is an integer.
  const expected = {};
  expected['zh-CN'] = [
    '第 5 行：设备名称不能为空。',
    '第 6 行：R1 的 U1–U10 与第 4, 5, 2 行设备重叠。',
    '第 7 行：开始U位必须是正整数。',
    '第 8 行：设备类型不能为空。',
    '第 8 行：设备名称不能为空。',
    '第 8 行：机柜名称不能为空。',
    '第 8 行：开始U位必须是正整数。',
    '第 8 行：结束U位必须是正整数。',
    '第 9 行：U 位范围 5–50 无效，需满足 1 ≤ 开始 ≤ 结束 ≤ 42。',
  ];
  expected['zh-TW'] = [
    '第 5 列：設備名稱不能為空。',
    '第 6 列：R1 的 U1–U10 與第 4, 5, 2 列設備重疊。',
    '第 7 列：起始U位置必須是正整數。',
    '第 8 列：設備類型不能為空。',
    '第 8 列：設備名稱不能為空。',
    '第 8 列：機櫃名稱不能為空。',
    '第 8 列：起始U位置必須是正整數。',
    '第 8 列：結束U位置必須是正整數。',
    '第 9 列：U 位範圍 5–50 無效，需滿足 1 ≤ 起始 ≤ 結束 ≤ 42。',
  ];
  expected.en = [
    'Row 5: Device Name is required.',
    'Row 6: R1 U1–U10 overlaps equipment in row(s) 4, 5, 2.',
    'Row 7: Start U must be a positive integer.',
    'Row 8: Device Type is required.',
    'Row 8: Device Name is required.',
    'Row 8: Rack Name is required.',
    'Row 8: Start U must be a positive integer.',
    'Row 8: End U must be a positive integer.',
    'Row 9: invalid U range 5–50; require 1 ≤ Start U ≤ End U ≤ 42.',
  ];
  for (const lang of LANGUAGES) assert.deepEqual(await issuesOf(bytes, settings(lang)), expected[lang], lang);
  // With a taller rack row 9 fits; the other problems stay.
  assert.equal((await issuesOf(bytes, settings('en', { maxU: 60 }))).length, 8);
});

test('the settings are checked before the bytes are looked at', async () => {
  assert.deepEqual(await issuesOf(new Uint8Array([1, 2, 3]), { language: 'en' }), [
    'Rack capacity must be an integer from 1 to 60.',
    'Racks per row must be an integer from 1 to 10.',
  ]);
  assert.deepEqual(await issuesOf(null, settings('en')), [CANNOT_READ.en]);
});

// 1 MiB of blanks as a flushed deflate block that stands alone, repeated.
function blankDeflate(mebibytes) {
  const block = zlib.deflateRawSync(Buffer.alloc(1 << 20, 0x20), { level: 9, finishFlush: zlib.constants.Z_FULL_FLUSH });
  const parts = new Array(mebibytes).fill(block);
  parts.push(Buffer.from([0x03, 0x00]));
  return Buffer.concat(parts);
}

// An XML part's text in another form: UTF-8 after a byte-order mark, or
// UTF-16 of either byte order with a mark, or without one and its
// declaration naming UTF-16.
const FORMS = ['UTF-8 with a mark', 'UTF-16LE', 'UTF-16BE', 'UTF-16LE declared', 'UTF-16BE declared'];
function encodeXml(xml, form) {
  if (form === 'UTF-8 with a mark') return Buffer.concat([Buffer.from([0xef, 0xbb, 0xbf]), Buffer.from(xml)]);
  const text = `<?xml version="1.0" encoding="UTF-16" standalone="yes"?>${xml.replace(/^<\?xml[^>]*\?>/, '')}`;
  const bytes = Buffer.from(form.endsWith('declared') ? text : `\ufeff${text}`, 'utf16le');
  return form.startsWith('UTF-16BE') ? bytes.swap16() : bytes;
}
// Every XML part of the package, content types and relationships included, re-encoded.
function reencoded(bytes, form) {
  const parts = unzipSync(bytes);
  return makeZip(Object.entries(parts).map(([name, data]) =>
    /\.(xml|rels)$/.test(name) ? { name, data: encodeXml(Buffer.from(data).toString('utf8'), form) } : { name, data }));
}
// A UTF-16 sheet broken off: with a surrogate without its pair in a text, or its last byte cut.
function brokenUtf16Sheet(how) {
  const sheet = encodeXml(worksheetXml(`<sheetData><row r="1"><c r="A1" t="inlineStr"><is><t>a${how === 'lone' ? '\ud800' : ''}b</t></is></c></row></sheetData>`), 'UTF-16LE');
  return oneSheetPackage('设备列表', { data: how === 'odd' ? sheet.subarray(0, sheet.length - 1) : sheet });
}

test('parts in UTF-16, or in UTF-8 after a byte-order mark, read as their UTF-8 twins', async (t) => {
  for (const [name, make] of WRITERS) {
    await t.test(name, async (t) => {
      const bytes = await make();
      if (bytes === null) return t.skip('soffice is not installed');
      const table = await core.readEditorTable(bytes, 'en');
      for (const form of FORMS) {
        const other = reencoded(bytes, form);
        assert.deepEqual(await core.importInventory(other, settings('en')), EXPECTED_INVENTORY, form);
        assert.deepEqual(await core.readEditorTable(other, 'en'), table, form);
      }
    });
  }
  for (const how of ['lone', 'odd'])
    await assert.rejects(core.readEditorTable(brokenUtf16Sheet(how), 'zh-TW'), { name: 'InputError', message: CANNOT_READ['zh-TW'] });
});

function hostileFiles() {
  const good = oneSheetPackage('设备列表', { data: worksheetXml('<sheetData><row r="1"/></sheetData>') });
  const ole = new Uint8Array(8192);
  ole.set([0xd0, 0xcf, 0x11, 0xe0, 0xa1, 0xb1, 0x1a, 0xe1]);
  const bomb = blankDeflate(4096);
  return [
    ['a file that is no ZIP', new TextEncoder().encode('name,rack\nweb,A01\n')],
    ['an empty file', new Uint8Array(0)],
    ['a truncated archive', good.subarray(0, good.length - 40)],
    ['an encrypted (OLE) workbook', ole],
    ['a zip bomb (4 GiB of blanks, size declared)', oneSheetPackage('设备列表', { deflated: bomb, size: 4 * 2 ** 30, crc: 0 })],
    ['a zip bomb that hides its size', oneSheetPackage('设备列表', { deflated: bomb, size: 50_000, crc: 0 })],
    ['XML nested a million deep', oneSheetPackage('设备列表', { data: worksheetXml('<a>'.repeat(1_000_000) + '</a>'.repeat(1_000_000)) })],
    ['a worksheet that is not well-formed', oneSheetPackage('设备列表', { data: worksheetXml('<sheetData><row r="1"><c r="A1"><v>1</c></row></sheetData>') })],
    ['an entity declaration', oneSheetPackage('设备列表', { data: '<!DOCTYPE worksheet [<!ENTITY a "aaaa">]><worksheet/>' })],
    ['overlapping merged ranges', oneSheetPackage('设备列表', { data: worksheetXml('<sheetData/><mergeCells><mergeCell ref="A1:C3"/><mergeCell ref="C3:D4"/></mergeCells>') })],
    ['a UTF-16 sheet with a surrogate without its pair', brokenUtf16Sheet('lone')],
    ['a UTF-16 sheet of an odd number of bytes', brokenUtf16Sheet('odd')],
  ];
}

test('files that are no readable workbook give the cannot-read message and the module keeps working', async () => {
  const valid = await exceljsWorkbook();
  for (const [what, bytes] of hostileFiles()) {
    for (const lang of LANGUAGES) assert.deepEqual(await issuesOf(bytes, settings(lang)), [CANNOT_READ[lang]], `${what} (${lang})`);
    assert.deepEqual(await core.importInventory(valid, settings()), EXPECTED_INVENTORY, `after ${what}`);
  }
});

// Part names are unique in a package, compared without regard to ASCII
// case: which of two copies is the part would be a guess.
test('a package that holds one part twice is refused, by the import and by the editor\'s table', async () => {
  const header = '<row r="1"><c r="A1" t="inlineStr"><is><t>设备类型</t></is></c></row>';
  for (const second of ['xl/worksheets/sheet1.xml', 'XL/Worksheets/Sheet1.XML']) {
    const bytes = workbookPackage([{ name: '设备列表', entry: { data: worksheetXml(`<sheetData>${header}</sheetData>`) } }]);
    const entries = unzipSync(bytes);
    const twice = makeZip([...Object.entries(entries).map(([name, data]) => ({ name, data })),
      { name: second, data: worksheetXml('<sheetData/>') }]);
    for (const lang of LANGUAGES) {
      assert.deepEqual(await issuesOf(twice, settings(lang)), [CANNOT_READ[lang]], `${second} (${lang})`);
      await assert.rejects(core.readEditorTable(twice, lang), { name: 'InputError', message: CANNOT_READ[lang] }, second);
    }
  }
});

// Some writers leave rows unnumbered and give every cell its reference.
test('rows without numbers are the rows their cells name, in problems and in sourceRow', async () => {
  const c = (ref, v) => (typeof v === 'number' ? `<c r="${ref}"><v>${v}</v></c>` : `<c r="${ref}" t="inlineStr"><is><t>${v}</t></is></c>`);
  const row = (cells) => `<row>${cells}</row>`;
  const header = row(['设备类型', '设备名称', '机柜名称', '开始U位', '结束U位'].map((h, i) => c(`${'ABCDE'[i]}1`, h)).join(''));
  const device = (r, name) => row(c(`A${r}`, '服务器') + (name ? c(`B${r}`, name) : '') + c(`C${r}`, 'R1') + c(`D${r}`, r) + c(`E${r}`, r));
  const book = (last) => oneSheetPackage('设备列表', { data: worksheetXml(`<sheetData>${header}${device(2, 'a')}${device(4, 'b')}${device(7, last)}</sheetData>`) });
  const data = await core.importInventory(book('c'), settings('en'));
  assert.deepEqual(data.devices.map((d) => [d.name, d.sourceRow]), [['a', 2], ['b', 4], ['c', 7]]);
  assert.deepEqual(await issuesOf(book(''), settings('en')), ['Row 7: Device Name is required.']);
  assert.deepEqual(await issuesOf(book(''), settings('zh-CN')), ['第 7 行：设备名称不能为空。']);
});

test('packages without an inventory sheet', async () => {
  const notFound = ['Equipment sheet not found. Name it "Equipment List", "设备列表" or "設備列表".'];
  const docx = makeZip([
    { name: '_rels/.rels', data: '<Relationships xmlns="p"><Relationship Id="r" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/></Relationships>' },
    { name: 'word/document.xml', data: '<w:document xmlns:w="w"><w:body/></w:document>' },
  ]);
  assert.deepEqual(await issuesOf(docx, settings('en')), notFound);
  const wb = new ExcelJS.Workbook();
  wb.addWorksheet('Sheet1').addRow(['设备类型']);
  assert.deepEqual(await issuesOf(new Uint8Array(await wb.xlsx.writeBuffer()), settings('en')), notFound);
});

// Valid workbooks well inside the page's 20 MiB whose inventory sheet is
// fine, beside sheets far larger than any inventory (made of one deflated
// row repeated, as their writers lay them out): only the sheet a reading
// needs is read, and a cell's text may be longer than Excel's 32,767.
test('large sheets beside the inventory and long texts in it', async () => {
  const MAIN = 'http://schemas.openxmlformats.org/spreadsheetml/2006/main';
  const inline = (ref, t) => `<c r="${ref}" t="inlineStr"><is><t>${t}</t></is></c>`;
  const description = 'd'.repeat(32_768);
  const inventory = (desc = 'core switch') => ({
    data: worksheetXml('<sheetData>' +
      `<row r="1">${['设备类型', '设备名称', '机柜名称', '开始U位', '结束U位', '设备说明'].map((h, i) => inline(`${'ABCDEF'[i]}1`, h)).join('')}</row>` +
      `<row r="2">${inline('A2', '服务器')}${inline('B2', 'web-01')}${inline('C2', 'A01')}<c r="D2"><v>1</v></c><c r="E2"><v>2</v></c></row>` +
      `<row r="3">${inline('A3', '网络设备')}${inline('B3', 'sw-01')}${inline('C3', 'A01')}<c r="D3"><v>3</v></c><c r="E3"><v>3</v></c>${inline('F3', desc)}</row>` +
      '</sheetData>'),
  });
  const sheetHead = `<?xml version="1.0" encoding="UTF-8"?><worksheet xmlns="${MAIN}"><sheetData>`;
  const sheetTail = '</sheetData></worksheet>';
  // ExcelJS's streaming writer: 250,000 rows of 12 cells, as texts or as shared strings.
  const cableCells = '<row>' + '<c t="str"><v>LC-LC OM4 3m</v></c>'.repeat(12) + '</row>';
  const cables = repeated(sheetHead, cableCells.repeat(1000), 250, sheetTail);
  const sharedCables = repeated(sheetHead, Array.from({ length: 100 }, (_, r) =>
    '<row>' + Array.from({ length: 12 }, (_, c) => `<c t="s"><v>${(r * 12 + c) % 1000}</v></c>`).join('') + '</row>').join(''), 2500, sheetTail);
  const items = repeated(`<sst xmlns="${MAIN}">`, Array.from({ length: 1000 }, (_, i) => `<si><t>cable ${i}</t></si>`).join(''), 1500, '</sst>');
  // LibreOffice: a border and a fill on the empty cells A1:L220000.
  const styles = { data: `<styleSheet xmlns="${MAIN}"><fills count="2"><fill/><fill><patternFill patternType="solid"/></fill></fills><borders count="2"><border/><border><left style="thin"/></border></borders><cellXfs count="2"><xf/><xf fillId="1" borderId="1" applyFill="true" applyBorder="true"/></cellXfs></styleSheet>` };
  const formattedRows = repeated(sheetHead, '<row s="1" customFormat="true">' + '<c s="1"/>'.repeat(12) + '</row>', 220_000, sheetTail);
  const cases = [
    { what: 'a cable list of 250,000 × 12 texts', bytes: workbookPackage([{ name: '设备列表', entry: inventory() }, { name: 'Cables', entry: cables }]) },
    { what: 'a cable list of 250,000 × 12 shared strings from a table of 1,500,000',
      bytes: workbookPackage([{ name: '设备列表', entry: inventory() }, { name: 'Cables', entry: sharedCables }], { sharedStrings: items }) },
    { what: 'a formatted second sheet of 220,000 rows', bytes: workbookPackage([{ name: '设备列表', entry: inventory() }, { name: 'Sheet2', entry: formattedRows }], { styles }) },
    { what: 'a description of 32,768 characters', bytes: oneSheetPackage('设备列表', inventory(description)), description },
  ];
  for (const { what, bytes, description: desc = 'core switch' } of cases) {
    assert.ok(bytes.length < 20 * 2 ** 20, what);
    const data = await core.importInventory(bytes, settings('en'));
    assert.deepEqual(data.devices.map((d) => [d.name, d.description]), [['web-01', ''], ['sw-01', desc]], what);
    const table = await core.readEditorTable(bytes, 'en');
    assert.equal(table.sourceSheetName, '设备列表', what);
    assert.deepEqual(table.rows.map((r) => r[5]), ['', desc], what);
  }
  // The workbooks written from it keep their own rule for texts longer than a cell holds.
  const tooLongForACell = (e) => {
    assert.deepEqual(e.issues, ['Row 3: Description exceeds 32767 characters, more than an Excel cell holds.']);
    return true;
  };
  const long = await core.importInventory(cases[3].bytes, settings('en'));
  await assert.rejects(core.generateExcelDiagram(long, settings('en')), tooLongForACell);
  await assert.rejects(core.exportEditedWorkbook(await core.readEditorTable(cases[3].bytes, 'en'), settings('en')), tooLongForACell);

  // The inventory sheet itself formatted down to row 220,000: more cells
  // than are read, said as the row limit it breaks.
  const long220k = repeated(sheetHead + '<row r="1"><c t="inlineStr"><is><t>设备类型</t></is></c></row>',
    '<row s="1" customFormat="true">' + '<c s="1"/>'.repeat(12) + '</row>', 220_000, sheetTail);
  const tooLong = workbookPackage([{ name: '设备列表', entry: long220k }], { styles });
  assert.deepEqual(await issuesOf(tooLong, settings('en')), ['Equipment exceeds 10000 rows. Split the file.']);
  await assert.rejects(core.readEditorTable(tooLong, 'en'), (e) => {
    assert.deepEqual(e.issues, ['Equipment exceeds 10000 rows. Split the file before editing.']);
    return true;
  });
});

test('texts from workbook escapes keep lone surrogates and every code unit', async () => {
  const sst = '<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><si><t>a_xD800_b</t></si><si><t>x_x000D__x0009_y</t></si></sst>';
  const header = ['设备类型', '设备名称', '机柜名称', '开始U位', '结束U位']
    .map((h, i) => `<c r="${'ABCDE'[i]}1" t="inlineStr"><is><t>${h}</t></is></c>`).join('');
  const sheet = worksheetXml(`<sheetData><row r="1">${header}</row><row r="2"><c r="A2" t="inlineStr"><is><t>T</t></is></c>` +
    '<c r="B2" t="s"><v>0</v></c><c r="C2" t="s"><v>1</v></c><c r="D2"><v>1</v></c><c r="E2"><v>1</v></c></row></sheetData>');
  const REL = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships';
  const bytes = makeZip([
    { name: '_rels/.rels', data: `<Relationships xmlns="p"><Relationship Id="r" Type="${REL}/officeDocument" Target="xl/workbook.xml"/></Relationships>` },
    { name: 'xl/workbook.xml', data: `<workbook xmlns:r="${REL}"><sheets><sheet name="Devices" r:id="s"/></sheets></workbook>` },
    { name: 'xl/_rels/workbook.xml.rels', data: `<Relationships xmlns="p"><Relationship Id="s" Type="${REL}/worksheet" Target="worksheets/s.xml"/><Relationship Id="t" Type="${REL}/sharedStrings" Target="sharedStrings.xml"/></Relationships>` },
    { name: 'xl/sharedStrings.xml', data: sst },
    { name: 'xl/worksheets/s.xml', data: sheet },
  ]);
  const data = await core.importInventory(bytes, settings());
  assert.equal(data.devices[0].name, 'a\ud800b');
  assert.equal(data.devices[0].rack, 'x\r\ty');
  // The escapes of a UTF-16 part alike.
  for (const form of FORMS) assert.deepEqual(await core.importInventory(reencoded(bytes, form), settings()), data, form);
});

test('page values: dates, NaN and odd records', () => {
  assert.equal(core.cellText(new Date(0)), '');
  assert.equal(core.cellText(NaN), 'NaN');
  assert.equal(core.cellText(-Infinity), '-Infinity');
  assert.equal(core.cellText(undefined), '');
  assert.equal(core.cellText({ text: 'shown', hyperlink: undefined }), 'shown');
  assert.equal(core.cellText({ formula: 'A1', result: new Date() }), '');
  assert.equal(core.cellText({ some: 'record' }), '');
  assert.equal(core.parseUPosition(NaN), null);
  assert.equal(core.parseUPosition(12), 12);

  const header = ['设备类型', '设备名称', '机柜名称', '开始U位', '结束U位', '设备说明'];
  const sheet = { rows: [header, ['服务器', 'db', 'A', 1, 2, new Date()]] };
  const data = core.parseInventorySheet(sheet);
  assert.equal(data.devices[0].description, '');
  assertSharedRacks(data);
  // A rack height that is not a number: no range passes and nothing is reported against it.
  assert.throws(() => core.parseInventorySheet(sheet, NaN, 'en'), { name: 'InputError', issues: ['Equipment list is empty. Enter data from row 2.'] });
  assert.deepEqual(core.parseInventorySheet({ rows: [header, , ['服务器', 'x', 'A', 3, 3]] }, 3).devices.map((d) => d.sourceRow), [3]);
  // A record that is no worksheet is an ordinary failure, not a problem in user data.
  assert.throws(() => core.parseInventorySheet({ rows: 'nope' }), (e) => !(e instanceof core.InputError) && e instanceof Error);
  assert.throws(() => core.parseInventorySheet({ rows: [header], merges: ['A1:B2', 'B2:C3'] }), (e) => !(e instanceof core.InputError));
});
