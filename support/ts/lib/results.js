// Result descriptions: what a call's output holds, by the kind of the Lean result (a value,
// IO, EIO or an async program). Reading an output throws the failure of an IO or EIO
// function; answering writes a JavaScript function's result or failure for the program.

import { LeanEIOError, LeanIOError, MalformedError, placeOf } from "./errors.js";

class Value {
  constructor(value) {
    this.value = value;
  }

  /** The result in a whole output of the function. */
  read(r) {
    const v = this.value.decode(r);
    r.finish();
    return v;
  }

  /** Runs a JavaScript implementation of the function and writes its answer; `who` names
   *  the function where its answer is refused. */
  answer(w, fn, args, who) {
    answered(this.value, w, settled(fn(...args), who), who);
  }

  /** The text that reaches the program when an implementation threw: a failed call, which
   *  ends the program, so the error's name is kept. */
  failureText(error) {
    return error instanceof Error ? `${error.name}: ${error.message}` : String(error);
  }
}

// Facility methods and functions passed to Lean answer synchronously: the program waits inside
// the call.
function settled(result, who) {
  if (result !== null && typeof result === "object" && typeof result.then === "function") {
    throw new MalformedError(`${who} answered with a promise: it must answer at once`);
  }
  return result;
}

/** Writes `v`, what `who` answered, as a value of `type`: a refusal names `who` and `what` of
 *  the answer was refused. */
export function answered(type, w, v, who, what = "the answer") {
  try {
    type.encode(w, v);
  } catch (error) {
    if (!(error instanceof MalformedError)) throw error;
    const inside = placeOf(error);
    throw new MalformedError(`${who}: ${what}${inside === "" ? "" : ` at ${inside}`}: ${error.message}`);
  }
}

class IO extends Value {
  read(r) {
    if (r.u8() === 1) return super.read(r);
    // The IO error record: the error's handle, then its text, which is all JavaScript keeps.
    r.program.releaseHandle(r.u64());
    const text = r.utf8();
    r.finish();
    throw new LeanIOError(text);
  }

  answer(w, fn, args, who) {
    const result = settled(fn(...args), who);
    w.u8(1);
    answered(this.value, w, result, who);
  }

  // Lean's IO.userError with the error's text, as a Lean program would raise it.
  failureText(error) {
    return error instanceof Error ? error.message : String(error);
  }
}

class EIO extends Value {
  constructor(error, value) {
    super(value);
    this.error = error;
  }

  read(r) {
    const tag = r.u8();
    if (tag === 1) return super.read(r);
    if (tag !== 0) throw new MalformedError(`invalid Except tag ${tag}`);
    const error = this.error.decode(r);
    r.finish();
    throw new LeanEIOError(error);
  }

  answer(w, fn, args, who) {
    let result;
    try {
      result = settled(fn(...args), who);
    } catch (failure) {
      if (!(failure instanceof LeanEIOError)) throw failure;
      w.u8(0);
      answered(this.error, w, failure.error, who, "the error value");
      return;
    }
    w.u8(1);
    answered(this.value, w, result, who);
  }
}

/** An async program over the operations `op` ending in a value; Program.driveAsync runs it. */
class AsyncProgram extends Value {
  constructor(op, value) {
    super(value);
    this.op = op;
  }
}

export function value(t) {
  return new Value(t);
}

/** The type of the result that `result` describes where it is a plain value (not IO, EIO or
 *  an async program); otherwise null. */
export function plainValueType(result) {
  return result instanceof Value && result.constructor === Value ? result.value : null;
}

export function io(t) {
  return new IO(t);
}

export function eio(error, t) {
  return new EIO(error, t);
}

export function asyncProgram(op, t) {
  return new AsyncProgram(op, t);
}
