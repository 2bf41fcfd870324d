// The window-protocol rules that all three pages share: tokens, the token
// rule of the secondary pages, window sizes, page addresses and the readers
// that check a payload from another window before it is used.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'esbuild';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
let p;

before(async () => {
  const out = await build({ entryPoints: [path.join(ROOT, 'pages/shared/window_protocol.ts')], bundle: true, format: 'esm', write: false, platform: 'neutral' });
  p = await import('data:text/javascript;base64,' + Buffer.from(out.outputFiles[0].text).toString('base64'));
});

test('tokens: version-4 layout in lower case from the random bytes, fresh each time', () => {
  const fixed = (b) => b.fill(0xff);
  assert.equal(p.createToken(fixed), 'ffffffff-ffff-4fff-bfff-ffffffffffff');
  assert.equal(p.createToken((b) => b.fill(0)), '00000000-0000-4000-8000-000000000000');
  const seen = new Set();
  for (let i = 0; i < 200; i++) {
    const t = p.createToken();
    assert.match(t, /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    seen.add(t);
  }
  assert.equal(seen.size, 200);
});

test('the token rule of a page address', () => {
  const cases = [
    ['0123abcd-0000-4000-8000-000000000001', true],
    ['ABCDEF01-2345-4678-89AB-CDEF01234567', true],
    ['-'.repeat(36), true],
    ['0123abcd-0000-4000-8000-00000000001', false],
    ['0123abcd-0000-4000-8000-0000000000011', false],
    ['0123abcd-0000-4000-8000-00000000000g', false],
    ['0123abcd 0000-4000-8000-000000000001', false],
    ['', false],
    [null, false],
    [undefined, false],
  ];
  for (const [token, ok] of cases) assert.equal(p.isTokenShaped(token), ok, String(token));
});

test('window sizes, labels and page addresses', () => {
  const size = (available) => ({ preview: p.windowSizeFor(p.PREVIEW_SIZE, available), editor: p.windowSizeFor(p.EDITOR_SIZE, available) });
  assert.deepEqual(size({ width: 1920, height: 1040 }), { preview: { width: 1100, height: 800 }, editor: { width: 1240, height: 780 } });
  assert.deepEqual(size({ width: 1024, height: 728 }), { preview: { width: 984, height: 668 }, editor: { width: 984, height: 668 } });
  assert.deepEqual(size({ width: undefined, height: NaN }), { preview: { width: 1060, height: 740 }, editor: { width: 1200, height: 720 } });
  assert.equal(p.windowSize(780, 300, 60), 260);
  assert.equal(p.windowSize(1240, 250, 40), 250);
  assert.equal(p.windowSize(1240, 0, 40), 1200);
  const t = '0123abcd-0000-4000-8000-000000000001';
  assert.equal(p.editorLabel(t), 'rack-editor-' + t);
  assert.equal(p.previewLabel(t), 'rack-preview-' + t);
  assert.equal(p.editorAddress(t, 'en', 'own', false), `editor.html?token=${t}&language=en&owner=own`);
  assert.equal(p.editorAddress(t, 'zh-TW', 'own', true), `editor.html?token=${t}&language=zh-TW&owner=own&mode=new`);
  assert.equal(p.previewAddress(t, 'zh-CN', 'own'), `preview.html?token=${t}&language=zh-CN&owner=own`);
  assert.deepEqual(p.readPageQuery('?token=a&language=en&owner=o&mode=new'), { token: 'a', owner: 'o', language: 'en', mode: 'new' });
  assert.deepEqual(p.readPageQuery(''), { token: null, owner: null, language: null, mode: null });
});

test('payloads from another window are checked before use and never throw', () => {
  const table = { sourceSheetName: 'S', headers: ['a', 'b'], rows: [['1', '2'], ['3']] };
  assert.deepEqual(p.readInit({ token: 't', table, settings: { language: 'en' }, fileName: 'f.xlsx', isNew: 1 }, 't'), {
    kind: 'table', table: { sourceSheetName: 'S', headers: ['a', 'b'], rows: [['1', '2'], ['3', '']] }, settings: { language: 'en' }, fileName: 'f.xlsx', isNew: true,
  });
  // isNew is read as a boolean: what is truthy counts, what is absent or falsy does not.
  for (const [isNew, expected] of [[true, true], [1, true], ['yes', true], [false, false], [0, false], ['', false], [null, false], [undefined, false]]) {
    assert.equal(p.readInit({ token: 't', table, settings: {}, isNew }, 't').isNew, expected, String(isNew));
  }
  assert.equal(p.readInit({ token: 'u', table, settings: {} }, 't'), null);
  // A first row formatted beyond the values makes a table wider than 64 columns: shown, only
  // writing it back is refused.
  for (const [width, rows] of [[65, 9846], [16384, 39]]) {
    const wide = { sourceSheetName: 'S', headers: Array(width).fill(''), rows: Array(rows).fill(['x']) };
    const read = p.readInit({ token: 't', table: wide, settings: {} }, 't');
    assert.equal(read.kind, 'table', `${width} × ${rows}`);
    assert.equal(read.table.rows[0].length, width);
  }
  assert.deepEqual(p.readInit({ token: 't', error: 'why' }, 't'), { kind: 'error', error: 'why' });
  const malformed = [
    { token: 't', error: 3 },
    { token: 't', table: { ...table, rows: [['1', 2]] }, settings: {} },
    { token: 't', table: { ...table, rows: [['1', '2', '3']] }, settings: {} },
    { token: 't', table: { ...table, headers: Array(16385).fill(''), rows: [] }, settings: {} },
    { token: 't', table: { ...table, headers: Array(65).fill(''), rows: Array(9847).fill([]) }, settings: {} },
    { token: 't', table: { ...table, rows: Array(10001).fill([]) }, settings: {} },
    { token: 't', table, settings: null },
    { token: 't' },
  ];
  for (const m of malformed) assert.deepEqual(p.readInit(m, 't'), { kind: 'malformed' }, JSON.stringify(m).slice(0, 80));
  for (const junk of [null, 1, 'x', [], { token: 't', table: 5 }]) assert.doesNotThrow(() => p.readInit(junk, 't'));

  assert.deepEqual(p.readResult({ token: 't', ok: true, devices: 2, racks: 1, settings: {} }, 't'), { token: 't', ok: true, devices: 2, racks: 1, settings: {} });
  assert.deepEqual(p.readResult({ token: 't', ok: false }, 't'), { token: 't', ok: false, issues: [] });
  for (const bad of [{ token: 't', ok: true, devices: 1.5, racks: 1, settings: {} }, { token: 't', ok: true, devices: 1, racks: 1 }, { token: 't', ok: 'true' }, { token: 't', ok: false, issues: 'x' }, { token: 'u', ok: false }, null]) {
    assert.equal(p.readResult(bad, 't'), null, JSON.stringify(bad));
  }

  assert.deepEqual(p.readLanguageChange({ owner: 'o', language: 'en', html: '<b>' }, 'o'), { language: 'en', html: '<b>' });
  // Markup of another shape is marked, not a reason to drop the language.
  for (const html of [1, {}, ['<b>']]) assert.deepEqual(p.readLanguageChange({ owner: 'o', language: 'en', html }, 'o'), { language: 'en', html: null });
  assert.deepEqual(p.readLanguageChange({ owner: 'o', language: 'en' }, 'o'), { language: 'en', html: '' });
  assert.equal(p.readLanguageChange({ owner: 'o', language: 'en', html: '' }, null), null);
  assert.equal(p.readLanguageChange({ owner: 'x', language: 'en', html: '' }, 'o'), null);
  assert.deepEqual(p.readPreviewData({ html: '<i>' }), { html: '<i>', language: undefined });
  assert.equal(p.readPreviewData({ html: ['<i>'] }), null);
  assert.equal(p.readReady({ token: 5 }), null);
  assert.deepEqual(p.readApply({ token: 't', table: 'anything' }), { token: 't', table: 'anything' });
});
