// vorpa-ts's wire format on its own, without a program: values written and read back by each
// descriptor, the bytes of a few against the wire-format reference, and the refusals of bytes
// that are not a value of their type.

import assert from "node:assert/strict";
import { test } from "node:test";

import * as L from "../index.js";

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
