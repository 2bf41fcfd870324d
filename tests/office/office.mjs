// Other programs' view of our workbooks: ExcelJS reads them back, and
// LibreOffice (headless) converts them to PDF, which it does only for a file
// it can open. Used by tests/node/excel.test.mjs.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import ExcelJS from 'exceljs';
import { unzipSync } from 'fflate';

export async function readWithExcelJS(bytes) {
  const workbook = new ExcelJS.Workbook();
  await workbook.xlsx.load(Buffer.from(bytes.buffer, bytes.byteOffset, bytes.byteLength));
  return workbook;
}

export function findSoffice() {
  for (const candidate of ['/usr/bin/soffice', '/usr/bin/libreoffice', '/usr/lib/libreoffice/program/soffice']) {
    if (fs.existsSync(candidate)) return candidate;
  }
  const which = spawnSync('sh', ['-c', 'command -v soffice'], { encoding: 'utf8' });
  return which.status === 0 ? which.stdout.trim() : null;
}

// The pages of a PDF, counted by its page objects.
export function pdfPageCount(pdf) {
  return (pdf.toString('latin1').match(/\/Type\s*\/Page[^s]/g) || []).length;
}

// Converts every file in one LibreOffice run (its start-up is the slow
// part) with a profile of its own, so parallel runs do not meet. Returns
// the page count of each file's PDF, 0 when none was written.
export function convertToPdf(files, soffice = findSoffice()) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'qv-office-'));
  try {
    const inputs = files.map(({ name, bytes }) => {
      const file = path.join(dir, name);
      fs.writeFileSync(file, bytes);
      return file;
    });
    const out = path.join(dir, 'pdf');
    const run = spawnSync(
      soffice,
      [`-env:UserInstallation=file://${dir}/profile`, '--headless', '--norestore', '--convert-to', 'pdf', '--outdir', out, ...inputs],
      { encoding: 'utf8', timeout: 600_000 },
    );
    const pages = new Map();
    for (const { name } of files) {
      const pdf = path.join(out, name.replace(/\.xlsx$/, '.pdf'));
      pages.set(name, fs.existsSync(pdf) ? pdfPageCount(fs.readFileSync(pdf)) : 0);
    }
    return { pages, status: run.status, output: `${run.stdout}\n${run.stderr}` };
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

// The font size of a cell exactly as the file holds it: ExcelJS reads font
// sizes as integers, so fractional sizes are checked in the XML itself.
export function writtenFontSize(bytes, sheet, address) {
  const parts = unzipSync(bytes);
  const text = (name) => new TextDecoder().decode(parts[name]);
  const cell = text(`xl/worksheets/sheet${sheet}.xml`).match(new RegExp(`<c r="${address}"(?: s="(\\d+)")?`));
  if (!cell) return undefined;
  const styles = text('xl/styles.xml');
  const xfs = [...styles.match(/<cellXfs[^>]*>(.*?)<\/cellXfs>/s)[1].matchAll(/<xf [^>]*fontId="(\d+)"/g)].map((m) => Number(m[1]));
  const fonts = [...styles.match(/<fonts[^>]*>(.*?)<\/fonts>/s)[1].matchAll(/<font>(.*?)<\/font>/gs)].map((m) => m[1]);
  const size = fonts[xfs[Number(cell[1] ?? 0)]].match(/<sz val="([^"]+)"/);
  return size ? size[1] : undefined;
}
