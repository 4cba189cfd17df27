// Lean values that stay in the program and that JavaScript holds by handle: values of opaque
// types and Lean closures. Each object owns its handle and gives it back when it is
// garbage-collected or released; a released object can no longer be passed.

import { MalformedError } from "./errors.js";

// Handles whose objects were collected go back to their program.
const collected = new FinalizationRegistry(({ program, handle }) => program.releaseHandle(handle));

/** A Lean value held by handle: only the program's functions make and read it. `leanType` is
 *  the Lean type it was returned as ("IO Nat", "Thunk String"), where the binding knows it: a
 *  parameter of another Lean type refuses it. */
export class Opaque {
  #program;
  #handle;
  #leanType;

  constructor(program, handle, leanType = undefined) {
    if (handle === 0n) throw new MalformedError("0 is never a handle");
    this.#program = program;
    this.#handle = handle;
    this.#leanType = leanType;
    collected.register(this, { program, handle }, this);
  }

  get leanType() {
    return this.#leanType;
  }

  /** Refuses the handle where a value of another Lean type is expected, or of one it does not
   *  know (a handle read by a polymorphic function's descriptor without a Lean type): Lean code
   *  would take its object for something else. */
  checkHeld(leanType) {
    if (leanType === undefined || this.#leanType === leanType) return;
    if (this.#leanType === undefined) {
      throw new MalformedError(`a handle of a Lean type that is not known is not a value of type ${leanType}`);
    }
    throw new MalformedError(`a handle of type ${this.#leanType} is not a value of type ${leanType}`);
  }

  /** Gives the value back to the program now rather than when the object is collected;
   *  passing the object afterwards throws MalformedError. */
  release() {
    const handle = this.#handle;
    if (handle === 0n) return;
    this.#handle = 0n;
    collected.unregister(this);
    this.#program.releaseHandle(handle);
  }

  /** The handle to write into a message: a message that the program takes over gets a
   *  handle of its own, so that this object stays usable. */
  handleFor(w) {
    if (this.#handle === 0n) throw new MalformedError("the value was released: its handle is dead");
    if (w.program !== this.#program) {
      throw new MalformedError("the value belongs to another program: each runs in a WebAssembly instance of its own");
    }
    return w.taken ? this.#program.cloneHandle(this.#handle) : this.#handle;
  }
}

// The handle and the function type of each function that calls a Lean closure.
const closures = new WeakMap();

/** A Lean closure as a JavaScript function that calls it with the arguments of its type. */
export function LeanFunction(program, handle, type) {
  const holder = new Opaque(program, handle);
  const call = (...args) => program.callClosure(holder, type, args);
  closures.set(call, { holder, type });
  return call;
}

/** The handle holder of a function that calls a Lean closure, else undefined. */
export function leanFunctionHandle(fn) {
  return closures.get(fn)?.holder;
}

/** The descriptor of the Lean function type a closure was made for, else undefined. */
export function leanFunctionType(fn) {
  return closures.get(fn)?.type;
}
