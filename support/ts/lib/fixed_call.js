// The calls of an entry point whose arguments and result all have fixed sizes (fixed-width
// numbers, floats, Bools): their input has one layout, so the arguments go straight into the
// module's memory at known places and the result is read where the runtime wrote it, without
// a message written or read. Program.invoke plans one per entry point on its first call and
// uses it while the calls match it.

import { plainValueType } from "./results.js";
import { Type } from "./types.js";

export class FixedCall {
  constructor(entry, params, result) {
    this.entry = entry;
    this.params = params;
    this.puts = params.map((p) => p.fixed.put);
    this.offsets = [];
    let size = 0;
    for (const p of params) {
      this.offsets.push(size);
      size += p.fixed.size;
    }
    this.inputSize = size;
    this.result = result;
    this.resultSize = result.fixed.size;
    this.read = result.fixed.get;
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
    return new FixedCall(entry, params, type);
  }

  /** Whether a call passes the descriptors of the plan. */
  matches(typeArgs, args, result) {
    const params = this.params;
    if (typeArgs.length !== 0 || args.length !== params.length) return false;
    if (result.value !== this.result || plainValueType(result) === null) return false;
    for (let i = 0; i < params.length; i++) {
      if (args[i][0] !== params[i]) return false;
    }
    return true;
  }

  /** Writes the arguments' values at `input` of `view`; false where one is not plainly a
   *  value of its type (the general way then writes the call and refuses it). */
  write(view, input, args) {
    const puts = this.puts;
    const offsets = this.offsets;
    for (let i = 0; i < puts.length; i++) {
      if (!puts[i](view, input + offsets[i], args[i][1])) return false;
    }
    return true;
  }
}

function hasFixedSize(type) {
  return type instanceof Type && type.fixed !== null;
}
