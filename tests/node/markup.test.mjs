// renderDiagram as a page calls it: records that share their device objects,
// values a page may hold, and texts that must survive the trip unchanged.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { renderDiagram, InputError } from '../../dist/core/index.js';

const settings = { maxU: 42, perRow: 5, language: 'zh-CN', descriptionMode: 'inside', showRackStats: true };

function inventory(devices) {
  const racks = [];
  for (const d of devices) {
    let rack = racks.find((r) => r.name === d.rack);
    if (!rack) racks.push((rack = { name: d.rack, devices: [] }));
    rack.devices.push(d); // the same object, as the reader hands it out
  }
  for (const r of racks) r.devices.sort((a, b) => b.end - a.end);
  return { devices, racks, types: [...new Set(devices.map((d) => d.type))] };
}

const device = (over = {}) => ({
  type: '服务器', name: 'web', rack: 'A01', start: 1, end: 1, description: '', model: '', serial: '', sourceRow: 2, ...over,
});

test('returns the text at once, the empty text without an inventory', () => {
  const out = renderDiagram(inventory([device()]), settings);
  assert.equal(typeof out, 'string');
  assert.ok(out.startsWith('<div class="preview-toolbar">'));
  for (const none of [null, undefined]) assert.equal(renderDiagram(none, settings), '');
  // Without an inventory the settings are not looked at.
  for (const s of [{ ...settings, maxU: 0 }, { descriptionMode: 'Inside' }, undefined, null, 'x'])
    for (const none of [null, undefined]) assert.equal(renderDiagram(none, s), '');
});

test('invalid settings raise InputError before anything is drawn', () => {
  const cases = [
    [{ ...settings, perRow: 11, language: 'en' }, ['Racks per row must be an integer from 1 to 10.']],
    [undefined, ['机柜最大 U 数需为 1–60 的整数。', '每排机柜数需为 1–10 的整数。']],
    [{ ...settings, showRackStats: 'false' }, ['机柜统计显示设置无效。']],
  ];
  for (const [s, issues] of cases) {
    assert.throws(() => renderDiagram(inventory([device()]), s), (e) => {
      assert.ok(e instanceof InputError);
      assert.deepEqual(e.issues, issues);
      return true;
    });
  }
});

test('shared and copied device objects draw alike', () => {
  const data = inventory([device({ name: 'a', end: 3 }), device({ name: 'b', start: 5, end: 6, rack: 'B' })]);
  assert.equal(renderDiagram(data, settings), renderDiagram(JSON.parse(JSON.stringify(data)), settings));
  assert.equal(data.racks[0].devices[0], data.devices[0], 'the records are left as they were');
  assert.equal(typeof data.racks[1].devices[0], 'object');
});

test('a device object the page changed is drawn as the rack holds it', () => {
  const data = inventory([device({ name: 'a', end: 3 }), device({ name: 'b', start: 5, end: 6 })]);
  data.devices[0].name = 'renamed'; // one object: both lists see it
  assert.match(renderDiagram(data, settings), /<span>renamed<\/span>/);
  data.racks[0].devices[0] = { ...data.racks[0].devices[0], name: 'copy' }; // only the rack's entry replaced
  const out = renderDiagram(data, settings);
  assert.match(out, /<span>copy<\/span>/);
  assert.doesNotMatch(out, /<span>b<\/span>/);
});

test('records that are no inventory give an ordinary error', () => {
  const broken = [
    { devices: [device({ start: '1' })], racks: [], types: [] },
    { devices: [device({ end: 2.5 })], racks: [], types: [] },
    { devices: 'x', racks: [], types: [] },
    'text',
  ];
  for (const data of broken) {
    assert.throws(() => renderDiagram(data, settings), (e) => !(e instanceof InputError) && e instanceof Error);
  }
});

test('texts from the data keep every code unit, escaped where markup needs it', () => {
  const odd = 'x\ud800y\u{1F600}<&>';
  const out = renderDiagram(inventory([device({ name: odd, rack: odd, type: odd })]), settings);
  const escaped = 'x\ud800y\u{1F600}&lt;&amp;&gt;';
  assert.ok(out.includes(`<div class="rack-title" title="${escaped}">${escaped}</div>`));
  assert.ok(out.includes(`<span>${escaped}</span></div></div>`));
  assert.ok(out.includes(`</i>${escaped}</span></div>`));
  assert.ok(!out.includes(odd));
});
