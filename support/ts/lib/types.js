// Descriptors: one object per Lean type that crosses the boundary, which knows the type's
// expression in the wire format and writes and reads its values. The built-in types are
// here; a generated index.js describes its program's types with `Type` and `inductiveExpr`,
// or, where their values can nest without bound, with `inductive`, as data that the loop of
// nesting.js walks.
//
// Values in JavaScript: Nat, Int, UInt64, USize, Int64 and ISize are bigints; the narrower
// fixed widths, Float and Float32 are numbers; Bool a boolean; Char a string of one code
// point; String a string; Unit null; ByteArray a Uint8Array; FloatArray an array of numbers;
// Option null or { some: value }; Except { ok: value } or { error: value }; Prod a pair
// [a, b]; List and Array arrays; functions functions; opaque values Opaque objects.

import { MalformedError, at } from "./errors.js";
import { LeanFunction, Opaque, leanFunctionHandle, leanFunctionType } from "./handles.js";
import * as fixed from "./fixed_values.js";
import { readNested, writeNested } from "./nesting.js";
import { bigintText, kindOf, preview } from "./quote.js";
import { value } from "./results.js";
import { byteLength, isDetached } from "./wire.js";

// The tags of the type expressions.
const OPTION = 20;
const LIST = 21;
const ARRAY = 22;
const PROD = 23;
const EXCEPT = 24;
const FUNCTION = 25;
const INDUCTIVE = 27;

/** Describes a Lean type: `expr` is its type expression; `encode` writes a value of it,
 *  `decode` reads one; `canBeNull` says whether null is one of its values. */
export class Type {
  constructor(expr, encode, decode, canBeNull = false) {
    this.expr = expr;
    this.encode = encode;
    this.decode = decode;
    this.canBeNull = canBeNull;
    /** How the type's values lie in memory where they have one size (fixed_values.js). */
    this.fixed = null;
    /** Whether its values take no bytes on the wire (Unit, a pair of such): a count of them
     *  cannot be weighed against the bytes left. */
    this.emptyForm = false;
    /** The steps of a composite type, which nesting.js drives; null for the others. */
    this.enter = null;
    this.open = null;
    /** Whether it is one of the program's types, whose levels a value's depth counts. */
    this.declared = false;
  }
}

// A type whose values hold parts: written and read by the loop of nesting.js.
function composite(expr, enter, open) {
  const type = new Type(expr, (w, v) => writeNested(w, type, v), (r) => readNested(r, type));
  type.enter = enter;
  type.open = open;
  return type;
}

function u32Bytes(n) {
  const bytes = new Uint8Array(4);
  new DataView(bytes.buffer).setUint32(0, n, true);
  return bytes;
}

// The type expression of parts; a part that is none is a descriptor that is no L.Type.
function concat(parts) {
  let size = 0;
  for (const part of parts) {
    if (!(part instanceof Uint8Array)) {
      throw new MalformedError("a type argument is not an L.Type: pass the descriptor of a type, such as L.NAT");
    }
    size += part.length;
  }
  const out = new Uint8Array(size);
  let at = 0;
  for (const part of parts) {
    out.set(part, at);
    at += part.length;
  }
  return out;
}

/** The type expression of declaration `index` of the program's type table applied to the
 *  type expressions `args`. */
export function inductiveExpr(index, ...args) {
  return concat([Uint8Array.of(INDUCTIVE), u32Bytes(index), u32Bytes(args.length), ...args]);
}

/** "a" or "an" before a type's name, as it is said ("an Int", "a UInt8"). */
function article(name) {
  return /^[AEIOaeio]/.test(name) ? "an" : "a";
}

/** The error for a JavaScript value that cannot stand for the Lean type. */
export function notA(v, lean, expected) {
  return new MalformedError(
    `${preview(v)} is not ${article(lean)} ${lean}: expected ${expected}, got ${kindOf(v)}`,
  );
}

function outOfRange(v, lean) {
  return new MalformedError(`${typeof v === "bigint" ? bigintText(v) : v} is out of range for ${lean}`);
}

