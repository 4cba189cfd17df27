// What the package does with what it cannot pass: JavaScript values of the wrong type or out
// of range are refused before any Lean code runs, missing facility functions before the
// program loads, and a failure inside the WebAssembly module stops that program with an
// exception instead of ending the process.

import assert from "node:assert/strict";
import { readFile } from "node:fs/promises";
import { test } from "node:test";

import * as L from "vorpa-ts";
import { load, MalformedError, pointType, thunkType, treeType } from "conformance";

import { makeStore, withExports } from "./conformance_host.mjs";

const loadProgram = () => load({ facilities: { store: makeStore() } });

test("the package exports vorpa-ts's error classes, so a host needs no other import", () => {
  assert.equal(MalformedError, L.MalformedError);
});

function refuses(call, message) {
  assert.throws(call, (error) => {
    assert.ok(error instanceof L.MalformedError, `${error.name}: ${error.message}`);
    assert.equal(error.message, message);
    return true;
  });
}

test("a refused value inside an argument names its place in it", async () => {
  const p = await loadProgram();
  const leaf = { kind: "leaf" };
  const point = (x, y, tag) => ({ x, y, tag });
  const rows = [
    [() => p.doubleAll([0n, 1n, 2n, -3n]), "Conformance.doubleAll: argument `xs` at [3]: -3 is out of range for Nat"],
    [() => p.swap([1n, 2n]), "Conformance.swap: argument `p` at [1]: 2n is not a String: expected a string, got a bigint"],
    [() => p.bump({ some: -1n }, 1n), "Conformance.bump: argument `o` at .some: -1 is out of range for Nat"],
    [
      () => p.mirror({ kind: "node", left: leaf, value: 1n, right: { kind: "node", left: leaf, value: -1n, right: leaf } }),
      "Conformance.mirror: argument `t` at .right.value: -1 is out of range for Nat",
    ],
    [
      () => p.rebox(L.list(pointType()), [], { value: [point(1, 2, "a"), point(1, "y", "b")], count: 1n }),
      'Conformance.rebox: argument `b` at .value[1].y: "y" is not a Float: expected a number, got a string',
    ],
  ];
  for (const [call, message] of rows) refuses(call, message);
});

test("values of the wrong type or out of range are refused, naming the function and the argument", async () => {
  const p = await loadProgram();
  const rows = [
    [() => p.addNat(1, 2n), "Conformance.addNat: argument `a`: 1 is not a Nat: expected a bigint, got a number"],
    [() => p.addNat(1n, -2n), "Conformance.addNat: argument `b`: -2 is out of range for Nat"],
    [() => p.subInt(1n, "2"), 'Conformance.subInt: argument `b`: "2" is not an Int: expected a bigint, got a string'],
    [() => p.addUint8(256, 1), "Conformance.addUInt8: argument `a`: 256 is out of range for UInt8"],
    [() => p.addUint32(1.5, 1), "Conformance.addUInt32: argument `a`: 1.5 is out of range for UInt32"],
    [() => p.addInt8(-129, 1), "Conformance.addInt8: argument `a`: -129 is out of range for Int8"],
    [() => p.addUint64(2n ** 64n, 0n), "Conformance.addUInt64: argument `a`: 18446744073709551616 is out of range for UInt64"],
    [() => p.addInt64(-(2n ** 63n) - 1n, 0n), "Conformance.addInt64: argument `a`: -9223372036854775809 is out of range for Int64"],
    [() => p.negate(1), "Conformance.negate: argument `b`: 1 is not a Bool: expected a boolean, got a number"],
    [() => p.mulFloat(1n, 2), "Conformance.mulFloat: argument `a`: 1n is not a Float: expected a number, got a bigint"],
    [() => p.firstChar(42), "Conformance.firstChar: argument `s`: 42 is not a String: expected a string, got a number"],
    [() => p.charCode("ab"), 'Conformance.charCode: argument `c`: "ab" is not a Char: expected a string of one character, got a string'],
    [() => p.greet("a\ud800"), 'Conformance.greet: argument `name`: "a\\ud800" is not a String: it holds a lone surrogate'],
    [() => p.pushByte([1, 2], 3), "Conformance.pushByte: argument `bytes`: an array is not a ByteArray: expected a Uint8Array, got an array"],
    [() => p.pushFloat([1, "2"], 3), 'Conformance.pushFloat: argument `floats` at [1]: "2" is not a Float: expected a number, got a string'],
    [() => p.bump(5n, 1n), "Conformance.bump: argument `o`: 5n is not an Option: expected null or { some }, got a bigint"],
    [() => p.swap([1n]), "Conformance.swap: argument `p`: an array is not a Prod: expected an array of two, got an array"],
    [() => p.doubleAll("12"), 'Conformance.doubleAll: argument `xs`: "12" is not a List: expected an array, got a string'],
    [() => p.translate(null, 1), "Conformance.translate: argument `p`: not a Conformance.Point"],
    [() => p.translate({ x: 1, y: 2 }, 1), "Conformance.translate: argument `p` at .tag: undefined is not a String: expected a string, got undefined"],
    [() => p.mirror({ kind: "branch" }), "Conformance.mirror: argument `t`: branch is not a constructor of Conformance.Tree"],
    [() => p.counterValue({}), "Conformance.counterValue: argument `c`: not a Conformance.Counter"],
    [() => p.applyTwice(5, 1n), "Conformance.applyTwice: argument `f`: 5 is not a function: expected a function, got a number"],
    [() => p.rebox({}, 1n, { value: 1n, count: 1n }), "a type argument is not an L.Type: pass the descriptor of a type, such as L.NAT"],
  ];
  for (const [call, message] of rows) refuses(call, message);
  // Refused before Lean ran: the store was not touched.
  refuses(() => p.remember("k", 1), "Conformance.remember: argument `value`: 1 is not a Nat: expected a bigint, got a number");
  assert.throws(() => p.recall("k"), L.LeanIOError);
});

