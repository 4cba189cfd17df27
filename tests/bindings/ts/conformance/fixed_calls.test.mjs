// Calls whose arguments and result all have fixed sizes (fixed-width numbers, floats, Bools)
// go into the module without a message written or read. They must answer and refuse exactly
// as the general way does: each row is called both ways on one program, the general way
// through descriptors equal to the built-in ones but without their fixed size.

import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { test } from "node:test";

import * as L from "vorpa-ts";

const module = readFileSync("node_modules/conformance/program.wasm");

async function loadProgram() {
  const program = await L.Program.load(module);
  program.types("conformance__types");
  program.hostExtern("conformance__set_host_extern", 0, [L.STRING], L.io(L.option(L.NAT)), () => null);
  program.hostExtern("conformance__set_host_extern", 1, [L.STRING, L.NAT], L.io(L.UNIT), () => null);
  return program;
}

const entry = (name) => `conformance__call_l_Conformance_d${name}`;

// The same type, written and read only by its encode and decode.
const general = (type) => new L.Type(type.expr, type.encode, type.decode);

// The answer of a call, or its error's class and message.
function outcome(call) {
  try {
    return { value: call() };
  } catch (error) {
    return { error: error.constructor.name, message: error.message };
  }
}

function callBothWays(program, name, type, args) {
  const slow = general(type);
  const fast = outcome(() => program.invoke(entry(name), [], args.map((a) => [type, a]), L.value(type)));
  const slowOutcome = outcome(() => program.invoke(entry(name), [], args.map((a) => [slow, a]), L.value(slow)));
  return [fast, slowOutcome];
}

const rows = [
  ["addUInt8", L.UINT8, [[255, 1], [2, 3], [-0, 0], [256, 1], [-1, 0], [1.5, 0], ["1", 0], [NaN, 0], [1n, 0]]],
  ["addUInt16", L.UINT16, [[65535, 1], [65536, 0], [0, -1]]],
  ["addUInt32", L.UINT32, [[4294967295, 1], [2, 3], [2 ** 32, 0], [-1, 0], [0.5, 0], [Infinity, 0], [1n, 2n], [null, 0], [undefined, 0]]],
  ["addInt8", L.INT8, [[127, 1], [-128, -1], [128, 0], [-129, 0]]],
  ["addInt16", L.INT16, [[32767, 1], [-32768, -1], [32768, 0]]],
  ["addInt32", L.INT32, [[2147483647, 1], [-2147483648, -1], [-5, 3], [2147483648, 0], [1e300, 0]]],
  ["addUInt64", L.UINT64, [[2n ** 64n - 1n, 1n], [2n ** 63n, 2n ** 63n], [2n ** 64n, 0n], [-1n, 0n], [1, 0n]]],
  ["addUSize", L.USIZE, [[2n ** 64n - 1n, 2n], [2n ** 64n, 0n]]],
  ["addInt64", L.INT64, [[2n ** 63n - 1n, 1n], [-(2n ** 63n), -1n], [-(2n ** 63n) - 1n, 0n], [1.0, 0n]]],
  ["addISize", L.ISIZE, [[-1n, -1n], [2n ** 63n, 0n]]],
  ["mulFloat", L.FLOAT, [[0.1, 3], [NaN, 1], [Infinity, 0], [-0, 1], [1e308, 10], [1n, 2], ["1", 2]]],
  ["mulFloat32", L.FLOAT32, [[0.1, 3], [1e40, 1], [NaN, 2], [-0, 5], [true, 1]]],
  ["negate", L.BOOL, [[true], [false], [1], [null], ["true"]]],
];

