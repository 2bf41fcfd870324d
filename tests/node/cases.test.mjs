// The shared case tables of tests/cases/, run through dist/core: the same
// files the native suite runs through the core's routine table.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import * as core from '../../dist/core/index.js';

const casesDir = new URL('../cases/', import.meta.url);

for (const file of fs.readdirSync(casesDir).filter((f) => f.endsWith('.json'))) {
  const { cases } = JSON.parse(fs.readFileSync(new URL(file, casesDir), 'utf8'));
  test(`shared cases: ${file}`, async (t) => {
    for (const c of cases) {
      const label = `${c.fn}(${JSON.stringify(c.args)})`;
      assert.equal(typeof core[c.fn], 'function', `${c.fn} is exported`);
      if ('issues' in c) {
        await assert.rejects(async () => core[c.fn](...c.args), (e) => {
          assert.equal(e.name, 'InputError', label);
          assert.deepEqual(e.issues, c.issues, label);
          assert.equal(e.message, c.issues[0], label);
          return true;
        });
      } else {
        assert.deepEqual(await core[c.fn](...c.args), c.expect, label);
      }
    }
  });
}
