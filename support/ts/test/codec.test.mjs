// vorpa-ts's wire format on its own, without a program: values written and read back by each
// descriptor, the bytes of a few against the wire-format reference, and the refusals of bytes
// that are not a value of their type.

import assert from "node:assert/strict";
import { test } from "node:test";

import * as L from "../index.js";
// The depth limit is not part of the package's interface.
import { MAX_DEPTH, setDepthLimit } from "../lib/nesting.js";

const encode = (type, value) => {
  const w = new L.Writer(null, false);
  type.encode(w, value);
  return Array.from(w.data());
};

const decode = (type, bytes) => {
  const r = new L.Reader(Uint8Array.from(bytes), null);
  const value = type.decode(r);
  r.finish();
  return value;
};

test("values come back as they went", () => {
  const rows = [
    [L.NAT, [0n, 255n, 2n ** 64n, 2n ** 200n - 1n]],
    [L.INT, [0n, -1n, 2n ** 63n, -(2n ** 100n)]],
    [L.BOOL, [true, false]],
    [L.UINT8, [0, 255]],
    [L.UINT16, [65535]],
    [L.UINT32, [0, 4294967295]],
    [L.UINT64, [2n ** 64n - 1n]],
    [L.USIZE, [4000000001n]],
    [L.INT8, [-128, 127]],
    [L.INT16, [-32768]],
    [L.INT32, [-2147483648, 2147483647]],
    [L.INT64, [-(2n ** 63n), 2n ** 63n - 1n]],
    [L.ISIZE, [-1n]],
    [L.FLOAT, [0.1, -0, Infinity, 1e-310]],
    [L.FLOAT32, [Math.fround(0.1), -Infinity]],
    [L.CHAR, ["a", "é", "😀"]],
    [L.STRING, ["", "héllo, wörld 🌍"]],
    [L.UNIT, [null]],
    [L.BYTE_ARRAY, [new Uint8Array([0, 255, 16])]],
    [L.FLOAT_ARRAY, [[], [1.5, -2]]],
    [L.option(L.option(L.UNIT)), [null, { some: null }, { some: { some: null } }]],
    [L.except(L.STRING, L.NAT), [{ ok: 1n }, { error: "no" }]],
    [L.pair(L.NAT, L.list(L.STRING)), [[1n, ["a", "b"]]]],
    [L.array(L.INT), [[-1n, 0n, 1n]]],
    // Elements of no bytes: the count alone says how many there are.
    [L.list(L.UNIT), [[], [null], [null, null, null]]],
    [L.array(L.UNIT), [new Array(70000).fill(null)]],
    [L.list(L.pair(L.UNIT, L.UNIT)), [[[null, null], [null, null]]]],
    [L.list(L.list(L.UNIT)), [[[null], []]]],
    [L.option(L.UNIT), [null, { some: null }]],
    // A leading U+FEFF is text, not a byte-order mark.
    [L.STRING, ["\ufeff", "\ufeffa\ufeff", "\ufeff\ufeff"]],
  ];
  for (const [type, values] of rows) {
    for (const value of values) assert.deepEqual(decode(type, encode(type, value)), value);
  }
  assert.ok(Object.is(decode(L.FLOAT, encode(L.FLOAT, -0)), -0));
  assert.ok(Number.isNaN(decode(L.FLOAT, encode(L.FLOAT, NaN))));
});

test("bytes as the wire-format reference shows them", () => {
  assert.deepEqual(encode(L.NAT, 256n), [2, 0, 0, 0, 0, 1]);
  assert.deepEqual(encode(L.INT, -1n), [1, 1, 0, 0, 0, 1]);
  assert.deepEqual(encode(L.STRING, "é"), [2, 0, 0, 0, 0xc3, 0xa9]);
  assert.deepEqual(encode(L.STRING, "\ufeff"), [3, 0, 0, 0, 0xef, 0xbb, 0xbf]);
  assert.deepEqual(encode(L.list(L.UNIT), [null, null]), [2, 0, 0, 0]);
  assert.deepEqual(Array.from(L.inductiveExpr(2, L.NAT.expr)), [27, 2, 0, 0, 0, 1, 0, 0, 0, 0]);
  assert.deepEqual(Array.from(L.func([L.NAT], L.BOOL).expr), [25, 1, 0, 0, 0, 0, 2]);
});

