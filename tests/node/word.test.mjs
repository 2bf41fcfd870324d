// The Word export through dist/core under node (the page's own deflate
// codec), and what LibreOffice makes of the files: every document converts
// to PDF with one A4 page per rack.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import * as core from '../../dist/core/index.js';

function inventory(rackCount, maxU = 42) {
  const devices = [];
  const racks = [];
  for (let r = 0; r < rackCount; r++) {
    const rack = `A${r + 1}`;
    const list = [
      { type: '服务器', name: `web-${r + 1}`, rack, start: maxU - 1, end: maxU, description: '前端', model: 'R740', serial: `SN${r}`, sourceRow: 0 },
      { type: 'UPS', name: `ups-${r + 1}`, rack, start: 1, end: 4, description: '', model: '', serial: '', sourceRow: 0 },
    ];
    for (const d of list) d.sourceRow = devices.length + 2;
    devices.push(...list);
    racks.push({ name: rack, devices: list });
  }
  return { devices, racks, types: ['服务器', 'UPS'] };
}

// Entry names and the text of word/document.xml, read with node's zlib.
function readDocx(bytes) {
  const buf = Buffer.from(bytes);
  const names = [];
  let document = null;
  let pos = 0;
  while (buf.readUInt32LE(pos) === 0x04034b50) {
    const method = buf.readUInt16LE(pos + 8);
    const size = buf.readUInt32LE(pos + 18);
    const nameLength = buf.readUInt16LE(pos + 26);
    const extra = buf.readUInt16LE(pos + 28);
    const name = buf.toString('utf8', pos + 30, pos + 30 + nameLength);
    const data = buf.subarray(pos + 30 + nameLength + extra, pos + 30 + nameLength + extra + size);
    names.push(`${name}:${method}`);
    // Strictly: bytes that are no UTF-8 (a surrogate's own three bytes among them) throw.
    if (name === 'word/document.xml') document = new TextDecoder('utf-8', { fatal: true }).decode(zlib.inflateRawSync(data));
    pos += 30 + nameLength + extra + size;
  }
  return { names: names.sort(), document };
}

test('a .docx of bytes, deflated by the page codec, with one section per rack', async () => {
  const data = inventory(3);
  const before = JSON.stringify(data);
  const promise = core.generateWordDocument(data, { maxU: 42, perRow: 5, language: 'en' });
  assert.ok(promise instanceof Promise);
  const bytes = await promise;
  assert.ok(bytes instanceof Uint8Array);
  assert.deepEqual([...bytes.subarray(0, 4)], [0x50, 0x4b, 0x03, 0x04]);
  assert.equal(JSON.stringify(data), before, 'the inventory is left as it was');
  const { names, document } = readDocx(bytes);
  assert.deepEqual(names, ['[Content_Types].xml:8', '_rels/.rels:8', 'docProps/core.xml:8', 'word/_rels/document.xml.rels:8', 'word/document.xml:8', 'word/settings.xml:8']);
  assert.equal(document.match(/<w:sectPr>/g).length, 3);
  assert.equal(document.match(/<w:type w:val="nextPage"\/>/g).length, 2);
  assert.equal(document.match(/Data Center Rack Diagram/g).length, 3);
  assert.ok(document.includes('A2  ·  2 devices · 42U'));
});

// Word has no escape for what XML cannot hold: a surrogate without its pair
// (lone high, lone low, a reversed pair) is written as U+FFFD, as a page
// shows it; a pair stays, and a literal workbook escape is just text.
// Control characters are left out.
function unusualInventory() {
  const data = inventory(1);
  data.racks[0].name = 'A\ud800';
  for (const d of data.racks[0].devices) d.rack = data.racks[0].name;
  data.devices[0].name = 'web\udc00\ud800-\u00011\u007f';
  data.devices[1].model = 'z\ud83d _x0041_ \ud83d\ude00';
  return data;
}

