// What a program survives of what its host does, and what stops it: an input block its memory
// cannot hold, another program stopping under one of its facilities, async calls dropped
// before they are answered, and the calls made after a stop. Run with --expose-gc.

import assert from "node:assert/strict";
import { test } from "node:test";

import * as L from "vorpa-ts";
import { load } from "conformance";

import { makeStore, withExports } from "./conformance_host.mjs";

const loadProgram = (facilities = { store: makeStore() }) => load({ facilities });

// A program whose module refuses the blocks and output buffers that `refused(size)` names (an
// output buffer's size as 0), as a module whose memory cannot grow refuses them; and that
// memory.
async function loadRefusing(refused) {
  let memory = null;
  const program = await withExports((exports) => {
    const { vorpa_wasm_alloc: alloc, vorpa_wasm_buffer_new: buffer } = exports;
    memory = exports.memory;
    return {
      ...exports,
      vorpa_wasm_alloc: (size) => (refused(size) ? 0 : alloc(size)),
      vorpa_wasm_buffer_new: () => (refused(0) ? 0 : buffer()),
    };
  }, loadProgram);
  return { program, memory };
}

test("an input block the memory cannot hold is refused, and the program works on", async () => {
  let refusing = false;
  let refusingBuffers = false;
  const { program, memory } = await loadRefusing((size) => (size === 0 ? refusingBuffers : refusing && size > 1000));
  assert.equal(program.echo("before"), "before");
  // Address 0 of the module's memory is no block's: what lies there must stay as it is.
  const low = () => Array.from(new Uint8Array(memory.buffer, 0, 512));
  const untouched = low();
  refusing = true;
  assert.throws(() => program.echo("x".repeat(5000)), new RangeError("the program's memory is exhausted"));
  for (const text of ["small", "y".repeat(200)]) assert.equal(program.echo(text), text);
  assert.deepEqual(low(), untouched);
  // A call made while another's arguments are written has an output buffer of its own.
  refusingBuffers = true;
  const point = { get x() { return program.echo("inner").length; }, y: 1, tag: "t" };
  assert.throws(() => program.translate(point, 0.5), new RangeError("the program's memory is exhausted"));
  assert.deepEqual(low(), untouched);
  refusingBuffers = false;
  assert.deepEqual(program.translate(point, 0.5), { x: 5.5, y: 1, tag: "t" });
  refusing = false;
  const large = "z".repeat(9 * 2 ** 20);
  assert.equal(program.echo(large), large);
  assert.equal(program.addNat(2n, 3n), 5n);
  assert.deepEqual(low(), untouched);
});

test("another program stopping under a facility method is that method's failure", async () => {
  const other = await loadProgram();
  const program = await loadProgram({
    store: {
      get: () => ({ some: BigInt(other.discardElems(new Array(1_000_000).fill(0n)).length) }),
      put: () => {},
    },
  });
  assert.throws(() => program.recall("k"), (error) => {
    assert.ok(error instanceof L.LeanIOError, String(error));
    assert.match(error.message, /^the program ran out of stack/);
    return true;
  });
  assert.equal(program.addNat(2n, 3n), 5n);
  assert.throws(() => other.addNat(1n, 1n), L.ProgramStoppedError);
});

test("a call after a stop says that the program stopped earlier, and in which call", async () => {
  const program = await loadProgram();
  let reason;
  assert.throws(() => program.discardElems(new Array(1_000_000).fill(0n)), (error) => {
    assert.ok(error instanceof L.ProgramStoppedError, String(error));
    reason = error.message;
    assert.match(reason, /^the program ran out of stack: .*node --stack-size/);
    return true;
  });
  const earlier = `the program stopped earlier, in a call of Conformance.discardElems: ${reason}`;
  for (const call of [() => program.addNat(1n, 1n), () => program.echo("x"), () => program.outstanding()]) {
    assert.throws(call, new L.ProgramStoppedError(earlier));
  }
  await assert.rejects(program.askTwice({ double: (n) => n, shout: (t) => t }, 1n, "x"),
    new L.ProgramStoppedError(earlier));
});

// Collects garbage until `done()` or `rounds` collections have passed, letting finalizers run.
async function collectUntil(done, rounds = 50) {
  for (let round = 0; round < rounds && !done(); round++) {
    globalThis.gc();
    await new Promise((resolve) => setTimeout(resolve, 10));
  }
}

test("an async call whose promise is collected unanswered is given up", async () => {
  assert.equal(typeof globalThis.gc, "function", "run with node --expose-gc");
  const program = await loadProgram();
  const never = { double: () => new Promise(() => {}), shout: (t) => t };
  const calls = 2000;
  for (let i = 0; i < calls; i++) program.askTwice(never, BigInt(i), "x");
  assert.equal(program.outstanding(), calls);
  await collectUntil(() => program.outstanding() === 0);
  assert.equal(program.outstanding(), 0);
  // A call whose answer can still come is kept while it can, its promise dropped or not.
  let answer = null;
  let finished = null;
  const slow = { double: (n) => new Promise((resolve) => (answer = () => resolve(2n * n))), shout: (t) => `${t}!` };
  program.askTwice(slow, 4n, "y").then((value) => (finished = value));
  await collectUntil(() => false, 5);
  assert.equal(program.outstanding(), 1);
  answer();
  await collectUntil(() => finished !== null, 5);
  assert.deepEqual(finished, ["y!", 9n]);
  assert.equal(program.outstanding(), 0);
});