test("bytes that are not a value of their type are refused", () => {
  const rows = [
    [L.list(L.BOOL), [3, 0, 0, 0], "a length of 3 exceeds the remaining wire data"],
    [L.list(L.option(L.UNIT)), [3, 0, 0, 0, 1, 1], "a length of 3 exceeds the remaining wire data"],
    [L.NAT, [1, 0, 0, 0, 0], "a number's magnitude has a leading zero byte"],
    [L.INT, [1, 0, 0, 0, 0], "negative zero is not a canonical Int"],
    [L.INT, [2, 0, 0, 0, 0], "invalid Int sign 2"],
    [L.BOOL, [2], "invalid Bool 2"],
    [L.CHAR, [0, 0xd8, 0, 0], "0xd800 is not a Unicode scalar value"],
    [L.option(L.NAT), [2], "invalid Option tag 2"],
    [L.except(L.NAT, L.NAT), [3], "invalid Except tag 3"],
    [L.STRING, [1, 0, 0, 0, 0xff], "a string is not valid UTF-8"],
    [L.STRING, [9, 0, 0, 0, 0x61], "a length of 9 exceeds the remaining wire data"],
    [L.UINT32, [1, 2], "wire data ends after 2 bytes; 4 more expected"],
    [L.UINT8, [1, 2], "1 unexpected bytes after the wire data"],
  ];
  for (const [type, bytes, message] of rows) {
    assert.throws(() => decode(type, bytes), (error) => {
      assert.ok(error instanceof L.MalformedError);
      assert.equal(error.message, message);
      return true;
    });
  }
});

test("Nat and Int cross at every byte count, the small ones as numbers and the rest as digits", () => {
  const values = [];
  for (let bits = 0n; bits <= 80n; bits += 4n) values.push(2n ** bits - 1n, 2n ** bits, 2n ** bits + 1n);
  for (const v of values) {
    assert.equal(decode(L.NAT, encode(L.NAT, v)), v);
    assert.equal(decode(L.INT, encode(L.INT, -v)), -v);
  }
  assert.deepEqual(encode(L.NAT, 0x0102030405060708090an), [10, 0, 0, 0, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1]);
  assert.deepEqual(encode(L.NAT, 0xabcn), [2, 0, 0, 0, 0xbc, 0x0a]);
});

// Calls of the global function `name` made while `run` runs.
function countingCalls(name, run) {
  const real = globalThis[name];
  let calls = 0;
  globalThis[name] = new Proxy(real, {
    apply(target, self, args) {
      calls += 1;
      return Reflect.apply(target, self, args);
    },
  });
  try {
    run();
  } finally {
    globalThis[name] = real;
  }
  return calls;
}

test("a Nat crosses with as many bigint conversions whatever its size", () => {
  // Byte by byte, each a bigint shift of the whole number, 64 KiB took seconds each way.
  const big = 2n ** (8n * 65536n) - 12345n;
  let bytes;
  const writing = countingCalls("Number", () => (bytes = encode(L.NAT, big)));
  let back;
  const reading = countingCalls("BigInt", () => (back = decode(L.NAT, bytes)));
  assert.equal(back, big);
  assert.equal(bytes.length, 4 + 65536);
  assert.ok(writing <= 2, `${writing} conversions writing`);
  assert.ok(reading <= 2, `${reading} conversions reading`);
});

test("a ByteArray's size is the one its typed array holds, whatever it says of itself", () => {
  class Lying extends Uint8Array {
    get length() {
      return 1000;
    }
  }
  const lying = new Lying([7, 8]);
  assert.deepEqual(encode(L.BYTE_ARRAY, lying), [2, 0, 0, 0, 7, 8]);
  Object.defineProperty(lying, "byteLength", { value: 99 });
  assert.deepEqual(encode(L.BYTE_ARRAY, lying), [2, 0, 0, 0, 7, 8]);
  // One writer for two messages, as a program's calls share one: nothing of the first is sent
  // again with the second.
  const w = new L.Writer(null, false);
  L.STRING.encode(w, "secret");
  L.BYTE_ARRAY.encode(w.reset(), lying);
  assert.deepEqual(Array.from(w.data()), [2, 0, 0, 0, 7, 8]);
  assert.throws(() => encode(L.BYTE_ARRAY, new Proxy(new Uint8Array(2), {})),
    new L.MalformedError("a proxy of a Uint8Array is not a ByteArray: pass the Uint8Array itself"));
});