function leaf(tag, lean, encode, decode) {
  const type = new Type(Uint8Array.of(tag), encode, decode);
  type.lean = lean;
  return type;
}

// A magnitude crosses as its hex digits, which the engine makes and reads in linear time:
// bigint shifts a byte at a time copy the whole number each time.
function bigUnsigned(w, v, lean) {
  if (typeof v !== "bigint") throw notA(v, lean, "a bigint");
  if (v < 0n) throw outOfRange(v, lean);
  if (v === 0n) {
    w.length(0);
    return;
  }
  const hex = v.toString(16);
  const n = (hex.length + 1) >> 1;
  w.length(n);
  w.reserve(n);
  const bytes = w.bytes;
  let at = w.size;
  // Little-endian: the last two digits are the first byte.
  for (let i = hex.length - 1; i >= 0; i -= 2) {
    const high = i > 0 ? nibble(hex.charCodeAt(i - 1)) : 0;
    bytes[at++] = (high << 4) | nibble(hex.charCodeAt(i));
  }
  w.size = at;
}

// The value of a lower-case hex digit's character code.
function nibble(code) {
  return code <= 57 ? code - 48 : code - 87;
}

const HEX_BYTES = Array.from({ length: 256 }, (_, b) => b.toString(16).padStart(2, "0"));
// Magnitudes of this many bytes or fewer are exact as numbers.
const NUMBER_BYTES = 6;

function readMagnitude(r) {
  const n = r.length(1);
  const bytes = r.take(n);
  if (n === 0) return 0n;
  if (bytes[n - 1] === 0) {
    throw new MalformedError("a number's magnitude has a leading zero byte");
  }
  if (n <= NUMBER_BYTES) {
    let value = 0;
    for (let i = n - 1; i >= 0; i--) value = value * 256 + bytes[i];
    return BigInt(value);
  }
  const digits = new Array(n);
  for (let i = 0; i < n; i++) digits[i] = HEX_BYTES[bytes[n - 1 - i]];
  return BigInt("0x" + digits.join(""));
}

export const NAT = leaf(0, "Nat", (w, v) => bigUnsigned(w, v, "Nat"), readMagnitude);

export const INT = leaf(
  1,
  "Int",
  (w, v) => {
    if (typeof v !== "bigint") throw notA(v, "Int", "a bigint");
    w.u8(v < 0n ? 1 : 0);
    bigUnsigned(w, v < 0n ? -v : v, "Int");
  },
  (r) => {
    const sign = r.u8();
    const magnitude = readMagnitude(r);
    if (sign === 0) return magnitude;
    if (sign !== 1) throw new MalformedError(`invalid Int sign ${sign}`);
    if (magnitude === 0n) throw new MalformedError("negative zero is not a canonical Int");
    return -magnitude;
  },
);

export const BOOL = leaf(
  2,
  "Bool",
  (w, v) => {
    if (typeof v !== "boolean") throw notA(v, "Bool", "a boolean");
    w.u8(v ? 1 : 0);
  },
  (r) => {
    const b = r.u8();
    if (b > 1) throw new MalformedError(`invalid Bool ${b}`);
    return b === 1;
  },
);
BOOL.fixed = fixed.BOOL;

// A fixed width of at most 32 bits, as a number; `layout` is how it lies in memory.
function small(tag, lean, bits, signed, layout) {
  const low = signed ? -(2 ** (bits - 1)) : 0;
  const high = signed ? 2 ** (bits - 1) - 1 : 2 ** bits - 1;
  const bytes = bits / 8;
  const type = leaf(
    tag,
    lean,
    (w, v) => {
      if (typeof v !== "number") throw notA(v, lean, "a number");
      if (!Number.isInteger(v) || v < low || v > high) throw outOfRange(v, lean);
      if (bytes === 1) w.u8(v & 0xff);
      else if (bytes === 2) w.u16(v & 0xffff);
      else w.u32(v >>> 0);
    },
    (r) => {
      const u = bytes === 1 ? r.u8() : bytes === 2 ? r.u16() : r.u32();
      if (!signed) return u;
      return u >= 2 ** (bits - 1) ? u - 2 ** bits : u;
    },
  );
  type.fixed = layout;
  return type;
}

