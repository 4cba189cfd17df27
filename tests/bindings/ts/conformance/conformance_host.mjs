// The JavaScript host of the conformance program: the values of the table
// (tests/conformance/README.md) as values of the generated package `conformance`, the table's
// rows replayed, and what the host provides (the store facility, the async handler, the host
// function `increment`). The package's names come from its index.d.ts, whose doc comments
// carry each declaration's Lean name.

import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

import * as L from "vorpa-ts";
import { load } from "conformance";

const here = dirname(fileURLToPath(import.meta.url));

/** A row, a kind or an export this host does not know: the table is ahead of it. */
export class Unknown extends Error {}

export const table = JSON.parse(readFileSync(process.env.VORPA_CONFORMANCE_TABLE, "utf8"));

// What index.d.ts declares: methods by Lean name, and the fields and tags of each type.
function readDeclarations() {
  const path = join(dirname(createRequire(join(here, "x.js")).resolve("conformance")), "index.d.ts");
  const lines = readFileSync(path, "utf8").split("\n");
  const methods = new Map();
  const types = new Map();
  for (let i = 0; i < lines.length; i++) {
    const lean = /^\s*\/\*\* Lean's (\S+?)\.? (:|\*\/)/.exec(lines[i]);
    if (lean === null) continue;
    const next = lines[i + 1];
    const method = /^ {2}(\w+)[<(]/.exec(next);
    if (method !== null) {
      methods.set(lean[1], method[1]);
      continue;
    }
    if (/^export interface /.test(next)) {
      const fields = [];
      for (let j = i + 2; lines[j] !== "}"; j++) fields.push(/readonly (\w+):/.exec(lines[j])[1]);
      types.set(lean[1], { constructors: [{ tag: null, fields }] });
    } else if (/^export type /.test(next)) {
      const constructors = [];
      for (let j = i + 2; lines[j].startsWith("  | "); j++) {
        const members = [...lines[j].matchAll(/readonly (\w+): ("[^"]*")?/g)];
        constructors.push({ tag: JSON.parse(members[0][2]), fields: members.slice(1).map((m) => m[1]) });
      }
      types.set(lean[1], { constructors });
    }
  }
  return { methods, types };
}

const declarations = readDeclarations();

// The constructor's type, and its place there: the tag is the constructor's own name.
function constructorOf(name) {
  const dot = name.lastIndexOf(".");
  const type = declarations.types.get(name.slice(0, dot));
  if (type === undefined) throw new Unknown(`no type for the constructor ${name}`);
  const short = name.slice(dot + 1);
  const constructor = type.constructors.length === 1
    ? type.constructors[0]
    : type.constructors.find((c) => c.tag === short);
  if (constructor === undefined) throw new Unknown(`no constructor ${name}`);
  return constructor;
}

const INTEGERS = new Set(["nat", "int", "uint64", "usize", "int64", "isize"]);
const NUMBERS = new Set(["uint8", "uint16", "uint32", "int8", "int16", "int32"]);

/** A float text; "NaN:" and the hex digits of a NaN's bits give that NaN, bit for bit. */
function floatOfText(text, single = false) {
  if (text.startsWith("NaN:")) {
    const digits = text.slice("NaN:".length);
    if (!new RegExp(`^[0-9a-f]{${single ? 8 : 16}}$`).test(digits)) {
      throw new Error(`bad float ${text}`);
    }
    const view = new DataView(new ArrayBuffer(8));
    view.setBigUint64(0, BigInt(`0x${digits}`) << (single ? 32n : 0n));
    const x = single ? view.getFloat32(0) : view.getFloat64(0);
    if (!Number.isNaN(x)) throw new Error(`${text} is no NaN`);
    return x;
  }
  return { NaN: NaN, Infinity: Infinity, "-Infinity": -Infinity }[text] ?? Number(text);
}

function float32(x) {
  return Math.fround(x);
}

function bytesOf(hex) {
  return Uint8Array.from(hex.match(/../g) ?? [], (b) => parseInt(b, 16));
}

/** The JavaScript value of a table value given as an argument. */
export function value(v, bound, hostFunctions) {
  const inner = (x) => value(x, bound, hostFunctions);
  if ("ctor" in v) {
    const constructor = constructorOf(v.ctor);
    const object = constructor.tag === null ? {} : { kind: constructor.tag };
    constructor.fields.forEach((field, i) => (object[field] = inner(v.fields[i])));
    return object;
  }
  const [[kind, payload]] = Object.entries(v);
  if (INTEGERS.has(kind)) return BigInt(payload);
  if (NUMBERS.has(kind)) return Number(payload);
  switch (kind) {
    case "bool": return payload;
    case "float": return floatOfText(payload);
    case "float32": return float32(floatOfText(payload, true));
    case "char": return String.fromCodePoint(payload);
    case "string": return payload;
    case "unit": return null;
    case "byte_array": return bytesOf(payload);
    case "float_array": return payload.map((x) => floatOfText(x));
    case "option": return payload === null ? null : { some: inner(payload) };
    case "list":
    case "array": return payload.map(inner);
    case "pair": return [inner(payload[0]), inner(payload[1])];
    case "ok": return { ok: inner(payload) };
    case "err": return { error: inner(payload) };
    case "ref": return bound.get(payload);
    case "host_function": return hostFunctions[payload];
    default: throw new Unknown(`the value kind ${kind}`);
  }
}

/** Whether a float is the text's: by its bits, but a plain "NaN" matches any NaN. */
function sameFloat(text, actual, single) {
  if (typeof actual !== "number") return false;
  if (text === "NaN") return Number.isNaN(actual);
  const bits = (x) => {
    const view = new DataView(new ArrayBuffer(8));
    if (single) view.setFloat32(0, x, true);
    else view.setFloat64(0, x, true);
    return view.getBigUint64(0, true);
  };
  return bits(floatOfText(text, single)) === bits(actual);
}

/** Whether a result is the table's value: floats by their bits (a plain NaN matches any NaN), opaque
 *  and function values by their kind only. */
export function matches(v, actual) {
  if ("ctor" in v) {
    const constructor = constructorOf(v.ctor);
    if (typeof actual !== "object" || actual === null) return false;
    if (constructor.tag !== null && actual.kind !== constructor.tag) return false;
    return constructor.fields.every((field, i) => matches(v.fields[i], actual[field]));
  }
  const [[kind, payload]] = Object.entries(v);
  if (INTEGERS.has(kind)) return actual === BigInt(payload);
  if (NUMBERS.has(kind)) return actual === Number(payload);
  const each = (expected, list) =>
    Array.isArray(list) && list.length === expected.length && expected.every((e, i) => matches(e, list[i]));
  switch (kind) {
    case "bool":
    case "string": return actual === payload;
    case "float": return sameFloat(payload, actual, false);
    case "float32": return sameFloat(payload, actual, true);
    case "char": return actual === String.fromCodePoint(payload);
    case "unit": return actual === null;
    case "byte_array": {
      const expected = bytesOf(payload);
      return actual instanceof Uint8Array && actual.length === expected.length &&
        expected.every((b, i) => actual[i] === b);
    }
    case "float_array":
      return Array.isArray(actual) && actual.length === payload.length &&
        payload.every((x, i) => sameFloat(x, actual[i], false));
    case "option": return payload === null ? actual === null : actual !== null && matches(payload, actual.some);
    case "list":
    case "array": return each(payload, actual);
    case "pair": return each(payload, actual);
    case "ok": return actual !== null && "ok" in actual && matches(payload, actual.ok);
    case "err": return actual !== null && "error" in actual && matches(payload, actual.error);
    case "opaque": return actual instanceof L.Opaque;
    case "function": return typeof actual === "function";
    default: throw new Unknown(`the value kind ${kind}`);
  }
}

/** The store facility: a map from String to Nat. */
/** What `loading()` gives while every WebAssembly instance made meanwhile shows the exports
 *  that `change(exports)` makes of its own: a module that refuses what a real one may, or that
 *  tells what it was given. */
export async function withExports(change, loading) {
  const instantiate = WebAssembly.instantiate;
  WebAssembly.instantiate = async (module, imports) => {
    const instance = await instantiate(module, imports);
    return { exports: change(instance.exports) };
  };
  try {
    return await loading();
  } finally {
    WebAssembly.instantiate = instantiate;
  }
}

export function makeStore() {
  const stored = new Map();
  return {
    get: (key) => (stored.has(key) ? { some: stored.get(key) } : null),
    put: (key, n) => {
      if (key === "") throw new Error("the store refuses an empty key");
      stored.set(key, n);
    },
  };
}

/** The async facility's handler; it records each operation as a table value would name it. */
export function makeHandler(asked) {
  return {
    double: (n) => {
      asked.push({ ctor: "Conformance.Ask.Op.double", value: { kind: "double", n } });
      return 2n * n;
    },
    shout: async (text) => {
      asked.push({ ctor: "Conformance.Ask.Op.shout", value: { kind: "shout", text } });
      return text + "!";
    },
  };
}

export const hostFunctions = { increment: (n) => n + 1n };

const TYPE_ARGS = { Nat: L.NAT, String: L.STRING };

export async function loadProgram() {
  return load({ facilities: { store: makeStore() } });
}

/** Replays one row against the program; throws an assertion error naming what differed. */
export async function replay(program, row, bound) {
  const args = row.args.map((a) => value(a, bound, hostFunctions));
  const asked = [];
  let call;
  if ("apply" in row) {
    const fn = bound.get(row.apply);
    call = () => fn(...args);
  } else {
    const method = declarations.methods.get(row.call);
    if (method === undefined) throw new Unknown(`no method for ${row.call}`);
    const typeArgs = (row.type_args ?? []).map((t) => {
      if (!(t in TYPE_ARGS)) throw new Unknown(`the type argument ${t}`);
      return TYPE_ARGS[t];
    });
    call = "asks" in row
      ? () => program[method](makeHandler(asked), ...typeArgs, ...args)
      : () => program[method](...typeArgs, ...args);
  }
  let result;
  try {
    result = await call();
  } catch (error) {
    if ("io_error" in row && error instanceof L.LeanIOError) {
      if (error.message !== row.io_error) throw new Error(`IO error "${error.message}", not "${row.io_error}"`);
      return;
    }
    if ("error" in row && error instanceof L.LeanEIOError) {
      if (!matches(row.error, error.error)) throw new Error(`EIO error ${String(error.error)}`);
      return;
    }
    if ("refused" in row && (error instanceof L.MalformedError || error instanceof TypeError)) {
      if (!error.message.includes(row.refused)) throw new Error(`refused with "${error.message}"`);
      return;
    }
    throw error;
  }
  if ("refused" in row) throw new Error(`returned ${describe(result)} where the table expects a refusal`);
  if (!("result" in row)) throw new Error(`returned ${String(result)} where the table expects a failure`);
  if (!matches(row.result, result)) throw new Error(`result ${describe(result)}`);
  if ("asks" in row) {
    const expected = row.asks;
    if (asked.length !== expected.length ||
        !expected.every((e, i) => asked[i].ctor === e.ctor && matches(e, asked[i].value))) {
      throw new Error(`asked ${describe(asked)}`);
    }
  }
  if ("bind" in row) bound.set(row.bind, result);
}

function describe(v) {
  return JSON.stringify(v, (k, x) => (typeof x === "bigint" ? `${x}n` : x));
}