test("a Uint8Array whose buffer was transferred away is refused as such", () => {
  const detached = new Uint8Array([1, 2, 3]);
  structuredClone(detached.buffer, { transfer: [detached.buffer] });
  assert.throws(() => encode(L.BYTE_ARRAY, detached), new L.MalformedError(
    "a Uint8Array whose buffer was detached (transferred) is not a ByteArray: its bytes are gone"));
  // An empty one over a buffer of its own, or at the end of another, is an empty ByteArray.
  assert.deepEqual(encode(L.BYTE_ARRAY, new Uint8Array(0)), [0, 0, 0, 0]);
  assert.deepEqual(encode(L.BYTE_ARRAY, new Uint8Array(new ArrayBuffer(4), 4)), [0, 0, 0, 0]);
});

test("an array's length is read once, where a proxy may answer each read differently", () => {
  let reads = 0;
  const shrinking = (values) => new Proxy(values, {
    get: (target, key) => (key === "length" ? (reads++ === 0 ? target.length : 0) : target[key]),
  });
  for (const [type, values] of [[L.list(L.NAT), [1n, 2n]], [L.FLOAT_ARRAY, [1.5, 2.5]]]) {
    reads = 0;
    assert.deepEqual(decode(type, encode(type, shrinking(values))), values);
  }
});

test("refusals cut what they quote and name a type as it is said", () => {
  const refused = (type, value) => {
    try {
      encode(type, value);
    } catch (error) {
      assert.ok(error instanceof L.MalformedError, String(error));
      return error.message;
    }
    assert.fail("accepted");
  };
  const huge = -(2n ** 1_000_000n);
  const cut = `-0x1${"0".repeat(39)}… (1000001 bits)`;
  const rows = [
    [L.NAT, huge, `${cut} is out of range for Nat`],
    [L.NAT, -(10n ** 50n), `-1${"0".repeat(39)}… (51 digits) is out of range for Nat`],
    [L.NAT, -(10n ** 39n), "-1000000000000000000000000000000000000000 is out of range for Nat"],
    [L.UINT64, 2n ** 64n, "18446744073709551616 is out of range for UInt64"],
    [L.STRING, huge, `${cut}n is not a String: expected a string, got a bigint`],
    [L.INT, "1", '"1" is not an Int: expected a bigint, got a string'],
    [L.option(L.NAT), 5n, "5n is not an Option: expected null or { some }, got a bigint"],
    [L.except(L.NAT, L.NAT), 5n, "5n is not an Except: expected { ok } or { error }, got a bigint"],
    [L.INT8, "x", '"x" is not an Int8: expected a number, got a string'],
    [L.UINT8, "x", '"x" is not a UInt8: expected a number, got a string'],
    [L.OPAQUE, 1, "1 is not an opaque value: expected an L.Opaque, got a number"],
  ];
  for (const [type, value, message] of rows) assert.equal(refused(type, value), message);
});

test("a string too long for the engine is said to be so, not to be malformed", () => {
  // Node.js makes no string longer than 2^29 - 24 characters; the pages stay untouched.
  const length = 2 ** 29;
  const bytes = new Uint8Array(4 + length);
  new DataView(bytes.buffer).setUint32(0, length, true);
  bytes.fill(0x61, 4, 8);
  assert.throws(() => new L.Reader(bytes, null).utf8(),
    new RangeError(`a string of ${length} bytes is too long for a JavaScript string`));
});

test("an EIO failure says its error value", () => {
  const rows = [
    ["not found", '"not found"'],
    [7n, "7n"],
    [{ kind: "missing", path: "a".repeat(50), codes: [1, 2, 3, 4, 5, 6, 7] }, '{ kind: "missing", path: "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa…", codes: [1, 2, 3, 4, 5, 6, …] }'],
    [{ a: { b: { c: { d: 1 } } } }, "{ a: { b: { c: {…} } } }"],
    [[null, { some: 1n }], "[null, { some: 1n }]"],
  ];
  for (const [value, shown] of rows) {
    assert.equal(new L.LeanEIOError(value).message, `the Lean function failed with a value of its error type: ${shown}`);
  }
});