// A 64-bit width, as a bigint.
function wide(tag, lean, signed) {
  const low = signed ? -(2n ** 63n) : 0n;
  const high = signed ? 2n ** 63n - 1n : 2n ** 64n - 1n;
  const type = leaf(
    tag,
    lean,
    (w, v) => {
      if (typeof v !== "bigint") throw notA(v, lean, "a bigint");
      if (v < low || v > high) throw outOfRange(v, lean);
      w.u64(BigInt.asUintN(64, v));
    },
    (r) => (signed ? r.i64() : r.u64()),
  );
  type.fixed = signed ? fixed.INT64 : fixed.UINT64;
  return type;
}

export const UINT8 = small(3, "UInt8", 8, false, fixed.UINT8);
export const UINT16 = small(4, "UInt16", 16, false, fixed.UINT16);
export const UINT32 = small(5, "UInt32", 32, false, fixed.UINT32);
export const UINT64 = wide(6, "UInt64", false);
export const USIZE = wide(7, "USize", false);
export const INT8 = small(8, "Int8", 8, true, fixed.INT8);
export const INT16 = small(9, "Int16", 16, true, fixed.INT16);
export const INT32 = small(10, "Int32", 32, true, fixed.INT32);
export const INT64 = wide(11, "Int64", true);
export const ISIZE = wide(12, "ISize", true);

export const FLOAT = leaf(
  13,
  "Float",
  (w, v) => {
    if (typeof v !== "number") throw notA(v, "Float", "a number");
    w.f64(v);
  },
  (r) => r.f64(),
);
FLOAT.fixed = fixed.FLOAT;

export const FLOAT32 = leaf(
  14,
  "Float32",
  (w, v) => {
    if (typeof v !== "number") throw notA(v, "Float32", "a number");
    w.f32(v);
  },
  (r) => r.f32(),
);
FLOAT32.fixed = fixed.FLOAT32;

function isScalarValue(code) {
  return code <= 0x10ffff && (code < 0xd800 || code > 0xdfff);
}