test("units beyond what one input holds are refused, naming the function and the argument", async () => {
  // Units take no bytes on the wire but cost Lean an object each: one input holds at most 2^20
  // of them, in all its lists and arrays together. A sparse array of 2^32 - 1 costs nothing.
  const p = await loadProgram();
  const units = (n) => new Array(n).fill(null);
  const pairs = (n) => new Array(n).fill([null, null]);
  const beyond = " elements that take no bytes exceeds the 1048576 such elements that one input may hold";
  // A List Unit that writes a count of 2^32 - 1 without counting it: only the runtime refuses it.
  const claimed = new L.Type(L.list(L.UNIT).expr, (w) => w.u32(2 ** 32 - 1), () => null);
  const rows = [
    [() => p.firstUnit(units(2 ** 20 + 1)), "Conformance.firstUnit: argument `xs`: a count of 1048577" + beyond],
    [() => p.pushUnit(new Array(2 ** 32 - 1)), "Conformance.pushUnit: argument `xs`: a count of 4294967295" + beyond],
    [
      () => p.rebox(L.list(L.pair(L.UNIT, L.UNIT)), pairs(2 ** 19), { value: pairs(2 ** 19 + 1), count: 1n }),
      "Conformance.rebox: argument `b` at .value: a count of 524289" + beyond,
    ],
    [() => p.rebox(claimed, null, { value: null, count: 1n }), "Conformance.rebox: a count of 4294967295" + beyond],
  ];
  for (const [call, message] of rows) refuses(call, message);
  assert.deepEqual(p.firstUnit(units(2 ** 20)), { some: null });
  assert.deepEqual(p.doubleAll([1n, 2n]), [2n, 4n]);
});

test("a released or foreign handle is refused", async () => {
  const p = await loadProgram();
  const other = await loadProgram();
  const counter = p.counterNew(1n);
  refuses(() => other.counterValue(counter),
    "Conformance.counterValue: argument `c`: the value belongs to another program: each runs in a WebAssembly instance of its own");
  counter.release();
  refuses(() => p.counterValue(counter), "Conformance.counterValue: argument `c`: the value was released: its handle is dead");
});

test("missing facility functions are refused before the program loads", async () => {
  const rows = [
    [undefined, "get"],
    [{ store: { get: () => null } }, "put"],
    [{ store: { put: () => {} } }, "get"],
    [{ store: { get: 1, put: () => {} } }, "get"],
  ];
  for (const [facilities, operation] of rows) {
    await assert.rejects(load(facilities === undefined ? undefined : { facilities }), (error) => {
      assert.ok(error instanceof L.MissingFacilityError);
      assert.equal(error.facility, "conformance.store");
      assert.equal(error.operation, operation);
      return true;
    });
  }
});

test("a Uint8Array's own size is sent, whatever its length getter says: no byte of an earlier call", async () => {
  const p = await loadProgram();
  class Overstating extends Uint8Array {
    get length() {
      return 64;
    }
  }
  assert.equal(p.echo("an earlier call's secret argument"), "an earlier call's secret argument");
  assert.deepEqual(p.pushByte(new Overstating([1, 2]), 3), Uint8Array.of(1, 2, 3));
  assert.deepEqual(p.pushByte(Object.defineProperty(Uint8Array.of(4), "length", { value: 64 }), 5), Uint8Array.of(4, 5));
});

