// Bundles the core module (dist/core) and the pages (dist/pages, the folder
// the host embeds) with esbuild. Needs the WebAssembly build in build/wasm.
import { build } from 'esbuild';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const wasmDir = process.env.QV_WASM_DIR || path.join(root, 'build/wasm/wasm');
const glue = path.join(wasmDir, 'quorvane_core.mjs');
const wasm = path.join(wasmDir, 'quorvane_core.wasm');
for (const f of [glue, wasm]) {
  if (!fs.existsSync(f)) {
    console.error(`build-pages: ${f} is missing; build the WebAssembly core first`);
    process.exit(1);
  }
}

const common = {
  bundle: true,
  format: 'esm',
  platform: 'neutral',
  target: 'es2022',
  alias: { 'quorvane-core-glue': glue },
  external: ['node:*'],
  logLevel: 'warning',
  legalComments: 'none',
};

const coreOut = path.join(root, 'dist/core');
fs.mkdirSync(coreOut, { recursive: true });
await build({ ...common, entryPoints: [path.join(root, 'pages/core/index.ts')], outfile: path.join(coreOut, 'index.js') });
fs.copyFileSync(wasm, path.join(coreOut, 'quorvane_core.wasm'));

const pagesDir = path.join(root, 'pages');
const pagesOut = path.join(root, 'dist/pages');
fs.rmSync(pagesOut, { recursive: true, force: true });
fs.mkdirSync(pagesOut, { recursive: true });
const entries = fs.readdirSync(pagesDir).filter((f) => f.endsWith('.ts') && !f.endsWith('.d.ts'));
if (entries.length > 0) {
  await build({
    ...common,
    entryPoints: entries.map((f) => path.join(pagesDir, f)),
    outdir: pagesOut,
    minify: true,
  });
}
for (const f of fs.readdirSync(pagesDir)) {
  if (f.endsWith('.html') || f.endsWith('.css')) fs.copyFileSync(path.join(pagesDir, f), path.join(pagesOut, f));
}
fs.copyFileSync(wasm, path.join(pagesOut, 'quorvane_core.wasm'));
const extra = path.join(root, 'build/assets');
if (fs.existsSync(extra)) fs.cpSync(extra, pagesOut, { recursive: true });
console.log(`build-pages: dist/core and dist/pages (${fs.readdirSync(pagesOut).length} files)`);
