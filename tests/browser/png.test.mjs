// The PNG export in Chromium: the core draws on a real 2D canvas, the page
// encodes it, and the bytes decode (with our own decoder) to an image of the
// expected size that shows the page head and the racks where they belong.
// Set QV_PNG_OUT to a folder to keep the images for a look.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { decodePng, inventory, openDistPage, pngInPage } from './png_support.mjs';

let opened;
let page;

before(async () => {
  opened = await openDistPage();
  page = opened.page;
});

after(() => opened?.close());

const defaults = { maxU: 42, perRow: 5, showRackStats: true, descriptionMode: 'inside', language: 'zh-CN', colors: { UPS: '#AA3377' } };

function keep(name, base64) {
  const dir = process.env.QV_PNG_OUT;
  if (dir) {
    fs.mkdirSync(dir, { recursive: true });
    fs.writeFileSync(path.join(dir, name), Buffer.from(base64, 'base64'));
  }
}

// Image pixel at the middle of layout pixel (x, y): the image is drawn at twice the layout.
const at = (image, x, y) => image.color(2 * x + 1, 2 * y + 1);

// Image pixels of a layout rectangle that differ from its background.
function inkIn(image, x0, y0, x1, y1, background = '#FFFFFF') {
  let n = 0;
  for (let y = 2 * y0; y < 2 * y1; y++) for (let x = 2 * x0; x < 2 * x1; x++) if (image.color(x, y) !== background) n++;
  return n;
}

test('one rack under the defaults: 2784 × 3300 with head, legend, grid and devices', async () => {
  const result = await pngInPage(page, inventory(1), defaults);
  assert.equal(result.error, undefined, JSON.stringify(result.error));
  assert.ok(result.isUint8Array);
  keep('one-rack.png', result.base64);
  const image = decodePng(Buffer.from(result.base64, 'base64'));
  assert.equal(image.width, 2784);
  assert.equal(image.height, 3300);

  const samples = [
    ['page corner', 1, 1, '#FFFFFF'],
    ['empty second column', 306, 300, '#FFFFFF'],
    ['legend swatch 服务器', 34, 154, '#4F75DB'],
    ['legend swatch 网络设备', 304, 154, '#16A6A2'],
    ['legend swatch UPS, from the colour map', 574, 154, '#AA3377'],
    ['rack title bar', 36, 222, '#1B2C47'],
    ['server block, U41–42', 62, 278, '#4F75DB'],
    ['switch block, U38', 62, 406, '#16A6A2'],
    ['UPS block, U1–4', 62, 1500, '#AA3377'],
    ['empty slot, U20', 62, 982, '#F8FAFC'],
    ['left U number cell', 34, 982, '#F1F5F9'],
    ['right U number cell', 276, 982, '#F1F5F9'],
    ['below the rack', 150, 1640, '#FFFFFF'],
  ];
  for (const [what, x, y, expected] of samples) assert.equal(at(image, x, y), expected, what);
  // Cell frames cover exactly the outer band: two whole image pixels, no blur.
  assert.equal(image.color(200, 2 * 978), '#D9E2EC');
  assert.equal(image.color(200, 2 * 978 + 1), '#D9E2EC');
  assert.equal(image.color(200, 2 * 978 + 2), '#F8FAFC');
  // Texts were drawn: title, summary, rack name, statistics, U numbers, labels.
  assert.ok(inkIn(image, 32, 38, 400, 64) > 500, 'title');
  assert.ok(inkIn(image, 32, 82, 400, 96) > 200, 'summary');
  assert.ok(inkIn(image, 120, 222, 190, 244, '#1B2C47') > 50, 'rack name on the bar');
  assert.ok(inkIn(image, 100, 254, 210, 268) > 50, 'statistics line');
  assert.ok(inkIn(image, 34, 278, 57, 302, '#F1F5F9') > 20, 'U number 42');
  assert.ok(inkIn(image, 64, 276, 248, 336, '#4F75DB') > 200, 'server label lines');
});

