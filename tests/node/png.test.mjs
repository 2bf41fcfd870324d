// The PNG export through dist/core under node, which has no canvas: every
// check before the canvas runs as in a page, in its order, and the missing
// canvas is reported as such. tests/browser/png.test.mjs draws for real.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import * as core from '../../dist/core/index.js';

function inventory(racks, types = 1) {
  const devices = [];
  const list = [];
  for (let r = 0; r < racks; r++) {
    const device = { type: '服务器', name: `srv${r + 1}`, rack: `R${r + 1}`, start: 1, end: 1, description: '', model: '', serial: '', sourceRow: r + 2 };
    devices.push(device);
    list.push({ name: device.rack, devices: [device] });
  }
  const allTypes = ['服务器', '存储设备', '网络设备', '安全设备', '小型机', '台式机', '其他设备', 'UPS', 'PDU', 'KVM'];
  return { devices, racks: list, types: allTypes.slice(0, types) };
}

const defaults = { maxU: 42, perRow: 5, showRackStats: true };

test('failures come in order: settings, size, canvas', async () => {
  const rows = [
    [inventory(1000), { ...defaults, maxU: 61 }, 'InputError', ['机柜最大 U 数需为 1–60 的整数。']],
    [inventory(1), {}, 'InputError', ['机柜最大 U 数需为 1–60 的整数。', '每排机柜数需为 1–10 的整数。']],
    [inventory(1), null, 'InputError', ['机柜最大 U 数需为 1–60 的整数。', '每排机柜数需为 1–10 的整数。']],
    [inventory(26, 5), { ...defaults, language: 'en' }, 'InputError', ['Diagram is too large for one PNG. Reduce the number of racks or rack capacity.']],
    [inventory(21, 10), { ...defaults, perRow: 10, maxU: 60, language: 'zh-TW' }, 'InputError', ['機櫃圖過大，無法產生單張 PNG。請減少機櫃數量或每櫃 U 數後重試。']],
    [inventory(4), { ...defaults, perRow: 1, maxU: 60 }, 'InputError', ['机柜图过大，无法生成单张 PNG。请减少机柜数量或每柜 U 数后重试。']],
    [inventory(25, 5), defaults, 'Error', '当前环境无法创建图片画布。'],
    [inventory(4), { ...defaults, perRow: 1, maxU: 60, showRackStats: false, language: 'en' }, 'Error', 'Cannot create an image canvas in this environment.'],
  ];
  for (const [data, settings, name, expected] of rows) {
    const promise = core.generatePngDiagram(data, settings);
    assert.ok(promise instanceof Promise, 'completes asynchronously, also when it fails');
    const error = await promise.then(() => null, (e) => e);
    assert.ok(error, `expected a failure for ${JSON.stringify(settings)}`);
    assert.equal(error.name, name);
    if (name === 'InputError') {
      assert.deepEqual(error.issues, expected);
      assert.equal(error.message, expected[0]);
    } else {
      assert.equal(error.message, expected);
    }
  }
});

test('arguments are left as they were', async () => {
  const data = inventory(3, 2);
  const settings = { ...defaults, colors: { 服务器: '#123456' } };
  const before = JSON.stringify([data, settings]);
  await core.generatePngDiagram(data, settings).catch(() => {});
  assert.equal(JSON.stringify([data, settings]), before);
  assert.equal(data.racks[0].devices[0], data.devices[0], 'shared records stay shared');
});