test('texts XML cannot hold: lone surrogates become U+FFFD, controls go, in a well-formed document', async () => {
  const { document } = readDocx(await core.generateWordDocument(unusualInventory(), { maxU: 42, perRow: 5, language: 'en' }));
  assert.ok(document.includes('A\ufffd  ·  2 devices · 42U'));
  assert.ok(document.includes('web\ufffd\ufffd-1'));
  assert.ok(document.includes('z\ufffd _x0041_ \ud83d\ude00'));
});

// Quotation marks in texts are escaped like "&", "<" and ">".
function quotedInventory() {
  const data = inventory(1);
  data.racks[0].name = `Rack "A" & 'B'`;
  for (const d of data.racks[0].devices) d.rack = data.racks[0].name;
  data.devices[0].name = `it's "web"`;
  data.devices[1].type = `Type 'x'`;
  data.types[1] = data.devices[1].type;
  return data;
}

test('quotation marks in texts are escaped', async () => {
  const { document } = readDocx(await core.generateWordDocument(quotedInventory(), { maxU: 42, perRow: 5, language: 'en' }));
  const texts = [...document.matchAll(/<w:t xml:space="preserve">([^<]*)<\/w:t>/g)].map((m) => m[1]);
  assert.ok(texts.includes('Rack &quot;A&quot; &amp; &apos;B&apos;'));
  assert.ok(texts.includes('it&apos;s &quot;web&quot;'));
  assert.ok(texts.includes('■ Type &apos;x&apos;    '));
  for (const t of texts) assert.doesNotMatch(t, /["'<>]/);
});

test('invalid settings reject with every message and build nothing', async () => {
  const rows = [
    [{ maxU: 0, perRow: 5, language: 'en' }, ['Rack capacity must be an integer from 1 to 60.']],
    [null, ['机柜最大 U 数需为 1–60 的整数。', '每排机柜数需为 1–10 的整数。']],
  ];
  for (const [settings, issues] of rows) {
    const error = await core.generateWordDocument(inventory(1), settings).then(() => null, (e) => e);
    assert.equal(error?.name, 'InputError');
    assert.deepEqual(error.issues, issues);
  }
});

test('LibreOffice converts each document to PDF, one A4 page per rack', async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'qv-word-'));
  try {
    const cases = [
      ['one', inventory(1), { maxU: 42, perRow: 5, language: 'zh-CN' }, 1],
      ['three', inventory(3), { maxU: 42, perRow: 5, language: 'en' }, 3],
      ['sixty', inventory(2, 60), { maxU: 60, perRow: 5, language: 'zh-TW', showRackStats: false }, 2],
      ['unusual', unusualInventory(), { maxU: 42, perRow: 5, language: 'en' }, 1],
      ['quoted', quotedInventory(), { maxU: 42, perRow: 5, language: 'en' }, 1],
    ];
    for (const [name, data, settings] of cases) fs.writeFileSync(path.join(dir, `${name}.docx`), await core.generateWordDocument(data, settings));
    execFileSync(
      'soffice',
      ['--headless', '--norestore', `-env:UserInstallation=file://${dir}/profile`, '--convert-to', 'pdf', '--outdir', dir, ...cases.map(([n]) => path.join(dir, `${n}.docx`))],
      { stdio: 'pipe', timeout: 240000 },
    );
    for (const [name, , , pages] of cases) {
      const info = execFileSync('pdfinfo', [path.join(dir, `${name}.pdf`)], { encoding: 'utf8' });
      assert.match(info, new RegExp(`^Pages:\\s+${pages}$`, 'm'), name);
      assert.match(info, /^Page size:\s+595\.\d+ x 841\.\d+ pts \(A4\)$/m, name);
      const text = execFileSync('pdftotext', ['-layout', path.join(dir, `${name}.pdf`), '-'], { encoding: 'utf8' });
      assert.equal(text.split('\f').filter((p) => p.trim()).length, pages, `${name}: text on every page`);
      assert.ok(text.includes('ups-1'), `${name}: device labels are there`);
    }
    const quoted = execFileSync('pdftotext', ['-layout', path.join(dir, 'quoted.pdf'), '-'], { encoding: 'utf8' });
    for (const t of [`Rack "A" & 'B'`, `it's "web"`, `Type 'x'`]) assert.ok(quoted.includes(t), `the quoted document shows ${t}`);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
