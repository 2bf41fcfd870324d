// Workbooks for the main-window tests, made by code with ExcelJS.
import fs from 'node:fs';
import path from 'node:path';
import ExcelJS from 'exceljs';
import { ROOT } from './png_support.mjs';

export const HEADER = ['设备类型', '设备名称', '机柜名称', '开始U位', '结束U位'];

export async function workbook(rows, sheet = '设备列表', header = HEADER) {
  const wb = new ExcelJS.Workbook();
  const ws = wb.addWorksheet(sheet);
  ws.addRow(header);
  for (const r of rows) ws.addRow(r);
  return Buffer.from(await wb.xlsx.writeBuffer());
}

export function example(language) {
  return fs.readFileSync(path.join(ROOT, `dist/pages/assets/templates/example-${language.toLowerCase()}.xlsx`));
}

/** `racks` racks of `perRack` one-U servers each. */
export async function racksWorkbook(racks, perRack = 3, type = '服务器') {
  const rows = [];
  for (let r = 0; r < racks; r++) {
    for (let d = 0; d < perRack; d++) rows.push([type, `dev-${r}-${d}`, `R${String(r + 1).padStart(4, '0')}`, d * 2 + 1, d * 2 + 1]);
  }
  return workbook(rows);
}