test("calls of fixed-size values answer and refuse as the general way does", async () => {
  const program = await loadProgram();
  for (const [name, type, cases] of rows) {
    for (const args of cases) {
      // Twice: the first call of an entry point plans its calls, the second uses the plan.
      for (let round = 0; round < 2; round++) {
        const [fast, slow] = callBothWays(program, name, type, args);
        const what = `${name}(${args.map(String).join(", ")})`;
        if ("value" in slow) {
          assert.ok("value" in fast, `${what}: ${fast.message}`);
          assert.ok(Object.is(fast.value, slow.value), `${what}: ${fast.value} against ${slow.value}`);
        } else {
          assert.deepEqual(fast, slow, what);
        }
      }
    }
  }
  // Some answers by themselves, so that both ways cannot be wrong alike.
  assert.equal(program.invoke(entry("addUInt32"), [], [[L.UINT32, 4294967295], [L.UINT32, 2]], L.value(L.UINT32)), 1);
  assert.equal(program.invoke(entry("addInt8"), [], [[L.INT8, 127], [L.INT8, 1]], L.value(L.INT8)), -128);
  assert.equal(program.invoke(entry("addInt64"), [], [[L.INT64, -1n], [L.INT64, -2n]], L.value(L.INT64)), -3n);
  assert.equal(program.invoke(entry("mulFloat32"), [], [[L.FLOAT32, 1e40], [L.FLOAT32, 1]], L.value(L.FLOAT32)), Infinity);
  assert.equal(program.invoke(entry("negate"), [], [[L.BOOL, false]], L.value(L.BOOL)), true);
});

test("the refusals name the function and the argument, as the generated methods' do", async () => {
  const { load } = await import("conformance");
  const p = await load({ facilities: { store: { get: () => null, put: () => {} } } });
  for (let round = 0; round < 2; round++) {
    assert.equal(p.addUint32(4294967295, 1), 0);
    assert.throws(() => p.addUint32(1, 2 ** 32), { name: "MalformedError", message: "Conformance.addUInt32: argument `b`: 4294967296 is out of range for UInt32" });
    assert.throws(() => p.addUint32(1n, 2), { name: "MalformedError", message: "Conformance.addUInt32: argument `a`: 1n is not a UInt32: expected a number, got a bigint" });
    assert.throws(() => p.addUint64(1, 2n), { name: "MalformedError", message: "Conformance.addUInt64: argument `a`: 1 is not a UInt64: expected a bigint, got a number" });
    assert.throws(() => p.negate(0), { name: "MalformedError", message: "Conformance.negate: argument `b`: 0 is not a Bool: expected a boolean, got a number" });
  }
});

test("values of fixed size go into the module without their descriptor's encoder", async () => {
  const program = await loadProgram();
  let encoded = 0;
  const counted = new L.Type(L.UINT32.expr, (w, v) => {
    encoded += 1;
    L.UINT32.encode(w, v);
  }, L.UINT32.decode);
  counted.fixed = L.UINT32.fixed;
  const add = (a, b) => program.invoke(entry("addUInt32"), [], [[counted, a], [counted, b]], L.value(counted));
  for (let i = 0; i < 5; i++) assert.equal(add(i, 10), i + 10);
  assert.equal(encoded, 0);
  // Arguments given without their parameters' names are named by position.
  assert.throws(() => add(-1, 0), { message: "Conformance.addUInt32: argument 1: -1 is out of range for UInt32" });
  assert.equal(encoded, 1);
});

test("the memory growing between and inside calls changes no answer", async () => {
  const program = await loadProgram();
  const add = (a, b) => program.invoke(entry("addUInt32"), [], [[L.UINT32, a], [L.UINT32, b]], L.value(L.UINT32));
  const push = (bytes, b) =>
    program.invoke(entry("pushByte"), [], [[L.BYTE_ARRAY, bytes], [L.UINT8, b]], L.value(L.BYTE_ARRAY));
  assert.equal(add(1, 2), 3);
  for (const size of [1 << 22, 1 << 24, 1 << 25]) {
    // Bigger than all the module had: it grows while the call runs.
    const grown = push(new Uint8Array(size), 7);
    assert.equal(grown.length, size + 1);
    assert.equal(grown[size], 7);
    assert.equal(add(size, 1), size + 1);
  }
});