function wellFormed(text) {
  return typeof text.isWellFormed === "function"
    ? text.isWellFormed()
    : !/[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/.test(text);
}

export const CHAR = leaf(
  15,
  "Char",
  (w, v) => {
    if (typeof v !== "string") throw notA(v, "Char", "a string of one character");
    const code = v.codePointAt(0);
    if (code === undefined || String.fromCodePoint(code) !== v) {
      throw notA(v, "Char", "a string of one character");
    }
    if (!isScalarValue(code)) {
      throw new MalformedError(`0x${code.toString(16)} is not a Unicode scalar value`);
    }
    w.u32(code);
  },
  (r) => {
    const code = r.u32();
    if (!isScalarValue(code)) {
      throw new MalformedError(`0x${code.toString(16)} is not a Unicode scalar value`);
    }
    return String.fromCodePoint(code);
  },
);

export const STRING = leaf(
  16,
  "String",
  (w, v) => {
    if (typeof v !== "string") throw notA(v, "String", "a string");
    if (!wellFormed(v)) {
      throw new MalformedError(`${preview(v)} is not a String: it holds a lone surrogate`);
    }
    w.utf8(v);
  },
  (r) => r.utf8(),
);

export const UNIT = leaf(
  17,
  "Unit",
  (w, v) => {
    if (v !== null && v !== undefined) throw notA(v, "Unit", "null");
  },
  () => null,
);
UNIT.canBeNull = true;
UNIT.emptyForm = true;

export const BYTE_ARRAY = leaf(
  18,
  "ByteArray",
  (w, v) => {
    if (!(v instanceof Uint8Array)) throw notA(v, "ByteArray", "a Uint8Array");
    // Its own length: a subclass's `length` may say anything.
    const n = byteLength(v);
    if (n === undefined) {
      throw new MalformedError("a proxy of a Uint8Array is not a ByteArray: pass the Uint8Array itself");
    }
    if (isDetached(v)) {
      throw new MalformedError(
        "a Uint8Array whose buffer was detached (transferred) is not a ByteArray: its bytes are gone",
      );
    }
    w.length(n);
    w.raw(v);
  },
  (r) => r.take(r.length(1)).slice(),
);

export const FLOAT_ARRAY = leaf(
  19,
  "FloatArray",
  (w, v) => {
    if (!Array.isArray(v)) throw notA(v, "FloatArray", "an array of numbers");
    // Read once: a proxy's length may change between reads.
    const n = v.length;
    w.length(n);
    for (let i = 0; i < n; i++) {
      const x = v[i];
      if (typeof x !== "number") throw at(notA(x, "Float", "a number"), `[${i}]`);
      w.f64(x);
    }
  },
  (r) => {
    const n = r.length(8);
    const out = new Array(n);
    for (let i = 0; i < n; i++) out[i] = r.f64();
    return out;
  },
);

/** Opaque values of one Lean type (an `IO Nat` action held as a value, a function of more than
 *  15 parameters): handles returned as another Lean type are refused. */
export function opaque(leanType = undefined) {
  return leaf(
    28,
    "opaque value",
    (w, v) => {
      if (!(v instanceof Opaque)) throw notA(v, "opaque value", "an L.Opaque");
      // A handle holds the Lean type it was made for: a value of a declared type would reach
      // Lean code that takes it for something else.
      if (v.constructor !== Opaque) {
        throw new MalformedError(`an L.Opaque holding a ${v.constructor.name} is not a value of this opaque type`);
      }
      v.checkHeld(leanType);
      w.u64(v.handleFor(w));
    },
    (r) => new Opaque(r.program, r.u64(), leanType),
  );
}

export const OPAQUE = opaque();

const SOME = ["some"];
const OK = ["ok"];
const ERROR = ["error"];

export function option(element) {
  const type = composite(
    concat([Uint8Array.of(OPTION), element.expr]),
    (w, v, frame) => {
      if (v === null || v === undefined) {
        w.u8(0);
        frame.parts(null, null, null, null, 0);
        return;
      }
      if (typeof v !== "object" || !("some" in v)) throw notA(v, "Option", "null or { some }");
      w.u8(1);
      frame.parts(v, element, null, SOME, 1);
    },
    (r, frame) => {
      const tag = r.u8();
      if (tag === 0) {
        frame.parts(null, null, null, null, 0);
        return null;
      }
      if (tag !== 1) throw new MalformedError(`invalid Option tag ${tag}`);
      const some = { some: null };
      frame.parts(some, element, null, SOME, 1);
      return some;
    },
  );
  type.canBeNull = true;
  return type;
}

function sequence(tag, lean, element) {
  return composite(
    concat([Uint8Array.of(tag), element.expr]),
    (w, v, frame) => {
      if (!Array.isArray(v)) throw notA(v, lean, "an array");
      // Read once: a proxy's length may change between reads.
      const n = v.length;
      if (element.emptyForm) w.withoutBytes(n);
      w.length(n);
      frame.parts(v, element, null, null, n);
    },
    (r, frame) => {
      const n = r.length(element.emptyForm ? 0 : 1);
      const out = new Array(n);
      frame.parts(out, element, null, null, n);
      return out;
    },
  );
}

export function list(element) {
  return sequence(LIST, "List", element);
}

export function array(element) {
  return sequence(ARRAY, "Array", element);
}

export function pair(first, second) {
  const parts = [first, second];
  const type = composite(
    concat([Uint8Array.of(PROD), first.expr, second.expr]),
    (w, v, frame) => {
      if (!Array.isArray(v) || v.length !== 2) throw notA(v, "Prod", "an array of two");
      frame.parts(v, null, parts, null, 2);
    },
    (r, frame) => {
      const out = [null, null];
      frame.parts(out, null, parts, null, 2);
      return out;
    },
  );
  type.emptyForm = first.emptyForm && second.emptyForm;
  return type;
}

export function except(error, value) {
  return composite(
    concat([Uint8Array.of(EXCEPT), error.expr, value.expr]),
    (w, v, frame) => {
      if (typeof v === "object" && v !== null && "ok" in v) {
        w.u8(1);
        frame.parts(v, value, null, OK, 1);
      } else if (typeof v === "object" && v !== null && "error" in v) {
        w.u8(0);
        frame.parts(v, error, null, ERROR, 1);
      } else {
        throw notA(v, "Except", "{ ok } or { error }");
      }
    },
    (r, frame) => {
      const tag = r.u8();
      if (tag === 1) {
        const ok = { ok: null };
        frame.parts(ok, value, null, OK, 1);
        return ok;
      }
      if (tag === 0) {
        const failed = { error: null };
        frame.parts(failed, error, null, ERROR, 1);
        return failed;
      }
      throw new MalformedError(`invalid Except tag ${tag}`);
    },
  );
}

// The descriptors that descriptor functions made, by the function and then by each type
// argument: a recursive type's parts name the same descriptor, which is made once.
const described = new WeakMap();

function describedBy(describe, args, make) {
  let node = described.get(describe);
  if (node === undefined) described.set(describe, (node = { type: null, next: new WeakMap() }));
  for (const arg of args) {
    // Descriptors of another copy of vorpa-ts are descriptors too.
    if (typeof arg !== "object" || arg === null || !(arg.expr instanceof Uint8Array)) {
      throw new MalformedError("a type argument is not an L.Type: pass the descriptor of a type, such as L.NAT");
    }
    let next = node.next.get(arg);
    if (next === undefined) node.next.set(arg, (next = { type: null, next: new WeakMap() }));
    node = next;
  }
  return (node.type ??= make());
}

/** The descriptor of a type of the program that holds values of its own type or of type
 *  arguments: its values are written and read without recursion, at any depth. `describe` is
 *  the descriptor function that asks for it and `args` are its type arguments; `position` is
 *  the declaration's in the type table, `lean` its Lean name, and `constructors()` lists each
 *  constructor as [tag, [[field, descriptor], ...]], with a null tag where the type has one
 *  constructor (its values then have no `kind`). A `trivial` type writes no constructor index. */
export function inductive(describe, args, { position, lean, trivial = false }, constructors) {
  return describedBy(describe, args, () => {
    // Asked for on first use: a recursive type's constructors name its own descriptor.
    let shape = null;
    const shapeOf = () => {
      if (shape !== null) return shape;
      const list = constructors();
      shape = {
        tags: list.map(([tag]) => tag),
        keys: list.map(([, fields]) => fields.map(([key]) => key)),
        types: list.map(([, fields]) => fields.map(([, type]) => type)),
        byTag: new Map(list.map(([tag], index) => [tag, index])),
        // A value read starts as a copy of its constructor's blank, which has every member
        // in place: filling it in keeps the object's shape.
        blanks: list.map(([tag, fields]) => {
          const members = fields.map(([key]) => [key, null]);
          return Object.fromEntries(tag === null ? members : [["kind", tag], ...members]);
        }),
        indexed: list.length !== 1 || !trivial,
      };
      return shape;
    };
    const type = composite(
      inductiveExpr(position, ...args.map((arg) => arg.expr)),
      (w, v, frame) => {
        if (typeof v !== "object" || v === null) throw new MalformedError(`not a ${lean}`);
        const { tags, keys, types, byTag, indexed } = shapeOf();
        let c = 0;
        if (tags.length !== 1) {
          c = byTag.get(v.kind);
          if (c === undefined) {
            throw new MalformedError(`${String(v.kind)} is not a constructor of ${lean}`);
          }
        }
        if (indexed) w.u32(c);
        frame.parts(v, null, types[c], keys[c], keys[c].length);
      },
      (r, frame) => {
        const { tags, keys, types, indexed, blanks } = shapeOf();
        const c = indexed ? r.u32() : 0;
        if (c >= tags.length) throw new MalformedError(`constructor index ${c} of ${lean}`);
        const out = { ...blanks[c] };
        frame.parts(out, null, types[c], keys[c], keys[c].length);
        return out;
      },
    );
    type.declared = true;
    return type;
  });
}

/** The descriptor of a type that another program's package provides (`type`, its descriptor
 *  there) under the type expression `expr` of this program. */
export function provided(expr, type) {
  if (type instanceof Type && type.enter !== null) {
    const same = composite(expr, type.enter, type.open);
    same.canBeNull = type.canBeNull;
    same.declared = type.declared;
    return same;
  }
  return new Type(expr, (w, v) => type.encode(w, v), (r) => type.decode(r), type.canBeNull);
}

/** A function: a Lean closure comes to JavaScript as a function that calls it; a JavaScript
 *  function goes to Lean as a host function that Lean calls back. */
export function func(params, result) {
  const type = new Type(
    concat([Uint8Array.of(FUNCTION), u32Bytes(params.length), ...params.map((p) => p.expr), result.expr]),
    (w, v) => {
      if (typeof v !== "function") throw notA(v, "function", "a function");
      const handle = leanFunctionHandle(v);
      if (handle !== undefined) {
        const held = leanFunctionType(v).expr;
        if (!sameBytes(held, type.expr)) {
          throw new MalformedError(`a Lean function of type ${exprText(held)} is not a ${exprText(type.expr)}`);
        }
        w.u8(0);
        w.u64(handle.handleFor(w));
        return;
      }
      const callback = w.program.callbacks.register(v, params, value(result));
      if (!w.taken) w.lent.push(callback);
      w.u8(1);
      w.u64(callback);
    },
    (r) => {
      const kind = r.u8();
      if (kind === 0) return LeanFunction(r.program, r.u64(), type);
      if (kind !== 1) throw new MalformedError(`invalid function kind ${kind}`);
      const callback = r.u64();
      const fn = r.program.callbacks.lookup(callback);
      if (fn === undefined) throw new MalformedError(`${callback} is not a live callback`);
      return fn;
    },
  );
  type.params = params;
  type.result = result;
  return type;
}

function sameBytes(a, b) {
  return a.length === b.length && a.every((x, i) => x === b[i]);
}

const LEAF_NAMES = ["Nat", "Int", "Bool", "UInt8", "UInt16", "UInt32", "UInt64", "USize", "Int8",
  "Int16", "Int32", "Int64", "ISize", "Float", "Float32", "Char", "String", "Unit", "ByteArray",
  "FloatArray"];
const UNARY_NAMES = { [OPTION]: "Option", [LIST]: "List", [ARRAY]: "Array" };

/** A type expression as text, for messages: declarations of the type table by index. */
export function exprText(expr) {
  let pos = 0;
  const u32 = () => {
    pos += 4;
    return new DataView(expr.buffer, expr.byteOffset).getUint32(pos - 4, true);
  };
  const text = () => {
    const tag = expr[pos++];
    if (tag < LEAF_NAMES.length) return LEAF_NAMES[tag];
    if (tag in UNARY_NAMES) return `${UNARY_NAMES[tag]} (${text()})`;
    if (tag === PROD) return `(${text()} × ${text()})`;
    if (tag === EXCEPT) return `Except (${text()}) (${text()})`;
    if (tag === FUNCTION) {
      const parts = Array.from({ length: u32() }, text);
      return `(${[...parts, text()].join(" → ")})`;
    }
    if (tag === INDUCTIVE) {
      const index = u32();
      return `type #${index}` + Array.from({ length: u32() }, () => ` (${text()})`).join("");
    }
    if (tag === 28) return "an opaque type";
    return `type parameter ${u32()}`;
  };
  return text();
}