test("main is given as many arguments as were placed, whatever a proxy says of their count", async () => {
  // A module whose `main` tells the strings its argv points at.
  let given = null;
  const module = await readFile(new URL("./program.wasm", import.meta.resolve("conformance")));
  const program = await withExports((exports) => ({
    ...exports,
    told_main: (argc, argv) => {
      const view = new DataView(exports.memory.buffer);
      const bytes = new Uint8Array(exports.memory.buffer);
      given = Array.from({ length: argc }, (_, i) => {
        const at = view.getUint32(argv + 4 * i, true);
        return new TextDecoder().decode(bytes.subarray(at, bytes.indexOf(0, at)));
      });
      return 0;
    },
  }), () => L.Program.load(module));
  let reads = 0;
  // Its length is 1 while it is iterated, then 5.
  const growing = new Proxy(["a"], { get: (target, key) => (key === "length" ? (++reads <= 2 ? 1 : 5) : target[key]) });
  assert.equal(program.runMain("told_main", growing), 0);
  assert.deepEqual(given, ["a"]);
  assert.equal(program.runMain("told_main", ["x", "yz"]), 0);
  assert.deepEqual(given, ["x", "yz"]);
});

test("an answer of the host that its Lean type cannot hold names the facility and the operation", async () => {
  const wrong = await load({ facilities: { store: { get: () => ({ some: "x" }), put: () => {} } } });
  assert.throws(() => wrong.recall("k"), {
    name: "LeanIOError",
    message: 'the facility conformance.store\'s operation get: the answer at .some: "x" is not a Nat: expected a bigint, got a string',
  });
  assert.equal(wrong.addNat(1n, 2n), 3n);
  const p = await loadProgram();
  const handler = { double: () => "x", shout: (t) => t };
  await assert.rejects(p.askTwice(handler, 1n, "y"), new L.MalformedError(
    'Conformance.askTwice: the async facility conformance.ask\'s operation double: the answer: "x" is not a Nat: expected a bigint, got a string'));
  await assert.rejects(p.askTwice({ double: (n) => n, shout: () => 5n }, 1n, "y"), new L.MalformedError(
    "Conformance.askTwice: the async facility conformance.ask's operation shout: the answer: 5n is not a String: expected a string, got a bigint"));
  assert.equal(p.outstanding(), 0);
  assert.deepEqual(await p.askTwice({ double: (n) => 2n * n, shout: (t) => t }, 1n, "y"), ["y", 3n]);
});

test("an EIO failure carries its error value and says it", async () => {
  const p = await loadProgram();
  assert.throws(() => p.predecessor(0n), (error) => {
    assert.ok(error instanceof L.LeanEIOError, String(error));
    assert.equal(error.error, "zero has no predecessor");
    assert.equal(error.message, 'the Lean function failed with a value of its error type: "zero has no predecessor"');
    return true;
  });
});

test("a refused bigint is quoted cut, as strings are", async () => {
  const p = await loadProgram();
  refuses(() => p.addNat(-(2n ** 1_000_000n), 1n),
    `Conformance.addNat: argument \`a\`: -0x1${"0".repeat(39)}… (1000001 bits) is out of range for Nat`);
  refuses(() => p.greet(-(10n ** 60n)),
    `Conformance.greet: argument \`name\`: -1${"0".repeat(39)}… (61 digits)n is not a String: expected a string, got a bigint`);
});

test("facility methods fail as Lean's IO errors", async () => {
  const full = await load({
    facilities: {
      store: {
        get: () => null,
        put: () => {
          throw new TypeError("full");
        },
      },
    },
  });
  assert.throws(() => full.remember("k", 1n), { name: "LeanIOError", message: "full" });
  const late = await load({ facilities: { store: { get: () => Promise.resolve(null), put: () => {} } } });
  assert.throws(() => late.recall("k"), {
    name: "LeanIOError",
    message: "the facility conformance.store's operation get answered with a promise: it must answer at once",
  });
  // A function passed to Lean is no facility method; one that is not IO ends the program.
  assert.throws(() => late.applyTwice(async (n) => n, 1n), (error) => {
    assert.ok(error instanceof L.ProgramStoppedError, String(error));
    assert.match(error.message, /a JavaScript function passed to Lean answered with a promise: it must answer at once/);
    return true;
  });
});

