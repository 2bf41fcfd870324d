// The routine boundary names each routine three times: in a C++ routine table
// (routines/), as the call string in pages/core/, and as the name dist/core
// exports. A routine nobody calls, or a call no table answers, fails here
// rather than at a user's click.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import * as core from '../../dist/core/index.js';

const root = new URL('../../', import.meta.url);
const read = (dir) =>
  fs.readdirSync(new URL(dir, root)).map((f) => ({ file: dir + f, text: fs.readFileSync(new URL(dir + f, root), 'utf8') }));

function tableNames() {
  const names = new Map();
  for (const { file, text } of read('routines/').filter((f) => f.file.endsWith('.cpp'))) {
    for (const [, body] of text.matchAll(/const Routine kRoutines\[\] = \{([\s\S]*?)\n\};/g))
      for (const [, name] of body.matchAll(/^\s*\{u"(\w+)",/gm)) {
        assert.ok(!names.has(name), `${name} is in ${names.get(name)} and ${file}`);
        names.set(name, file);
      }
  }
  return names;
}

function callerNames() {
  const names = new Map();
  for (const { file, text } of read('pages/core/').filter((f) => f.file.endsWith('.ts')))
    for (const [, name] of text.matchAll(/\bcall(?:Core)?(?:<[^>()]*(?:<[^>]*>[^>()]*)*>)?\(\s*'(\w+)'/g)) names.set(name, file);
  return names;
}

test('every routine of the tables has a caller in pages/core, and every caller a routine', () => {
  const routines = tableNames();
  const callers = callerNames();
  assert.ok(routines.size > 20 && callers.size > 20, `read ${routines.size} routines and ${callers.size} callers`);
  assert.deepEqual([...routines.keys()].filter((n) => !callers.has(n)).sort(), [], 'routines without a caller');
  assert.deepEqual([...callers.keys()].filter((n) => !routines.has(n)).sort(), [], 'callers of no routine');
});

test('dist/core exports each routine under its own name', () => {
  // `constants` is the one routine read once for the exported constants.
  const missing = [...tableNames().keys()].filter((n) => n !== 'constants' && !(n in core));
  assert.deepEqual(missing, []);
});
