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
await build({ ...common, entryPoints: [path.join(root, 'pages/core/all.ts')], outfile: path.join(coreOut, 'index.js') });
fs.copyFileSync(wasm, path.join(coreOut, 'quorvane_core.wasm'));

// The pages: each pages/*.ts is an entry; the renderers that a page loads on
// first use become chunks of their own. Scripts, the style sheet, the core's
// WebAssembly and the example workbooks go under assets/.
const pagesDir = path.join(root, 'pages');
const pagesOut = path.join(root, 'dist/pages');
const assetsOut = path.join(pagesOut, 'assets');
const version = fs.readFileSync(path.join(root, 'VERSION'), 'utf8').trim();
const downloadSite = process.env.QV_DOWNLOAD_SITE || 'https://downloads.quorvane.com';
fs.rmSync(pagesOut, { recursive: true, force: true });
fs.mkdirSync(assetsOut, { recursive: true });
const entries = fs.readdirSync(pagesDir).filter((f) => f.endsWith('.ts') && !f.endsWith('.d.ts'));
let metafile = { outputs: {} };
if (entries.length > 0) {
  const result = await build({
    ...common,
    entryPoints: entries.map((f) => path.join(pagesDir, f)),
    outdir: assetsOut,
    splitting: true,
    entryNames: '[name]',
    chunkNames: '[name]-[hash]',
    minify: true,
    metafile: true,
    define: { __QV_VERSION__: JSON.stringify(version), __QV_DOWNLOAD_SITE__: JSON.stringify(downloadSite) },
  });
  metafile = result.metafile;
}

// The chunks an entry imports statically, preloaded by its page.
function preloads(entry) {
  const key = path.relative(root, path.join(assetsOut, entry)).split(path.sep).join('/');
  const output = metafile.outputs[key];
  if (!output) return '';
  return output.imports
    .filter((i) => i.kind === 'import-statement')
    .map((i) => `<link rel="modulepreload" href="assets/${path.basename(i.path)}">`)
    .join('\n');
}

for (const f of fs.readdirSync(pagesDir)) {
  if (f.endsWith('.html')) {
    const page = fs.readFileSync(path.join(pagesDir, f), 'utf8');
    const entry = f.replace(/\.html$/, '.js').replace(/^index\.js$/, 'main.js');
    fs.writeFileSync(path.join(pagesOut, f), page.replace('<!-- module preloads -->', preloads(entry)));
  } else if (f.endsWith('.css')) {
    fs.copyFileSync(path.join(pagesDir, f), path.join(assetsOut, f));
  }
}
fs.copyFileSync(wasm, path.join(assetsOut, 'quorvane_core.wasm'));
const extra = path.join(root, 'build/assets');
if (fs.existsSync(extra)) fs.cpSync(extra, assetsOut, { recursive: true });
const count = fs.readdirSync(pagesOut, { recursive: true }).filter((f) => fs.statSync(path.join(pagesOut, f)).isFile()).length;
console.log(`build-pages: dist/core and dist/pages (${count} files)`);
