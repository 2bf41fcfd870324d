// What the page module adds on top of the shared cases: its constants, values
// that JSON cannot carry, and texts that hold lone surrogates.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import * as core from '../../dist/core/index.js';

test('constants are exported in their order', () => {
  assert.deepEqual(core.SUPPORTED_LANGUAGES, ['zh-CN', 'zh-TW', 'en']);
  assert.deepEqual(core.REQUIRED_COLUMNS, ['设备类型', '设备名称', '机柜名称', '开始U位', '结束U位']);
  assert.deepEqual(core.DESCRIPTION_MODES, ['hidden', 'inside', 'comment']);
  assert.deepEqual(core.FALLBACK_PALETTE, ['#6C86BF', '#AE78AC', '#429E91', '#CB876A', '#8D8E53', '#B07679']);
  assert.deepEqual(Object.keys(core.TYPE_COLORS), ['服务器', '存储设备', '网络设备', '安全设备', '小型机', '台式机', '其他设备']);
  assert.equal(core.TYPE_COLORS['服务器'], '#4F75DB');
  assert.ok(Object.isFrozen(core.SUPPORTED_LANGUAGES));
});

test('InputError: its issues, the first as its message, a fixed message for none', () => {
  const cases = [
    [['第一条', '第二条'], '第一条'],
    [['only'], 'only'],
    [[''], ''],
    [[], '导入文件有误'],
  ];
  for (const [issues, message] of cases) {
    const e = new core.InputError(issues);
    assert.ok(e instanceof Error);
    assert.equal(e.name, 'InputError');
    assert.equal(e.message, message);
    assert.deepEqual(e.issues, issues);
  }
});

test('name routines hand back values they do not know, as passed', () => {
  const obj = { a: 1 };
  assert.equal(core.canonicalType(obj), obj);
  assert.equal(core.canonicalType(undefined), undefined);
  assert.equal(core.canonicalType(42), 42);
  assert.equal(core.displayType(null, 'en'), null);
  assert.equal(core.displayHeader(7, 'en'), 7);
  assert.equal(core.canonicalType(['Server']), '服务器');
  assert.equal(core.canonicalHeader(undefined), 'undefined');
});

test('routines never fail on odd values', () => {
  const cyclic = {};
  cyclic.self = cyclic;
  assert.deepEqual(core.validateSettings({ maxU: 42, perRow: 5, extra: cyclic }), []);
  assert.equal(core.validateSettings({ maxU: 10n, perRow: 5 }).length, 0);
  assert.equal(core.escapeHtml(undefined), 'undefined');
  assert.equal(core.escapeHtml(Symbol('x')), 'Symbol(x)');
  assert.equal(core.escapeHtml({ toString() { throw new Error('no'); } }), '');
  assert.equal(core.translate(undefined, undefined, undefined), 'undefined');
  assert.equal(core.translate('{n} 个机柜', 'en', { n: 12.5 }), '12.5 racks');
  assert.equal(core.translate('{n} 个机柜', 'en', { n: 1e21 }), '1e+21 racks');
  assert.equal(core.normalizeLanguage(), 'zh-CN');
  assert.equal(core.normalizeLanguage(new String('en')), 'zh-CN');
  assert.throws(() => core.sheetName('legend', 'en'));
});

test('lone surrogates survive the way through the core', () => {
  const lone = 'a\ud800b\udc00';
  assert.equal(core.escapeHtml(lone + '<'), lone + '&lt;');
  assert.equal(core.canonicalHeader(` ${lone} `), lone);
  assert.deepEqual(core.deviceLabelLines({ name: lone }, {}), [lone]);
  assert.equal(core.translate('{name}', 'en', { name: lone }), lone);
});

test('a long text crosses in both directions unchanged', () => {
  const long = '机柜'.repeat(300000) + '\ud83d\ude00';
  assert.equal(core.escapeHtml(long), long);
  // escapeHtml is the pages' own; a routine of the module carries the text across.
  assert.equal(core.translate('{name}', 'en', { name: long }), long);
});
