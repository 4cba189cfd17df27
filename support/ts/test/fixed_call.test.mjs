// The plan of a call of fixed-size values on its own, without a program: for every layout and
// every number of arguments, what it writes into memory must be the bytes the descriptors'
// encoders write, it must take exactly the values they take, and it must read back what
// their decoders read, or leave the output to them.

import assert from "node:assert/strict";
import { test } from "node:test";

import * as L from "../index.js";
import { FixedCall } from "../lib/fixed_call.js";

const entry = () => 0;
const INPUT = 16;

// Good values, and values the encoder refuses, of each type of one size.
const TYPES = [
  [L.UINT8, [0, 255, -0], [256, -1, 1.5, NaN, "1", 1n, null]],
  [L.UINT16, [65535, 7], [65536, -1, Infinity]],
  [L.UINT32, [0, 4294967295, 2 ** 31], [2 ** 32, -1, 0.5, -Infinity, undefined, true]],
  [L.INT8, [-128, 127, -0], [128, -129, 2 ** 32 + 1]],
  [L.INT16, [-32768, 32767], [32768, -32769]],
  [L.INT32, [-(2 ** 31), 2 ** 31 - 1, -5], [2 ** 31, 1e300, NaN]],
  [L.UINT64, [0n, 2n ** 64n - 1n], [2n ** 64n, -1n, 1]],
  [L.USIZE, [2n ** 63n], [2n ** 64n]],
  [L.INT64, [-(2n ** 63n), 2n ** 63n - 1n], [2n ** 63n, 1.0]],
  [L.ISIZE, [-1n], [-(2n ** 63n) - 1n]],
  [L.FLOAT, [0.1, NaN, -0, Infinity], [1n, "1"]],
  [L.FLOAT32, [0.1, 1e40, NaN], [true]],
  [L.BOOL, [true, false], [1, null, "true"]],
];

function encoded(pairs) {
  const w = new L.Writer(null, false);
  for (const [type, v] of pairs) type.encode(w, v);
  return Array.from(w.data());
}

function refused(type, v) {
  try {
    type.encode(new L.Writer(null, false), v);
    return false;
  } catch (error) {
    assert.ok(error instanceof L.MalformedError, `${type} ${String(v)}: ${error}`);
    return true;
  }
}

// Writes the call `pairs` with its plan into fresh memory: the input's bytes, or null where
// the plan leaves the call to the general way.
function written(plan, pairs, result) {
  const memory = new Uint8Array(INPUT + plan.inputSize + 4).fill(0xee);
  const view = new DataView(memory.buffer);
  if (!plan.write(view, INPUT, [], pairs, result)) return null;
  assert.ok(memory.slice(INPUT + plan.inputSize).every((b) => b === 0xee), "the input stays in its place");
  return Array.from(memory.slice(INPUT, INPUT + plan.inputSize));
}

test("every layout writes its values as the encoder does and takes only what it takes", () => {
  for (const [type, good, bad] of TYPES) {
    for (const v of [...good, ...bad]) {
      // Alone, and after and before other arguments, so that each place of the plan's
      // writer is met: the first, the second and those after (up to five).
      for (const count of [1, 2, 3, 5]) {
        for (let at = 0; at < count; at++) {
          const pairs = Array.from({ length: count }, (_, i) => (i === at ? [type, v] : [L.UINT16, 40000 + i]));
          const result = L.value(type);
          const plan = FixedCall.plan(entry, [], pairs, result, 256);
          const what = `${String(v)} as argument ${at + 1} of ${count} (${type.expr})`;
          assert.deepEqual(written(plan, pairs, result), refused(type, v) ? null : encoded(pairs), what);
        }
      }
    }
  }
});

test("a call unlike its plan is left to the general way", () => {
  const pairs = [[L.UINT32, 1], [L.INT8, -1], [L.FLOAT, 0.5]];
  const plan = FixedCall.plan(entry, [], pairs, L.value(L.UINT32), 256);
  assert.deepEqual(written(plan, pairs, L.value(L.UINT32)), encoded(pairs));
  const otherUInt32 = new L.Type(L.UINT32.expr, L.UINT32.encode, L.UINT32.decode);
  const unlike = [
    [[[L.UINT32, 1], [L.INT8, -1]], L.value(L.UINT32)],
    [[...pairs, [L.UINT8, 0]], L.value(L.UINT32)],
    [[[L.UINT32, 1], [L.INT16, -1], [L.FLOAT, 0.5]], L.value(L.UINT32)],
    [[[L.UINT32, 1], [L.INT8, -1], [L.FLOAT32, 0.5]], L.value(L.UINT32)],
    [[[otherUInt32, 1], [L.INT8, -1], [L.FLOAT, 0.5]], L.value(L.UINT32)],
    [pairs, L.value(L.INT32)],
    [pairs, L.value(otherUInt32)],
    [pairs, L.io(L.UINT32)],
  ];
  for (const [call, result] of unlike) assert.equal(written(plan, call, result), null);
  const memory = new DataView(new ArrayBuffer(64));
  assert.equal(plan.write(memory, INPUT, [L.NAT], pairs, L.value(L.UINT32)), false);
});

test("no plan is made for calls that are not all of fixed size or do not fit", () => {
  const value = L.value(L.UINT32);
  assert.equal(FixedCall.plan(entry, [], [[L.NAT, 1n]], value, 256), null);
  assert.equal(FixedCall.plan(entry, [], [[L.UINT32, 1]], L.value(L.NAT), 256), null);
  assert.equal(FixedCall.plan(entry, [], [[L.UINT32, 1]], L.io(L.UINT32), 256), null);
  assert.equal(FixedCall.plan(entry, [L.UINT32], [[L.UINT32, 1]], value, 256), null);
  assert.equal(FixedCall.plan(undefined, [], [[L.UINT32, 1]], value, 256), null);
  assert.equal(FixedCall.plan(entry, [], [[L.UINT64, 1n], [L.UINT64, 2n]], value, 15), null);
  assert.notEqual(FixedCall.plan(entry, [], [[L.UINT64, 1n], [L.UINT64, 2n]], value, 16), null);
  assert.notEqual(FixedCall.plan(entry, [], [], value, 256), null);
});

test("every layout reads its result as the decoder does, or leaves the output to it", () => {
  const memory = new Uint8Array(64);
  const view = new DataView(memory.buffer);
  const OUT = 0;
  const DATA = 16;
  // The output buffer: where its bytes are and how many.
  const output = (bytes) => {
    memory.fill(0);
    view.setUint32(OUT, DATA, true);
    view.setUint32(OUT + 4, bytes.length, true);
    memory.set(bytes, DATA);
  };
  for (const [type, good] of TYPES) {
    const plan = FixedCall.plan(entry, [], [], L.value(type), 256);
    for (const v of good) {
      const bytes = encoded([[type, v]]);
      output(bytes);
      const decoded = type.decode(new L.Reader(Uint8Array.from(bytes), null));
      assert.ok(Object.is(plan.read(view, OUT), decoded), `${type.expr} ${String(v)}`);
      output([...bytes, 0]);
      assert.equal(plan.read(view, OUT), undefined, "an output of another length");
      output(bytes.slice(1));
      assert.equal(plan.read(view, OUT), undefined, "a short output");
    }
  }
  const bool = FixedCall.plan(entry, [], [], L.value(L.BOOL), 256);
  for (const b of [2, 255]) {
    output([b]);
    assert.equal(bool.read(view, OUT), undefined, `Bool ${b}`);
  }
});
