// The inventories the page benchmarks share, made by code with ExcelJS.
import crypto from 'node:crypto';
import { workbook as listWorkbook } from '../tests/browser/main_fixtures.mjs';

const HEADER = ['设备类型', '设备名称', '机柜名称', '开始U位', '结束U位', '型号', '序列号', '设备说明'];

export function workbook(rows) {
  return listWorkbook(rows, '设备列表', HEADER);
}

// 10,000 devices in 1,000 racks; long random descriptions bring the file close to 20 MiB.
export async function largeWorkbook() {
  const rows = [];
  for (let i = 0; i < 10000; i++) {
    const rack = `R${String(Math.floor(i / 10) + 1).padStart(4, '0')}`;
    const u = (i % 10) * 4 + 1;
    rows.push(['服务器', `dev-${i}`, rack, u, u + 1, 'R740', `SN${i}`, crypto.randomBytes(1950).toString('base64')]);
  }
  return workbook(rows);
}

// 10,000 devices of one unit with short texts, 42 to a rack: 239 racks.
export async function plainWorkbook() {
  const rows = [];
  for (let i = 0; i < 10000; i++) {
    const u = (i % 42) + 1;
    rows.push(['服务器', `srv-${i + 1}`, `R${String(Math.floor(i / 42) + 1).padStart(4, '0')}`, u, u, `M-${i % 17}`, `SN${100000 + i}`, `说明 ${i}`]);
  }
  return workbook(rows);
}

// `racks` racks of 42 one-U devices each, of three types: 25 of them are the
// most that one PNG holds at the default settings (42 U, 5 racks a row).
export async function fullRacksWorkbook(racks) {
  const rows = [];
  const types = ['服务器', '网络设备', '存储设备'];
  for (let r = 0; r < racks; r++) {
    const rack = `R${String(r + 1).padStart(4, '0')}`;
    for (let u = 1; u <= 42; u++) rows.push([types[u % 3], `dev-${r}-${u}`, rack, u, u, 'R740', `SN${r}-${u}`]);
  }
  return workbook(rows);
}