test("a refused value inside another carries its place, innermost step last", async () => {
  const { placeOf } = await import("../lib/errors.js");
  const rows = [
    [L.list(L.NAT), [0n, 1n, 2n, -3n], "[3]", "-3 is out of range for Nat"],
    [L.array(L.list(L.UINT8)), [[1], [2, 256]], "[1][1]", "256 is out of range for UInt8"],
    [L.pair(L.NAT, L.list(L.STRING)), [1n, ["a", 2]], "[1][1]", "2 is not a String: expected a string, got a number"],
    [L.option(L.option(L.NAT)), { some: { some: "x" } }, ".some.some", '"x" is not a Nat: expected a bigint, got a string'],
    [L.except(L.STRING, L.list(L.NAT)), { ok: [-1n] }, ".ok[0]", "-1 is out of range for Nat"],
    [L.except(L.STRING, L.NAT), { error: 5 }, ".error", "5 is not a String: expected a string, got a number"],
    [L.FLOAT_ARRAY, [1, "2"], "[1]", '"2" is not a Float: expected a number, got a string'],
    [L.list(L.option(L.INT)), [5n], "[0]", "5n is not an Option: expected null or { some }, got a bigint"],
    [L.list(L.INT), [null], "[0]", "null is not an Int: expected a bigint, got null"],
  ];
  for (const [type, value, place, message] of rows) {
    assert.throws(() => encode(type, value), (error) => {
      assert.ok(error instanceof L.MalformedError);
      assert.equal(error.message, message);
      assert.equal(placeOf(error), place);
      return true;
    });
  }
});

// A program's recursive type as a generated index.js describes it: inductive Tree | leaf |
// node (left : Tree) (value : Nat) (right : Tree), and a generic one-field structure.
function treeType() {
  return L.inductive(treeType, [], { position: 1, lean: "Demo.Tree" }, () => [
    ["leaf", []],
    ["node", [["left", treeType()], ["value", L.NAT], ["right", treeType()]]],
  ]);
}
function boxType(a) {
  return L.inductive(boxType, [a], { position: 2, lean: "Demo.Box" }, () => [[null, [["value", a]]]]);
}
// A rose tree: its children in a list, one level of the list per level of the tree.
function roseType() {
  return L.inductive(roseType, [], { position: 3, lean: "Demo.Rose", trivial: true }, () => [
    [null, [["children", L.list(roseType())]]],
  ]);
}

// A tree `depth` nodes deep down its left side, each node's value its height.
function leftSpine(depth) {
  const leaf = { kind: "leaf" };
  let tree = leaf;
  for (let i = 1; i <= depth; i++) tree = { kind: "node", left: tree, value: BigInt(i), right: leaf };
  return tree;
}

// The depth of such a tree, checked node by node (node:assert compares by recursion).
function spineDepth(tree) {
  let depth = 0;
  for (; tree.kind === "node"; tree = tree.left) {
    const { right, ...rest } = tree;
    assert.ok(Object.keys(rest).join() === "kind,left,value" && right.kind === "leaf");
    assert.equal(typeof tree.value, "bigint");
    depth += 1;
  }
  assert.deepEqual(tree, { kind: "leaf" });
  return depth;
}

// Deep values' bytes stay a Uint8Array: an array of numbers of them would take a gigabyte.
function written(type, value) {
  const w = new L.Writer(null, false);
  type.encode(w, value);
  return w.data();
}

function read(type, bytes) {
  const r = new L.Reader(bytes, null);
  const value = type.decode(r);
  r.finish();
  return value;
}

function refusesWith(call, message) {
  assert.throws(call, (error) => {
    assert.ok(error instanceof L.MalformedError, String(error));
    assert.equal(error.message, message);
    return true;
  });
}

// The depth limit changed for a test.
function withDepthLimit(limit, run) {
  const old = setDepthLimit(limit);
  try {
    run();
  } finally {
    setDepthLimit(old);
  }
}

test("the program's types: bytes as the generated code wrote them, values as they went", () => {
  const tree = { kind: "node", left: { kind: "leaf" }, value: 2n, right: { kind: "leaf" } };
  const bytes = [1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 0];
  assert.deepEqual(encode(treeType(), tree), bytes);
  assert.deepEqual(decode(treeType(), bytes), tree);
  // One constructor: no `kind`, its index written; a trivial type writes none.
  assert.deepEqual(encode(boxType(L.STRING), { value: "a" }), [0, 0, 0, 0, 1, 0, 0, 0, 0x61]);
  assert.deepEqual(decode(boxType(L.STRING), [0, 0, 0, 0, 1, 0, 0, 0, 0x61]), { value: "a" });
  const rose = { children: [{ children: [] }, { children: [{ children: [] }] }] };
  assert.deepEqual(encode(roseType(), rose), [2, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0]);
  assert.deepEqual(decode(roseType(), encode(roseType(), rose)), rose);
  // A descriptor function gives one descriptor for one list of type arguments.
  assert.equal(treeType(), treeType());
  assert.equal(boxType(L.NAT), boxType(L.NAT));
  assert.deepEqual(Array.from(boxType(L.NAT).expr), [27, 2, 0, 0, 0, 1, 0, 0, 0, 0]);
  const refusals = [
    [() => encode(treeType(), 3), "not a Demo.Tree"],
    [() => encode(treeType(), { kind: "twig" }), "twig is not a constructor of Demo.Tree"],
    [() => decode(treeType(), [2, 0, 0, 0]), "constructor index 2 of Demo.Tree"],
    [() => decode(boxType(L.NAT), [1, 0, 0, 0, 0, 0, 0, 0]), "constructor index 1 of Demo.Box"],
    [() => boxType(7), "a type argument is not an L.Type: pass the descriptor of a type, such as L.NAT"],
  ];
  for (const [call, message] of refusals) refusesWith(call, message);
});

