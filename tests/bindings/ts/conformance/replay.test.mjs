// Every row of the conformance table, replayed in order in one program (the store keeps its
// state from row to row, and later rows use what earlier rows bound).

import assert from "node:assert/strict";
import { test } from "node:test";

import { loadProgram, replay, table } from "./conformance_host.mjs";

test("the conformance table", async (t) => {
  const program = await loadProgram();
  const bound = new Map();
  let passed = 0;
  let failed = 0;
  for (const [i, row] of table.calls.entries()) {
    await t.test(`row ${i + 1}: ${row.call ?? `apply ${row.apply}`}`, async () => {
      try {
        await replay(program, row, bound);
        passed += 1;
      } catch (error) {
        failed += 1;
        throw error;
      }
    });
  }
  console.log(`${passed} passed, ${failed} failed`);
  assert.equal(failed, 0);
  assert.equal(program.outstanding(), 0);
});
