// What the main-window tests share: dist/pages served on a local port, the
// host stand-in (pages/host/standin.ts) bundled and installed before the
// page's own scripts run, and small helpers to drive the page.
import path from 'node:path';
import { build } from 'esbuild';
import { ROOT, launchChromium, serveFolder } from './png_support.mjs';

export { ROOT, launchChromium };

// Serves dist/pages read-only on 127.0.0.1, as the host serves it under its origin.
export function servePages() {
  return serveFolder(path.join(ROOT, 'dist/pages'));
}

// The stand-in as a script that runs at document start: window "main" of one
// router, reachable by the test as window.__qvRouter.
let standInScript = null;
export async function standIn() {
  if (standInScript) return standInScript;
  const result = await build({
    stdin: {
      contents: `import { HostRouter } from './pages/host/standin.ts';
        const router = new HostRouter();
        window.__qvRouter = router;
        window.__QUORVANE_INTERNALS__ = router.window('main');`,
      resolveDir: ROOT,
      loader: 'ts',
    },
    bundle: true,
    format: 'iife',
    target: 'es2022',
    write: false,
  });
  standInScript = result.outputFiles[0].text;
  return standInScript;
}

/** A fresh page on index.html with the stand-in and, optionally, a stored settings text. */
export async function openMain(context, origin, { stored, storageFull = false, viewport = { width: 1366, height: 768 } } = {}) {
  const page = await context.newPage();
  await page.setViewportSize(viewport);
  await page.addInitScript(await standIn());
  await page.addInitScript(
    ({ stored, storageFull }) => {
      if (sessionStorage.getItem('qv-init-done')) return;
      sessionStorage.setItem('qv-init-done', '1');
      localStorage.clear();
      if (stored !== undefined && stored !== null) localStorage.setItem('rack-settings', stored);
      if (storageFull) {
        Storage.prototype.setItem = function () {
          throw new DOMException('The quota has been exceeded.', 'QuotaExceededError');
        };
      }
    },
    { stored, storageFull },
  );
  // Counts the page's file reads in flight, for fileReadsDone.
  await page.addInitScript(() => {
    const read = Blob.prototype.arrayBuffer;
    window.__qvReads = 0;
    Blob.prototype.arrayBuffer = function () {
      window.__qvReads++;
      return read.call(this).finally(() => window.__qvReads--);
    };
  });
  page.on('pageerror', (e) => console.error('page error:', e.message));
  await page.goto(origin + '/index.html');
  await page.waitForFunction(() => document.documentElement.dataset.ready === 'true');
  return page;
}

/**
 * Waits until every file read the page started is over. The core then reads
 * the bytes in one call, so by the next poll whatever a read leads to, a
 * result shown or a stale one dropped, has happened.
 */
export async function fileReadsDone(page) {
  await page.waitForFunction(() => window.__qvReads === 0);
}

/** Sets the input's file from bytes, as a pick in the open-file dialog does. */
export async function pickFile(page, name, bytes) {
  await page.setInputFiles('#fileInput', { name, mimeType: 'application/octet-stream', buffer: Buffer.from(bytes) });
}

/** Drops a file made in the page from bytes (base64) on a target, through a real DataTransfer. */
export function dropFile(page, selector, name, bytes) {
  return dropFiles(page, selector, [[name, bytes]]);
}

/**
 * Drops files ([name, bytes] each) on a target one after the other in one
 * turn of the page, so no read of one ends before the next drop; `thenClick`
 * (a selector) is clicked in that same turn.
 */
export async function dropFiles(page, selector, files, { thenClick = null } = {}) {
  await page.evaluate(
    ({ selector, files, thenClick }) => {
      const target = document.querySelector(selector);
      for (const { name, b64 } of files) {
        const raw = atob(b64);
        const data = new Uint8Array(raw.length);
        for (let i = 0; i < raw.length; i++) data[i] = raw.charCodeAt(i);
        const transfer = new DataTransfer();
        transfer.items.add(new File([data], name));
        for (const type of ['dragenter', 'dragover', 'drop']) {
          target.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: transfer }));
        }
      }
      if (thenClick) document.querySelector(thenClick).click();
    },
    { selector, files: files.map(([name, bytes]) => ({ name, b64: Buffer.from(bytes).toString('base64') })), thenClick },
  );
}

/** The status panel as text lines: the main line, the details and the issues. */
export function statusOf(page) {
  return page.evaluate(() => ({
    line: document.querySelector('#statusContent .status-main strong')?.textContent ?? null,
    kind: document.querySelector('#statusContent .status-main')?.className ?? null,
    detail: document.querySelector('#statusContent p')?.textContent ?? null,
    issues: Array.from(document.querySelectorAll('#statusContent .issue-list li'), (li) => li.textContent),
    dotError: document.querySelector('.status-dot').classList.contains('error'),
  }));
}

export function calls(page, kind) {
  return page.evaluate((kind) => window.__qvRouter.calls.filter((c) => !kind || c.kind === kind), kind);
}
