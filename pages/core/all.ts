// The whole core as dist/core gives it to node, the tests and the benchmarks:
// the index with the Word and PNG renderers, which the pages load on first use.
export * from './index.js';
export * from './png.js';
export * from './word.js';