test('three racks, two per row, statistics off: the second row starts one rack height and 34 lower', async () => {
  const result = await pngInPage(page, inventory(3), { ...defaults, perRow: 2, showRackStats: false, language: 'en' });
  assert.equal(result.error, undefined, JSON.stringify(result.error));
  keep('three-racks.png', result.base64);
  const image = decodePng(Buffer.from(result.base64, 'base64'));
  // Two legend rows: the racks start at 188 + 2 × 30; each rack is 38 + 42 × 32 high.
  assert.deepEqual([image.width, image.height], [1164, 6156]);
  assert.equal(at(image, 36, 252), '#1B2C47');
  assert.equal(at(image, 306, 252), '#1B2C47');
  assert.equal(at(image, 36, 248 + 1382 + 34 + 4), '#1B2C47');
  assert.equal(at(image, 306, 248 + 1382 + 34 + 4), '#FFFFFF');
  assert.equal(at(image, 62, 248 + 38 + 4), '#4F75DB', 'the grid starts 38 below the top');
  assert.equal(at(image, 34, 182), '#AA3377', 'third swatch on the second legend row');
});

test('without OffscreenCanvas the page canvas element is used', async () => {
  const result = await pngInPage(page, inventory(1), defaults, () => {
    globalThis.OffscreenCanvas = undefined;
  });
  await page.reload();
  assert.equal(result.error, undefined, JSON.stringify(result.error));
  const image = decodePng(Buffer.from(result.base64, 'base64'));
  assert.deepEqual([image.width, image.height], [2784, 3300]);
  assert.equal(at(image, 62, 278), '#4F75DB');
});

test('30,000-character names: the rack name is cut, the device line shrunk, in one go', async () => {
  const data = inventory(1);
  const name = '机柜-Rack-'.repeat(3000);
  data.racks[0].name = name;
  data.devices[0].name = 'x'.repeat(30000);
  const result = await pngInPage(page, data, defaults);
  assert.equal(result.error, undefined, JSON.stringify(result.error));
  const image = decodePng(Buffer.from(result.base64, 'base64'));
  assert.deepEqual([image.width, image.height], [2784, 3300]);
  assert.ok(inkIn(image, 40, 222, 272, 244, '#1B2C47') > 500, 'the cut name fills the bar');
  assert.equal(inkIn(image, 0, 226, 31, 240) + inkIn(image, 281, 226, 301, 240), 0, 'and stays inside it');
});

test('failures in the page: size, canvas, encoder', async () => {
  const rows = [
    ['too large', inventory(26), { ...defaults, language: 'en' }, null,
      { name: 'InputError', message: 'Diagram is too large for one PNG. Reduce the number of racks or rack capacity.', issues: ['Diagram is too large for one PNG. Reduce the number of racks or rack capacity.'] }],
    ['settings first', inventory(26), { ...defaults, perRow: 11 }, null,
      { name: 'InputError', message: '每排机柜数需为 1–10 的整数。', issues: ['每排机柜数需为 1–10 的整数。'] }],
    ['no canvas', inventory(1), defaults, () => {
      globalThis.OffscreenCanvas = function () { throw new Error('out of memory'); };
    }, { name: 'Error', message: '当前环境无法创建图片画布。', issues: null }],
    ['canvas without a 2D context', inventory(1), { ...defaults, language: 'zh-TW' }, () => {
      OffscreenCanvas.prototype.getContext = () => null;
    }, { name: 'Error', message: '目前環境無法建立圖片畫布。', issues: null }],
    ['encoder yields nothing', inventory(1), { ...defaults, language: 'en' }, () => {
      OffscreenCanvas.prototype.convertToBlob = async () => null;
    }, { name: 'Error', message: 'PNG encoding failed.', issues: null }],
    ['encoder fails', inventory(1), defaults, () => {
      OffscreenCanvas.prototype.convertToBlob = async () => { throw new Error('encoder'); };
    }, { name: 'Error', message: 'PNG 编码失败。', issues: null }],
  ];
  for (const [what, data, settings, prepare, expected] of rows) {
    const result = await pngInPage(page, data, settings, prepare);
    assert.deepEqual(result.error, expected, what);
    await page.reload();
  }
});
