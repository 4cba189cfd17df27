// What a program that traps in a call says, then and in every later call: the trap, and the
// export it stopped in, whichever way the call took (a call of fixed-size values written
// straight into memory, or a general one through the wire format). The program is a module
// of a few bytes with the exports vorpa-ts needs and two entry points that trap.

import assert from "node:assert/strict";
import { test } from "node:test";

import * as L from "../index.js";
import { Program } from "../lib/program.js";

function leb(n) {
  const out = [];
  do {
    let byte = n & 0x7f;
    n >>>= 7;
    if (n !== 0) byte |= 0x80;
    out.push(byte);
  } while (n !== 0);
  return out;
}

// i32.const of a number below 2^13 (signed LEB128: the top bit of the last byte is the sign).
const i32Const = (n) => (n < 64 ? [0x41, n] : [0x41, (n & 0x7f) | 0x80, n >> 7]);
const text = (s) => [...leb(s.length), ...Buffer.from(s, "utf8")];
const section = (id, items) => [id, ...leb(items.flat().length + leb(items.length).length), ...leb(items.length), ...items.flat()];

const I32 = 0x7f;
const TYPES = [
  [[], []], // 0: the initializer and vorpa_wasm_use_host
  [[], [I32]], // 1: vorpa_wasm_buffer_new
  [[I32], [I32]], // 2: vorpa_wasm_alloc
  [[I32], []], // 3: vorpa_buffer_free
  [[I32, I32, I32], [I32]], // 4: an entry point
];
// Name, type, body (without locals and end).
const FUNCTIONS = [
  ["_initialize", 0, []],
  ["vorpa_wasm_use_host", 0, []],
  ["vorpa_wasm_buffer_new", 1, i32Const(16)],
  ["vorpa_wasm_alloc", 2, i32Const(1024)],
  ["vorpa_buffer_free", 3, []],
  ["p__call_l_fixed", 4, [0x00]],
  ["p__call_l_general", 4, [0x00]],
];

function moduleBytes() {
  const types = TYPES.map(([params, results]) => [0x60, ...leb(params.length), ...params, ...leb(results.length), ...results]);
  const functions = FUNCTIONS.map(([, type]) => leb(type));
  const memory = [[0x00, 0x01]];
  const exports = [
    [...text("memory"), 0x02, 0x00],
    ...FUNCTIONS.map(([name], i) => [...text(name), 0x00, ...leb(i)]),
  ];
  const code = FUNCTIONS.map(([, , body]) => {
    const whole = [0x00, ...body, 0x0b];
    return [...leb(whole.length), ...whole];
  });
  return new Uint8Array([
    0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00,
    ...section(1, types), ...section(3, functions), ...section(5, memory),
    ...section(7, exports), ...section(10, code),
  ]);
}

test("a trap stops the program, and every later call names the export it stopped in", async () => {
  const rows = [
    // A UInt32 and a UInt32 result: the call of fixed-size values.
    ["p__call_l_fixed", [[L.UINT32, 7, "n"]], L.value(L.UINT32)],
    // A String: the general way.
    ["p__call_l_general", [[L.STRING, "x", "s"]], L.value(L.UINT32)],
  ];
  for (const [symbol, args, result] of rows) {
    const program = await Program.load(moduleBytes());
    let reason;
    assert.throws(() => program.invoke(symbol, [], args, result), (error) => {
      assert.ok(error instanceof L.ProgramStoppedError, String(error));
      reason = error.message;
      assert.match(reason, /^the program trapped \(unreachable/, symbol);
      return true;
    });
    const name = symbol.slice("p__call_l_".length);
    const earlier = new L.ProgramStoppedError(`the program stopped earlier, in a call of ${name}: ${reason}`);
    for (const [other, otherArgs, otherResult] of rows) {
      assert.throws(() => program.invoke(other, [], otherArgs, otherResult), earlier, `${symbol}, then ${other}`);
    }
  }
});
