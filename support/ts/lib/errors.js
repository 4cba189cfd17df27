import { show } from "./quote.js";

// The errors of vorpa-ts: values the boundary refuses, facilities not provided, the failures
// of Lean's IO and EIO functions, and a program that stopped.

/** A value that its Lean type cannot hold, or bytes that do not read as their Lean type. */
export class MalformedError extends TypeError {
  constructor(message) {
    super(message);
    this.name = "MalformedError";
  }
}

/** Notes that the refused value of `error` lies at `step` (`[3]`, `.x`) of the value around
 *  it and returns `error`, to be thrown again: the steps gather innermost first. Any other
 *  error (a stack that ran out) passes untouched. */
export function at(error, step) {
  if (error instanceof MalformedError) (error.placeSteps ??= []).push(step);
  return error;
}

/** The place that `at` noted on `error` (`[3].x`), or the empty string. */
export function placeOf(error) {
  return error.placeSteps === undefined ? "" : [...error.placeSteps].reverse().join("");
}

/** The host provides no implementation of an operation of a facility the program needs. */
export class MissingFacilityError extends Error {
  constructor(facility, operation) {
    super(
      `the facility ${facility} has no implementation of its operation ${operation}: ` +
        `pass one in options.facilities to load()`,
    );
    this.name = "MissingFacilityError";
    this.facility = facility;
    this.operation = operation;
  }
}

/** A Lean function failed: the base of the errors of IO and EIO results. */
export class LeanError extends Error {}

/** Lean's IO.Error: an IO function failed with this text. A facility method of IO type
 *  throws any error to fail the same way. */
export class LeanIOError extends LeanError {
  constructor(message) {
    super(message);
    this.name = "LeanIOError";
  }
}

/** An EIO function failed with `error`, a value of its Lean error type. A facility method of
 *  EIO type throws it to fail the same way. */
export class LeanEIOError extends LeanError {
  constructor(error) {
    super(`the Lean function failed with a value of its error type: ${show(error)}`);
    this.name = "LeanEIOError";
    this.error = error;
  }
}

/** The program stopped: a panic of the runtime, a trap of the WebAssembly module, or an exit
 *  from inside it. The program cannot be called again; load it anew. */
export class ProgramStoppedError extends Error {
  constructor(message) {
    super(message);
    this.name = "ProgramStoppedError";
  }
}