test("a call made while another runs takes the general way and leaves the outer call whole", async () => {
  const { load } = await import("conformance");
  const p = await load({ facilities: { store: { get: () => null, put: () => {} } } });
  assert.equal(p.addUint32(1, 1), 2);
  const inner = (x) => BigInt(p.addUint32(Number(x), 4294967295));
  // Each application adds 2^32 - 1, wrapping: x - 1.
  assert.equal(p.applyTwice(inner, 10n), 8n);
  assert.equal(p.addUint32(5, 6), 11);
});

test("calls that alternate between entry points and ways keep their answers", async () => {
  const program = await loadProgram();
  const call = (name, type, a, b, result = L.value(type)) =>
    outcome(() => program.invoke(entry(name), [], [[type, a], [type, b]], result));
  for (let i = 0; i < 40; i++) {
    const near = 4294967290 + (i % 6);
    assert.deepEqual(call("addUInt32", L.UINT32, near, 3), { value: (near + 3) % 2 ** 32 });
    assert.deepEqual(call("addInt8", L.INT8, i, 100), { value: ((i + 100 + 128) % 256) - 128 });
    assert.deepEqual(call("addNat", L.NAT, BigInt(i), 1n), { value: BigInt(i) + 1n });
    assert.deepEqual(call("addUInt32", general(L.UINT32), i, 1), { value: i + 1 });
    assert.deepEqual(call("mulFloat", L.FLOAT, i, 0.5), { value: i * 0.5 });
  }
  // The planned entry point called unlike its plan: the general way answers or refuses, as it
  // does for descriptors without a fixed size.
  const unlike = [
    (type) => program.invoke(entry("addUInt32"), [], [[type, 1], [type, 2], [type, 3]], L.value(type)),
    (type) => program.invoke(entry("addUInt32"), [], [[type, 1]], L.value(type)),
    (type) => program.invoke(entry("addUInt32"), [], [[type, 1], [type, 2]], L.io(type)),
    (type) => program.invoke(entry("addUInt32"), [type], [[type, 1], [type, 2]], L.value(type)),
  ];
  for (const make of unlike) {
    assert.equal(program.invoke(entry("addUInt32"), [], [[L.UINT32, 1], [L.UINT32, 2]], L.value(L.UINT32)), 3);
    const fast = outcome(() => make(L.UINT32));
    assert.deepEqual(fast, outcome(() => make(general(L.UINT32))));
    assert.ok("error" in fast, `${make}: ${JSON.stringify(fast)}`);
  }
});

test("an argument whose getter calls the program, grows its memory or throws leaves the call whole", async () => {
  const program = await loadProgram();
  const add = (args) => program.invoke(entry("addUInt32"), [], args, L.value(L.UINT32));
  const push = (bytes, b) =>
    program.invoke(entry("pushByte"), [], [[L.BYTE_ARRAY, bytes], [L.UINT8, b]], L.value(L.BYTE_ARRAY));
  const withGetter = (get) => Object.defineProperty([L.UINT32, 0], 1, { get });
  assert.equal(add([[L.UINT32, 1], [L.UINT32, 2]]), 3);
  // The inner call is nested: it writes its input elsewhere than the outer one's.
  assert.equal(add([[L.UINT32, 100], withGetter(() => add([[L.UINT32, 40], [L.UINT32, 2]]))]), 142);
  // The view the outer call writes through is detached by the growth: it is written again.
  const growing = withGetter(() => push(new Uint8Array(1 << 25), 7).length);
  assert.equal(add([[L.UINT32, 1], growing]), (1 << 25) + 2);
  assert.throws(() => add([[L.UINT32, 1], withGetter(() => { throw new RangeError("no value"); })]),
    { name: "RangeError", message: "no value" });
  for (let i = 0; i < 3; i++) assert.equal(add([[L.UINT32, 5], [L.UINT32, i]]), 5 + i);
});
