// The calls of an entry point whose arguments and result all have one size (fixed-width
// numbers, floats, Bools): their input has one layout, so the arguments go straight into the
// module's memory at known places and the result is read where the runtime wrote it, without
// a message written or read. Program.invoke plans one per entry point on its first call and
// uses it while the calls match it.

import { getFixed, putFixed } from "./fixed_values.js";
import { plainValueType } from "./results.js";
import { Type } from "./types.js";

export class FixedCall {
  constructor(entry, params, result, resultClass) {
    this.entry = entry;
    this.params = params;
    this.kinds = params.map((p) => p.fixed.kind);
    this.offsets = [];
    let size = 0;
    for (const p of params) {
      this.offsets.push(size);
      size += p.fixed.size;
    }
    this.inputSize = size;
    this.result = result;
    this.resultClass = resultClass;
    this.resultKind = result.fixed.kind;
    this.resultSize = result.fixed.size;
  }

  /** The plan for calls like this one of `entry`, or null where it has none. */
  static plan(entry, typeArgs, args, result) {
    if (typeof entry !== "function" || !Array.isArray(typeArgs) || typeArgs.length !== 0) return null;
    if (!Array.isArray(args)) return null;
    const params = [];
    for (const arg of args) {
      if (!Array.isArray(arg) || !hasFixedSize(arg[0])) return null;
      params.push(arg[0]);
    }
    const type = plainValueType(result);
    if (!hasFixedSize(type)) return null;
    return new FixedCall(entry, params, type, result.constructor);
  }

  /** Writes the arguments' values at `input` of `view` where the call passes the plan's
   *  descriptors; false where it does not, or where a value is not plainly one of its type
   *  (the general way then writes the call and refuses it, or takes it). */
  write(view, input, typeArgs, args, result) {
    const params = this.params;
    if (typeArgs.length !== 0 || args.length !== params.length) return false;
    if (result.value !== this.result || result.constructor !== this.resultClass) return false;
    const kinds = this.kinds;
    const offsets = this.offsets;
    for (let i = 0; i < params.length; i++) {
      const arg = args[i];
      if (arg[0] !== params[i] || !putFixed(kinds[i], view, input + offsets[i], arg[1])) return false;
    }
    return true;
  }

  /** The result at `at` of `view`; undefined where the bytes are not one. */
  read(view, at) {
    return getFixed(this.resultKind, view, at);
  }
}

function hasFixedSize(type) {
  return type instanceof Type && type.fixed !== null;
}