test("an async program whose handler fails or is aborted is given up", async () => {
  const p = await loadProgram();
  const failing = { double: () => Promise.reject(new Error("no")), shout: (t) => t };
  await assert.rejects(p.askTwice(failing, 1n, "x"), { message: "no" });
  const controller = new AbortController();
  const slow = { double: () => new Promise(() => {}), shout: (t) => t };
  const pending = p.askTwice(slow, 1n, "x", { signal: controller.signal });
  controller.abort(new Error("enough"));
  await assert.rejects(pending, { message: "enough" });
  assert.equal(p.outstanding(), 0);
  const answered = await p.askTwice({ double: (n) => n * 2n, shout: (t) => `${t}!` }, 2n, "y");
  assert.deepEqual(answered, ["y!", 5n]);
});

test("a panic inside the module stops that program, not the process", async () => {
  const p = await loadProgram();
  assert.throws(
    () => p.applyTwice(() => {
      throw new Error("boom");
    }, 1n),
    (error) => {
      assert.ok(error instanceof L.ProgramStoppedError, String(error));
      assert.match(error.message, /INTERNAL PANIC: a host function passed to Lean failed: .*boom/);
      return true;
    },
  );
  assert.throws(() => p.addNat(1n, 2n), L.ProgramStoppedError);
  const fresh = await loadProgram();
  assert.equal(fresh.addNat(1n, 2n), 3n);
});

test("a module that is not WebAssembly is refused", async () => {
  await assert.rejects(load({ facilities: { store: makeStore() }, module: new Uint8Array([0, 1, 2]) }),
    WebAssembly.CompileError);
});

test("a getter that calls the program makes a call of its own", async () => {
  const p = await loadProgram();
  let inner = null;
  const point = {
    get x() {
      inner = p.greet("inner");
      return 2.5;
    },
    y: -2,
    tag: "p✓",
  };
  assert.deepEqual(p.translate(point, 0.25), { x: 2.75, y: -2, tag: "p✓" });
  assert.equal(inner, "héllo, inner");
  const names = [{ toString: () => "x" }].map(() => "ada");
  const boxed = { get value() { return p.appendName(names, "grace").join("+"); }, count: 1n };
  assert.deepEqual(p.rebox(L.STRING, "new", boxed), { value: "new", count: 2n });
  assert.equal(p.addNat(2n, 3n), 5n);
});

// A tree `depth` nodes deep down its left side.
function leftSpine(depth) {
  const leaf = { kind: "leaf" };
  let tree = leaf;
  for (let i = 1; i <= depth; i++) tree = { kind: "node", left: tree, value: 1n, right: leaf };
  return tree;
}

// The depth of such a tree, checked node by node (node:assert compares by recursion).
function spineDepth(tree) {
  let depth = 0;
  for (; tree.kind === "node"; tree = tree.left, depth++) {
    assert.ok(tree.value === 1n && tree.right.kind === "leaf" && Object.keys(tree.right).length === 1);
  }
  assert.deepEqual(tree, { kind: "leaf" });
  return depth;
}

test("values a million levels deep cross both ways; deeper and cyclic ones are refused", async () => {
  const p = await loadProgram();
  const box = { value: { kind: "leaf" }, count: 0n };
  // rebox passes the tree through without recursing on it, as Lean's mirror would on the
  // module's own stack.
  const back = p.rebox(treeType(), leftSpine(1_000_000), box);
  assert.equal(back.count, 1n);
  assert.equal(spineDepth(back.value), 1_000_000);
  // The leaf at the bottom is a level too.
  const tooDeep = "Conformance.rebox: argument `x`: the value is nested deeper than 1048576 levels, or it is cyclic";
  refuses(() => p.rebox(treeType(), leftSpine(2 ** 20), box), tooDeep);
  const cyclic = { kind: "node", value: 1n, right: { kind: "leaf" } };
  cyclic.left = cyclic;
  refuses(() => p.mirror(cyclic), "Conformance.mirror: argument `t`: the value is nested deeper than 1048576 levels, or it is cyclic");
  refuses(() => p.rebox(treeType(), { kind: "leaf" }, { value: cyclic, count: 0n }),
    "Conformance.rebox: argument `b`: the value is nested deeper than 1048576 levels, or it is cyclic");
  // A result one level deeper than the limit, lowered through the package's own module (not
  // its interface): the tree is at the limit, the Box around it one more.
  const { setDepthLimit } = await import(new URL("./lib/nesting.js", import.meta.resolve("vorpa-ts")));
  const limit = setDepthLimit(1000);
  try {
    refuses(() => p.rebox(treeType(), leftSpine(999), box), "the result: the value is nested deeper than 1000 levels");
  } finally {
    setDepthLimit(limit);
  }
  assert.equal(p.addNat(2n, 3n), 5n);
  const leaf = { kind: "leaf" };
  assert.deepEqual(p.mirror({ kind: "node", left: leaf, value: 1n, right: leftSpine(1) }),
    { kind: "node", left: leftSpine(1), value: 1n, right: leaf });
});

