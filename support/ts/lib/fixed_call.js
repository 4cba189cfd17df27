// The calls of an entry point whose arguments and result all have one size (fixed-width
// numbers, floats, Bools): their input has one layout, so the arguments go straight into the
// module's memory at known places and the result is read where the runtime wrote it, without
// a message written or read. Program.invoke plans one per entry point on its first call and
// uses it while the calls match it.

import { plainValueType } from "./results.js";
import { Type } from "./types.js";

// The arguments a plan writes one by one, without a loop.
const UNROLLED = 2;

export class FixedCall {
  constructor(entry, params, result, resultClass) {
    this.entry = entry;
    this.params = params;
    this.count = params.length;
    this.puts = params.map((p) => p.fixed.put);
    this.offsets = [];
    let size = 0;
    for (const p of params) {
      this.offsets.push(size);
      size += p.fixed.size;
    }
    this.inputSize = size;
    // The first arguments again, read without the arrays: most entry points take at most
    // UNROLLED, and write then reads no array of the plan's and indexes the call's arrays by
    // constants only, so that V8, inlining it into a generated method, need not allocate the
    // method's arrays at all.
    this.param0 = params[0] ?? null;
    this.put0 = this.puts[0] ?? null;
    this.param1 = params[1] ?? null;
    this.put1 = this.puts[1] ?? null;
    this.offset1 = this.offsets[1] ?? 0;
    this.result = result;
    this.resultClass = resultClass;
    this.resultSize = result.fixed.size;
    this.get = result.fixed.get;
  }

  /** The plan for calls like this one of `entry` whose input fits in `inputSize` bytes, or
   *  null where it has none. */
  static plan(entry, typeArgs, args, result, inputSize) {
    if (typeof entry !== "function" || !Array.isArray(typeArgs) || typeArgs.length !== 0) return null;
    if (!Array.isArray(args)) return null;
    const params = [];
    for (const arg of args) {
      if (!Array.isArray(arg) || !hasFixedSize(arg[0])) return null;
      params.push(arg[0]);
    }
    const type = plainValueType(result);
    if (!hasFixedSize(type)) return null;
    const fixed = new FixedCall(entry, params, type, result.constructor);
    return fixed.inputSize <= inputSize ? fixed : null;
  }

  /** Writes the arguments' values at `input` of `view` where the call passes the plan's
   *  descriptors; false where it does not, or where a value is not plainly one of its type
   *  (the general way then writes the call and refuses it, or takes it). */
  write(view, input, typeArgs, args, result) {
    const count = this.count;
    if (typeArgs.length !== 0 || args.length !== count || result.value !== this.result ||
        result.constructor !== this.resultClass) {
      return false;
    }
    if (count === 0) return true;
    const a = args[0];
    if (a[0] !== this.param0 || !this.put0(view, input, a[1])) return false;
    if (count === 1) return true;
    const b = args[1];
    if (b[0] !== this.param1 || !this.put1(view, input + this.offset1, b[1])) return false;
    return count === UNROLLED || writeRest(this, view, input, args);
  }

  /** The result in the output buffer `out` of `view`; undefined where the output is not
   *  plainly one. */
  read(view, out) {
    if (view.getUint32(out + 4, true) !== this.resultSize) return undefined;
    return this.get(view, view.getUint32(out, true));
  }
}

// The arguments after the first UNROLLED, out of write's way.
function writeRest(plan, view, input, args) {
  const { params, puts, offsets } = plan;
  for (let i = UNROLLED; i < params.length; i++) {
    const arg = args[i];
    if (arg[0] !== params[i] || !puts[i](view, input + offsets[i], arg[1])) return false;
  }
  return true;
}

function hasFixedSize(type) {
  return type instanceof Type && type.fixed !== null;
}
