// The workbook import in Chromium, whose decoder differs from node's: the
// same bytes give the same inventory in both, every code unit kept (a
// surrogate without its pair included), and each rack lists the inventory's
// own device records.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import * as core from '../../dist/core/index.js';
import { makeZip, worksheetXml } from '../fixtures/zip.mjs';
import { openDistPage } from './png_support.mjs';

let opened;
let page;

before(async () => {
  opened = await openDistPage();
  page = opened.page;
});

after(() => opened?.close());

const REL = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships';
const esc = (s) => s.replace(/&/g, '&amp;').replace(/</g, '&lt;');

// Texts through the shared strings (where workbook escapes such as _xD800_
// are read), numbers as numbers; texts repeat across rows as real lists do.
function workbook(rows) {
  const shared = [];
  const index = new Map();
  const ref = (text) => {
    if (!index.has(text)) {
      index.set(text, shared.length);
      shared.push(text);
    }
    return index.get(text);
  };
  const col = (i) => 'ABCDEFGH'[i];
  const sheetRows = [['设备类型', '设备名称', '机柜名称', '开始U位', '结束U位', '型号', '序列号', '设备说明'], ...rows].map((row, r) => {
    const cells = row.map((v, c) => {
      const at = `${col(c)}${r + 1}`;
      if (v === '') return '';
      return typeof v === 'number' ? `<c r="${at}"><v>${v}</v></c>` : `<c r="${at}" t="s"><v>${ref(v)}</v></c>`;
    });
    return `<row r="${r + 1}">${cells.join('')}</row>`;
  });
  const sst = `<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">${shared.map((t) => `<si><t xml:space="preserve">${esc(t)}</t></si>`).join('')}</sst>`;
  return makeZip([
    { name: '_rels/.rels', data: `<Relationships xmlns="p"><Relationship Id="r" Type="${REL}/officeDocument" Target="xl/workbook.xml"/></Relationships>` },
    { name: 'xl/workbook.xml', data: `<workbook xmlns:r="${REL}"><sheets><sheet name="设备列表" r:id="s"/></sheets></workbook>` },
    { name: 'xl/_rels/workbook.xml.rels', data: `<Relationships xmlns="p"><Relationship Id="s" Type="${REL}/worksheet" Target="worksheets/s.xml"/><Relationship Id="t" Type="${REL}/sharedStrings" Target="sharedStrings.xml"/></Relationships>` },
    { name: 'xl/sharedStrings.xml', data: sst },
    { name: 'xl/worksheets/s.xml', data: worksheetXml(`<sheetData>${sheetRows.join('')}</sheetData>`) },
  ]);
}

const long = '机房一号楼三层东侧第二排冷通道，靠近配电柜，维护时先通知值班人员';
const rows = [
  ['服务器', 'web-01', 'A01', 40, 42, 'R740', 'SN001', long],
  ['服务器', 'web-02', 'A01', 37, 39, 'R740', 'SN002', long],
  ['网络设备', 'sw-01', 'A02', 42, 42, 'S5720', 'SN003', ''],
  ['存储设备', 'Ünïcödé 😀 名前', 'A02', 1, 10, '', '', '前端'],
  ['UPS', 'ups-01', 'A01', 1, 4, 'R740', 'SN005', '前端'],
];
// A surrogate without its pair (written as workbook escapes), and a pair
// written the same way, which must come back as the one character it is.
const surrogates = [...rows, ['服务器', 'a_xD800_b', 'A03', 5, 5, 'x_xD83D__xDE00_y', 'SN_xDC00_', '']];

const settings = { maxU: 42, perRow: 5, language: 'zh-CN' };

async function importInPage(bytes) {
  return page.evaluate(
    async ({ bytes, settings }) => {
      const core = await import('/core/index.js');
      const data = await core.importInventory(new Uint8Array(bytes), settings);
      const own = new Set(data.devices);
      return {
        // JSON.stringify writes a lone surrogate as \u escape, so it crosses intact.
        json: JSON.stringify(data),
        rackDevicesAreOwn: data.racks.every((r) => r.devices.every((d) => own.has(d))),
      };
    },
    { bytes: Array.from(bytes), settings },
  );
}

test('the same inventory in Chromium as under node, every code unit kept', async () => {
  for (const [what, list] of [['plain texts', rows], ['lone surrogates', surrogates]]) {
    const bytes = workbook(list);
    const expected = await core.importInventory(bytes, settings);
    const inPage = await importInPage(bytes);
    assert.equal(inPage.json, JSON.stringify(expected), what);
    assert.ok(inPage.rackDevicesAreOwn, what);
  }
  const data = await core.importInventory(workbook(surrogates), settings);
  const last = data.devices.find((d) => d.rack === 'A03');
  assert.deepEqual([last.name, last.model, last.serial], ['a\ud800b', 'x😀y', 'SN\udc00']);
});