test("Lean code that recurses deeper than the engine's stack stops the program, saying so", async () => {
  const p = await loadProgram();
  assert.equal(p.discardElems(new Array(1000).fill(0n)).length, 1000);
  assert.throws(() => p.discardElems(new Array(1_000_000).fill(0n)), (error) => {
    assert.ok(error instanceof L.ProgramStoppedError, String(error));
    assert.match(error.message, /^the program ran out of stack: its Lean code recursed deeper than the JavaScript engine's stack allows/);
    return true;
  });
  const fresh = await loadProgram();
  assert.equal(fresh.addNat(1n, 2n), 3n);
});

test("a handle of another Lean type is refused, naming both", async () => {
  const p = await loadProgram();
  const closure = p.adder(1n);
  const counter = p.counterNew(3n);
  const writer = () => new L.Writer(null, false);
  assert.throws(() => L.func([L.STRING], L.NAT).encode(writer(), closure),
    new L.MalformedError("a Lean function of type (Nat → Nat) is not a (String → Nat)"));
  assert.throws(() => L.OPAQUE.encode(writer(), counter),
    new L.MalformedError("an L.Opaque holding a Counter is not a value of this opaque type"));
  refuses(() => p.counterValue(closure), "Conformance.counterValue: argument `c`: not a Conformance.Counter");
  // Another package's opaque type (Thunk) has a class of its own too.
  const thunk = p.delay(41n);
  refuses(() => p.force(counter), "Conformance.force: argument `t`: not a Thunk");
  refuses(() => p.counterValue(thunk), "Conformance.counterValue: argument `c`: not a Conformance.Counter");
  assert.equal(p.force(thunk), 41n);
  // The program works on, and so do the handles.
  assert.equal(p.applyTwice(closure, 1n), 3n);
  assert.equal(p.counterValue(counter), 3n);
});

test("a handle of another Lean type of one wire type is refused, naming both", async () => {
  // Thunk Nat and Thunk String are one declaration on the wire: their handles hold the Lean
  // type they were returned as.
  const p = await loadProgram();
  const natThunk = p.delay(41n);
  const textThunk = p.delayText("later");
  assert.deepEqual([natThunk.leanType, textThunk.leanType], ["Thunk Nat", "Thunk String"]);
  refuses(() => p.force(textThunk), "Conformance.force: argument `t`: a handle of type Thunk String is not a value of type Thunk Nat");
  refuses(() => p.forceText(natThunk), "Conformance.forceText: argument `t`: a handle of type Thunk Nat is not a value of type Thunk String");
  // The program works on, and so do the handles.
  assert.equal(p.force(natThunk), 41n);
  assert.equal(p.forceText(textThunk), "later");
});

test("a handle read through a polymorphic function keeps its Lean type, or is refused", async () => {
  // A handle that a polymorphic function returns holds the Lean type of the descriptor it was
  // read with: without one it is not known, and no parameter of one Lean type takes it.
  const p = await loadProgram();
  const textThunk = p.delayText("text");
  const typed = p.rebox(thunkType("Thunk String"), textThunk, { value: textThunk, count: 0n });
  refuses(() => p.force(typed.value), "Conformance.force: argument `t`: a handle of type Thunk String is not a value of type Thunk Nat");
  assert.equal(p.forceText(typed.value), "text");
  const untyped = p.rebox(thunkType(), textThunk, { value: textThunk, count: 0n });
  assert.equal(untyped.value.leanType, undefined);
  refuses(() => p.force(untyped.value), "Conformance.force: argument `t`: a handle of a Lean type that is not known is not a value of type Thunk Nat");
  refuses(() => p.forceText(untyped.value), "Conformance.forceText: argument `t`: a handle of a Lean type that is not known is not a value of type Thunk String");
  refuses(
    () => p.rebox(thunkType("Thunk Nat"), p.delay(1n), { value: textThunk, count: 0n }),
    "Conformance.rebox: argument `b` at .value: a handle of type Thunk String is not a value of type Thunk Nat",
  );
  assert.equal(p.forceText(textThunk), "text");
});