test("a refused part deep in a value of the program's types names its place", async () => {
  const { placeOf } = await import("../lib/errors.js");
  const bad = leftSpine(3);
  bad.left.left.value = -1n;
  assert.throws(() => encode(boxType(L.list(treeType())), { value: [leftSpine(1), bad] }), (error) => {
    assert.equal(error.message, "-1 is out of range for Nat");
    assert.equal(placeOf(error), ".value[1].left.left.value");
    return true;
  });
});

test("another package's type nests in this one's as deep as the value goes", () => {
  // Nest := nest (inner : Box Nest) | stop, its Box another package's, whose Box holds the
  // Nest again: the loop walks through both.
  const nestType = () => L.inductive(nestType, [], { position: 4, lean: "Demo.Nest" }, () => [
    ["nest", [["inner", L.provided(L.inductiveExpr(5, nestType().expr), boxType(nestType()))]]],
    ["stop", []],
  ]);
  let nest = { kind: "stop" };
  for (let i = 0; i < 200_000; i++) nest = { kind: "nest", inner: { value: nest } };
  let back = read(nestType(), written(nestType(), nest));
  let depth = 0;
  for (; back.kind === "nest"; back = back.inner.value) depth += 1;
  assert.equal(depth, 200_000);
  // A descriptor that is no composite one passes as it is.
  const plain = new L.Type(L.NAT.expr, (w, v) => L.NAT.encode(w, v), (r) => L.NAT.decode(r));
  assert.deepEqual(decode(L.provided(L.inductiveExpr(5), plain), encode(plain, 7n)), 7n);
});

test("values a million levels deep cross both ways without the engine's stack", () => {
  const bytes = written(boxType(treeType()), { value: leftSpine(1_000_000) });
  assert.equal(spineDepth(read(boxType(treeType()), bytes).value), 1_000_000);
});

test("a value deeper than the limit, or a cyclic one, is refused, without its place", () => {
  assert.equal(MAX_DEPTH, 2 ** 20);
  const tooDeep = `the value is nested deeper than ${MAX_DEPTH} levels, or it is cyclic`;
  // The leaf at the bottom is a level too.
  refusesWith(() => written(treeType(), leftSpine(MAX_DEPTH)), tooDeep);
  const cyclic = { kind: "node", value: 1n, right: { kind: "leaf" } };
  cyclic.left = cyclic;
  refusesWith(() => written(treeType(), cyclic), tooDeep);
  const children = [];
  children.push({ children });
  refusesWith(() => written(roseType(), { children }), tooDeep);
  withDepthLimit(100, () => {
    // At the limit, then one level more (the Box) both ways: the bytes written with a limit
    // one higher.
    const atLimit = read(treeType(), written(treeType(), leftSpine(99)));
    assert.equal(spineDepth(atLimit), 99);
    refusesWith(() => written(boxType(treeType()), { value: atLimit }),
      "the value is nested deeper than 100 levels, or it is cyclic");
    let deeper;
    withDepthLimit(101, () => (deeper = written(boxType(treeType()), { value: atLimit })));
    refusesWith(() => read(boxType(treeType()), deeper), "the value is nested deeper than 100 levels");
    // Lists add no level: a rose tree at the limit holds a list at each level.
    let rose = { children: [] };
    for (let i = 1; i < 100; i++) rose = { children: [rose] };
    assert.deepEqual(read(roseType(), written(roseType(), rose)), rose);
  });
  // Nothing is left over for the next value.
  assert.deepEqual(decode(treeType(), encode(treeType(), leftSpine(2))), leftSpine(2));
});
