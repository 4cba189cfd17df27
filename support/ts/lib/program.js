// A compiled Lean program as a generated index.js calls it: program.wasm instantiated with its
// system interface and the host entry points, its exported functions called with wire-format
// arguments, its async programs driven step by step with promises, the host's facility
// implementations, its `main`, and the Lean closures it hands out.

import { Callbacks } from "./callbacks.js";
import { MalformedError, ProgramStoppedError, placeOf } from "./errors.js";
import { FixedCall } from "./fixed_call.js";
import { TooDeepError } from "./nesting.js";
import { answered } from "./results.js";
import { Type } from "./types.js";
import { makeWasi } from "./wasi.js";
import { Reader, Writer } from "./wire.js";

// Status codes of vorpa.h; any other than these is VORPA_MALFORMED's refusal.
const OK = 0;
const FAILED = 2;
const STALE = 3;

// The custom section in which `vorpa generate` writes the identity of the program it linked.
const IDENTITY_SECTION = "vorpa.program";

// A module linked from another program than the one the package was generated for: a
// program.wasm left from an earlier version of the Lean code, which would run the old program
// under the new package.
function checkIdentity(module, identity) {
  if (identity === undefined) return;
  const sections = WebAssembly.Module.customSections(module, IDENTITY_SECTION);
  const found = sections.length === 1 ? decoder.decode(sections[0]) : null;
  if (found === identity) return;
  const linked = found === null ? "a program without its identity" : `program ${found}`;
  throw new Error(
    `program.wasm is not the program this package was generated for (package: program ${identity}, ` +
    `program.wasm: ${linked}): link it for these sources with \`vorpa generate --link\``);
}

// The size of the block kept for inputs at first: any call of fixed-size values fits.
const FIRST_INPUT_SIZE = 256;

// What the program last wrote to its standard error, kept to name why it stopped.
const STDERR_KEPT = 4096;

// What the stop names for calls into the program that are no export's.
const MAIN = "main";
const CLOSURE = "a Lean function";

const encoder = new TextEncoder();
const decoder = new TextDecoder("utf-8", { ignoreBOM: true });

// The Lean code ran: bytes it wrote that do not read as the result's type must not pass for a
// call refused before it ran.
function resultOf(read) {
  try {
    return read();
  } catch (error) {
    if (error instanceof TooDeepError) throw new MalformedError(`the result: ${error.message}`);
    if (error instanceof MalformedError) throw new MalformedError(`the result is malformed: ${error.message}`);
    throw error;
  }
}

function stackExhausted(error) {
  return error instanceof RangeError && /call stack/i.test(error.message);
}

// How to give Lean code more stack where the program runs: a browser's is fixed.
function moreStack() {
  if (typeof process !== "undefined" && process.versions?.node !== undefined) {
    return "raise it with node --stack-size or a Worker's resourceLimits.stackSizeMb";
  }
  return "a browser's stack cannot be raised: make the Lean code recurse less deeply";
}

export class Program {
  #exports;
  #types = 0;
  #stopped = null;
  // The export (its entry symbol) or other call that is running, and the one the program
  // stopped in.
  #calling = null;
  #stoppedIn = null;
  #stopError = null;
  #depth = 0;
  #stderr = "";
  // For the calls that are not nested in another call: one output buffer, one input block
  // (grown when an input needs more) and one writer.
  #output = 0;
  #input = 0;
  #inputSize = 0;
  #writer = null;
  // Arguments being written, and calls made into the module: a call made while another's
  // arguments are written (a getter that calls the program) takes its own writer and blocks,
  // and a plain write that it interrupted is made again the general way.
  #writing = 0;
  #calls = 0;
  // Views of the module's memory, made again when the memory has grown: that detaches their
  // buffer, which leaves them without length (as the empty one they start as).
  #bytes = new Uint8Array(0);
  #view = null;
  // By entry point, the FixedCall of its calls, or null where its calls take the general way.
  #fixedCalls = new Map();
  // The entry point called last and its FixedCall: a method called in a loop finds its plan
  // without a lookup.
  #lastSymbol = null;
  #lastFixed = null;
  #bufferFree = null;

  // An async call whose promise was collected can never be answered: its Lean program is
  // given up.
  static #abandoned = new FinalizationRegistry((call) => {
    try {
      call.program.#giveUp(call);
    } catch {
      // The program stopped: its next call says so.
    }
  });

  constructor() {
    /** The JavaScript functions this program can call. */
    this.callbacks = new Callbacks();
  }

  /** Instantiates a program module (a WebAssembly.Module or its bytes); `options.wasi` sets
   *  its arguments, environment and (under Node.js) preopened directories, and a module that
   *  names another program than `options.identity` is refused. */
  static async load(source, options = {}) {
    const module = source instanceof WebAssembly.Module ? source : await WebAssembly.compile(source);
    checkIdentity(module, options.identity);
    const program = new Program();
    const wasi = await makeWasi(options.wasi ?? {}, module);
    const instance = await WebAssembly.instantiate(module, {
      wasi_snapshot_preview1: program.#keepingStderr(wasi.imports),
      vorpa: program.#hostImports(),
    });
    program.#exports = instance.exports;
    program.#call(() => {
      wasi.initialize(instance);
      instance.exports.vorpa_wasm_use_host();
    });
    program.#output = program.#newBuffer();
    program.#bufferFree = instance.exports.vorpa_buffer_free;
    program.#reserveInput(FIRST_INPUT_SIZE);
    program.#writer = new Writer(program, false);
    return program;
  }

  /** Loads the program's type table through its function `symbol`. */
  types(symbol) {
    this.#types = this.#call(this.#export(symbol));
  }

  /** Makes `fn` the host's implementation of facility operation `index` through the
   *  program's registration function `symbol`: the operation `operation` of the facility
   *  `facility`, as refusals of its answers name it. */
  hostExtern(symbol, index, params, result, fn, facility, operation) {
    const who = facility === undefined
      ? "a facility method"
      : `the facility ${facility}'s operation ${operation}`;
    const callback = this.callbacks.register(fn, params, result, who);
    this.#call(this.#export(symbol), index, callback);
  }

  /** Calls the export whose entry point is `symbol` with `args`, each the descriptor, the
   *  value and the parameter's name, after the descriptors of its type parameters `typeArgs`. */
  invoke(symbol, typeArgs, args, result) {
    const fixed = symbol === this.#lastSymbol ? this.#lastFixed : this.#fixedCallOf(symbol, typeArgs, args, result);
    // A call of fixed-size values, not nested in another, whose arguments the plan writes
    // plainly (the general way writes and refuses all others, before anything runs).
    if (fixed !== null && this.#depth === 0 && this.#writing === 0 && this.#stopped === null) {
      if (this.#bytes.length === 0) this.#refreshViews();
      const calls = this.#calls;
      // The call runs from here: one made while its arguments are written (a getter's) is
      // nested, and takes blocks of its own.
      this.#depth = 1;
      let written = false;
      try {
        written = fixed.write(this.#view, this.#input, typeArgs, args, result);
      } catch (error) {
        // A call in between may have grown the memory under the view: written again below.
        if (this.#calls === calls) {
          this.#depth = 0;
          throw error;
        }
      }
      if (written && this.#calls === calls) return this.#callFixed(symbol, fixed, result);
      this.#depth = 0;
    }
    return this.#invokeInGeneral(symbol, typeArgs, args, result);
  }

  #invokeInGeneral(symbol, typeArgs, args, result) {
    return this.#as(symbol, () => {
      const output = this.#run(this.#export(symbol), this.#arguments(typeArgs, args, symbol));
      return resultOf(() => result.read(new Reader(output, this)));
    });
  }

  // `work()` as a call of `calling` (an entry symbol, MAIN or CLOSURE), which a stop names.
  // The fast way of a fixed-size call names its symbol itself, so that V8 can inline it
  // whole into the generated method.
  #as(calling, work) {
    const outer = this.#calling;
    this.#calling = calling;
    try {
      return work();
    } finally {
      this.#calling = outer;
    }
  }

  // The FixedCall of `symbol`'s calls, planned on its first call; null where they take the
  // general way.
  #fixedCallOf(symbol, typeArgs, args, result) {
    let fixed = this.#fixedCalls.get(symbol);
    if (fixed === undefined) {
      fixed = FixedCall.plan(this.#exports[symbol], typeArgs, args, result, FIRST_INPUT_SIZE);
      this.#fixedCalls.set(symbol, fixed);
    }
    this.#lastSymbol = symbol;
    this.#lastFixed = fixed;
    return fixed;
  }

  // Runs a call of fixed-size values written into the input block, counted as running by
  // the caller; its result, read where the runtime left it, or read by `result` where the
  // fast reader does not take the output (which then gives the same answers and errors as
  // the general way).
  #callFixed(symbol, fixed, result) {
    const out = this.#output;
    let status;
    let answer;
    try {
      status = fixed.entry(this.#input, fixed.inputSize, out);
      if (status === OK) {
        if (this.#bytes.length === 0) this.#refreshViews();
        answer = fixed.read(this.#view, out);
        if (answer !== undefined) this.#bufferFree(out);
      }
    } catch (error) {
      this.#depth = 0;
      throw this.#stop(error, symbol);
    }
    this.#depth = 0;
    return answer !== undefined ? answer : this.#readOutput(symbol, status, out, result);
  }

  // Out of the fast way, whose variables no closure may capture: V8 would then allocate their
  // context on every call.
  #readOutput(symbol, status, out, result) {
    return this.#as(symbol, () => {
      const reader = new Reader(this.#answer(status, this.#take(out)), this);
      return resultOf(() => result.read(reader));
    });
  }

  /** Runs the async program that the export `symbol` returns: each operation it asks for
   *  goes to `dispatch`, which gives the answer's descriptor and the answer or a promise of
   *  it. A rejection, or `signal` aborting, gives the program up and rejects; so does
   *  dropping the promise this returns, once it is collected. `facility` is the id of the
   *  async facility, as refusals of its answers name it. */
  driveAsync(symbol, typeArgs, args, result, dispatch, signal, facility) {
    // What the registry holds must not hold the promise, which it waits to see collected.
    const call = { program: this, resumption: null };
    const running = this.#drive(call, symbol, typeArgs, args, result, dispatch, signal, facility);
    Program.#abandoned.register(running, call, call);
    return running;
  }

  async #drive(call, symbol, typeArgs, args, result, dispatch, signal, facility) {
    try {
      signal?.throwIfAborted();
      const w = this.#arguments(typeArgs, args, symbol);
      let step = this.#runAs(symbol, this.#export(symbol), w);
      for (;;) {
        const r = new Reader(step, this);
        const kind = r.u8();
        if (kind === 0) return resultOf(() => result.read(r));
        if (kind !== 1) throw new MalformedError(`the result is malformed: invalid async step kind ${kind}`);
        const [op, resumption] = resultOf(() => {
          const decoded = [result.op.decode(r), r.u64()];
          r.finish();
          return decoded;
        });
        call.resumption = resumption;
        const answer = new Writer(this, true);
        try {
          const [descriptor, pending] = dispatch(op);
          const settled = await untilAborted(pending, signal);
          answered(descriptor, answer, settled, asyncOperation(symbol, facility, op));
        } catch (error) {
          this.#giveUp(call);
          throw error;
        }
        call.resumption = null;
        const exports = this.#exports;
        step = this.#runAs(
          symbol,
          (input, length, out) => exports.vorpa_async_resume(resumption, input, length, out),
          answer,
        );
      }
    } finally {
      Program.#abandoned.unregister(call);
    }
  }

  // Cancels the async program that `call` waits on, if it waits.
  #giveUp(call) {
    const resumption = call.resumption;
    if (resumption === null) return;
    call.resumption = null;
    if (this.#stopped === null) this.#call(this.#exports.vorpa_async_cancel, resumption);
  }

  /** The number of this program's async programs waiting for an answer. */
  outstanding() {
    return this.#call(this.#exports.vorpa_async_outstanding);
  }

  /** Runs the program's `main` (the C function `symbol`) with `args`; its exit code. */
  runMain(symbol, args) {
    if (!Array.isArray(args)) throw new MalformedError("main takes an array of strings");
    const blocks = [];
    const outer = this.#calling;
    this.#calling = MAIN;
    try {
      for (const arg of args) {
        if (typeof arg !== "string") throw new MalformedError(`${String(arg)} is not a string: main takes strings`);
        if (arg.includes("\0")) throw new MalformedError("an argument of main cannot hold a NUL character");
        if (!arg.isWellFormed()) throw new MalformedError("an argument of main holds a lone surrogate");
        blocks.push(this.#place(encoder.encode(arg + "\0")));
      }
      // As many as were placed: a proxy's length may say otherwise.
      const count = blocks.length;
      const argv = new Uint8Array(4 * count);
      const view = new DataView(argv.buffer);
      blocks.forEach((block, i) => view.setUint32(4 * i, block, true));
      blocks.push(this.#place(argv));
      return this.#call(this.#export(symbol), count, blocks[count]);
    } finally {
      this.#calling = outer;
      for (const block of blocks) this.#free(block);
    }
  }

  /** Applies a Lean closure that JavaScript holds to `args`. */
  callClosure(holder, type, args) {
    const params = type.params;
    if (args.length !== params.length) {
      throw new MalformedError(`the Lean function takes ${params.length} arguments, not ${args.length}`);
    }
    const w = this.#arguments([], params.map((p, i) => [p, args[i]]));
    const handle = holder.handleFor(w);
    const expr = this.#place(type.expr);
    const exports = this.#exports;
    const types = this.#types;
    try {
      const output = this.#runAs(
        CLOSURE,
        (input, length, out) =>
          exports.vorpa_closure_call(types, handle, expr, type.expr.length, input, length, out),
        w,
      );
      return resultOf(() => {
        const r = new Reader(output, this);
        const v = type.result.decode(r);
        r.finish();
        return v;
      });
    } finally {
      this.#free(expr);
    }
  }

  releaseHandle(handle) {
    if (this.#stopped === null) this.#call(this.#exports.vorpa_handle_release, handle);
  }

  cloneHandle(handle) {
    const clone = this.#call(this.#exports.vorpa_handle_clone, handle);
    if (clone === 0n) throw new MalformedError(`${handle} is not a live handle`);
    return clone;
  }

  #export(symbol) {
    const entry = this.#exports[symbol];
    if (typeof entry !== "function") {
      throw new Error(`program.wasm has no function ${symbol}: generate the package again`);
    }
    return entry;
  }

  // The input of a call: the type expressions of the type arguments, then the arguments. A
  // refused argument throws its error, naming the parameter (its position where the call
  // gives no name) and, given the export's entry symbol, the function called.
  #arguments(typeArgs, args, symbol) {
    const shared = this.#depth === 0 && this.#writing === 0 && this.#writer !== null;
    const w = shared ? this.#writer.reset() : new Writer(this, false);
    typeArgs.forEach((t, k) => {
      if (!(t instanceof Type)) {
        throw new MalformedError(`type argument ${k + 1} is not an L.Type: pass the descriptor of a type, such as L.NAT`);
      }
      w.raw(t.expr);
    });
    let position = 0;
    let name;
    this.#writing += 1;
    try {
      for (const arg of args) {
        name = arg[2];
        arg[0].encode(w, arg[1]);
        position += 1;
      }
    } catch (error) {
      this.#releaseLent(w);
      const argument = typeof name === "string" ? `\`${name}\`` : `${position + 1}`;
      const where = `${symbol === undefined ? "" : `${exportName(symbol)}: `}argument ${argument}`;
      if (error instanceof MalformedError) {
        const inside = placeOf(error);
        throw new MalformedError(`${where}${inside === "" ? "" : ` at ${inside}`}: ${error.message}`);
      }
      throw error;
    } finally {
      this.#writing -= 1;
    }
    return w;
  }

  // #run as a call of `calling` (an entry symbol, MAIN or CLOSURE), which a stop names.
  #runAs(calling, entry, w) {
    return this.#as(calling, () => this.#run(entry, w));
  }

  // Runs `entry(input, length, out)` with the written input and returns the output's bytes,
  // or throws the reason the program refused the input.
  #run(entry, w) {
    const data = w.data();
    const nested = this.#depth > 0 || this.#writing > 0;
    let input = 0;
    let out = this.#output;
    let status;
    try {
      input = nested ? this.#place(data) : this.#placeInput(data);
      if (nested) out = this.#newBuffer();
      status = this.#call(entry, input, data.length, out);
    } finally {
      if (nested && input !== 0) this.#free(input);
      this.#releaseLent(w);
    }
    const output = this.#take(out);
    if (nested) this.#call(this.#exports.vorpa_wasm_buffer_delete, out);
    return this.#answer(status, output);
  }

  // The output of a call that answered `status`, or the reason it refused the input.
  #answer(status, output) {
    if (status === OK) return output;
    const text = decoder.decode(output);
    if (status === STALE) throw new MalformedError(`the async program was resumed or given up already: ${text}`);
    // What the encoding let through and the runtime refused: named by the call it refused.
    throw new MalformedError(this.#calling === null ? text : `${exportName(this.#calling)}: ${text}`);
  }

  #releaseLent(w) {
    if (w.lent.length === 0) return;
    for (const callback of w.lent) this.callbacks.release(callback);
    w.lent = [];
  }

  #memory() {
    if (this.#bytes.length === 0) this.#refreshViews();
    return this.#bytes;
  }

  #refreshViews() {
    const buffer = this.#exports.memory.buffer;
    this.#bytes = new Uint8Array(buffer);
    this.#view = new DataView(buffer);
  }

  #memoryView() {
    this.#memory();
    return this.#view;
  }

  // The input of a call that is not nested, in the block kept for them.
  #placeInput(data) {
    this.#reserveInput(data.length);
    this.#memory().set(data, this.#input);
    return this.#input;
  }

  // Makes the block kept for inputs hold at least `length` bytes. Where the program's memory
  // cannot hold a larger one, the block it has stays, and so does its size.
  #reserveInput(length) {
    if (length <= this.#inputSize) return;
    let size = Math.max(length, 2 * this.#inputSize, FIRST_INPUT_SIZE);
    let block = this.#call(this.#exports.vorpa_wasm_alloc, size);
    // Growing by doubling asks for more than the input needs, which may still fit.
    if (block === 0 && size > length) {
      size = length;
      block = this.#call(this.#exports.vorpa_wasm_alloc, size);
    }
    if (block === 0) throw new RangeError("the program's memory is exhausted");
    if (this.#input !== 0) this.#free(this.#input);
    this.#input = block;
    this.#inputSize = size;
  }

  // An output buffer of the module's memory: a null one would have the output written at
  // address 0.
  #newBuffer() {
    const buffer = this.#call(this.#exports.vorpa_wasm_buffer_new);
    if (buffer === 0) throw new RangeError("the program's memory is exhausted");
    return buffer;
  }

  // A block of the module's memory holding `data`.
  #place(data) {
    const block = this.#call(this.#exports.vorpa_wasm_alloc, data.length);
    if (block === 0) throw new RangeError("the program's memory is exhausted");
    this.#memory().set(data, block);
    return block;
  }

  #free(block) {
    if (this.#stopped === null) this.#exports.vorpa_wasm_free(block);
  }

  // The bytes of an output buffer, which is freed and left zeroed for the next output.
  #take(out) {
    const view = this.#memoryView();
    const data = view.getUint32(out, true);
    const length = view.getUint32(out + 4, true);
    const bytes = this.#memory().slice(data, data + length);
    this.#call(this.#exports.vorpa_buffer_free, out);
    return bytes;
  }

  #fill(out, data) {
    const block = this.#exports.vorpa_buffer_alloc(out, data.length);
    this.#memory().set(data, block);
  }

  // Calls into the module. Whatever escapes from it (a trap, an exit, a panic's exit) stops
  // the program for good: its memory is then in no state to go on from.
  #call(fn, ...args) {
    if (this.#stopped !== null) throw this.#stoppedEarlier();
    this.#calls += 1;
    this.#depth += 1;
    try {
      return fn(...args);
    } catch (error) {
      throw this.#stop(error);
    } finally {
      this.#depth -= 1;
    }
  }

  // The program stops for good on what escaped from a call into it; the error that says so.
  // The stop of a call nested in this one is that call's own.
  #stop(error, calling = this.#calling) {
    if (this.#stopped === null) {
      this.#stopped = this.#stopReason(error);
      this.#stoppedIn = calling;
      this.#stopError = new ProgramStoppedError(this.#stopped);
    }
    return this.#stopError;
  }

  // The error of a call made after the program stopped: not this call's own reason.
  #stoppedEarlier() {
    const where = this.#stoppedIn === null ? "" : `, in a call of ${exportName(this.#stoppedIn)}`;
    return new ProgramStoppedError(`the program stopped earlier${where}: ${this.#stopped}`);
  }

  #stopReason(error) {
    const lines = this.#stderr.split("\n").filter((line) => line.trim() !== "");
    const said = lines.length > 0 ? `: ${lines[lines.length - 1]}` : "";
    if (error instanceof ProgramStoppedError) return error.message;
    if (error instanceof WebAssembly.RuntimeError) return `the program trapped (${error.message})${said}`;
    // Wasm frames live on the engine's own stack, whose limit comes before the module's.
    if (stackExhausted(error)) {
      return `the program ran out of stack: its Lean code recursed deeper than the JavaScript engine's stack allows (${moreStack()})`;
    }
    return `the program stopped${said}`;
  }

  #keepingStderr(imports) {
    const write = imports.fd_write;
    return {
      ...imports,
      fd_write: (fd, iovs, count, written) => {
        if (fd === 2) this.#keepStderr(iovs, count);
        return write(fd, iovs, count, written);
      },
    };
  }

  #keepStderr(iovs, count) {
    const view = this.#memoryView();
    const memory = this.#memory();
    for (let i = 0; i < count; i++) {
      const base = view.getUint32(iovs + 8 * i, true);
      const length = view.getUint32(iovs + 8 * i + 4, true);
      this.#stderr += decoder.decode(memory.subarray(base, base + length));
    }
    if (this.#stderr.length > STDERR_KEPT) this.#stderr = this.#stderr.slice(-STDERR_KEPT);
  }

  #hostImports() {
    return {
      host_dispatch: (callback, input, length, out) => this.#dispatch(callback, input, length, out),
      host_retain: (callback) => this.callbacks.retain(callback),
      host_release: (callback) => this.callbacks.release(callback),
    };
  }

  // The program calls a JavaScript function: nothing may escape into the module.
  #dispatch(callback, input, length, out) {
    const entry = this.callbacks.entry(callback);
    if (entry === undefined) {
      this.#fill(out, encoder.encode(`${callback} is not a live callback of vorpa-ts`));
      return FAILED;
    }
    try {
      const r = new Reader(this.#memory().slice(input, input + length), this);
      const args = entry.params.map((descriptor) => descriptor.decode(r));
      r.finish();
      const w = new Writer(this, true);
      entry.returns.answer(w, entry.fn, args, entry.who);
      this.#fill(out, w.data());
      return OK;
    } catch (error) {
      // This program stopped in a call that the function made: its memory is gone. Any other
      // error, another program's stop too, is the function's failure.
      if (this.#stopped !== null) throw this.#stop(error);
      this.#fill(out, encoder.encode(entry.returns.failureText(error)));
      return FAILED;
    }
  }
}

// What refusals of an async program's answer to `op` name: the export `symbol` and the
// operation of its async facility `facility`.
function asyncOperation(symbol, facility, op) {
  const operation = typeof op?.kind === "string" ? ` ${op.kind}` : "";
  const of = facility === undefined ? "the handler" : `the async facility ${facility}`;
  return `${exportName(symbol)}: ${of}'s operation${operation}`;
}

// The Lean name that an export's entry symbol holds ("hello__call_l_Foo_dbar__x" is
// Foo.bar_x), undoing the C symbol's escapes: "_" doubled, "." as "_d", any other character as
// "_x", its hex code point and "_". The symbol itself where it is not of that form.
export function exportName(symbol) {
  const marker = "__call_l_";
  const at = symbol.indexOf(marker);
  if (at < 0) return symbol;
  const escaped = symbol.slice(at + marker.length);
  let name = "";
  for (let i = 0; i < escaped.length; i++) {
    if (escaped[i] !== "_") {
      name += escaped[i];
    } else if (escaped[i + 1] === "_") {
      name += "_";
      i += 1;
    } else if (escaped[i + 1] === "d") {
      name += ".";
      i += 1;
    } else if (escaped[i + 1] === "x" && escaped.indexOf("_", i + 2) > i + 2) {
      const end = escaped.indexOf("_", i + 2);
      const code = Number.parseInt(escaped.slice(i + 2, end), 16);
      if (!(code <= 0x10ffff)) return symbol;
      name += String.fromCodePoint(code);
      i = end;
    } else {
      return symbol;
    }
  }
  return name;
}

// The pending answer, or the signal's reason once it aborts first.
function untilAborted(pending, signal) {
  if (signal === undefined || signal === null) return pending;
  signal.throwIfAborted();
  return new Promise((resolve, reject) => {
    const abort = () => reject(signal.reason);
    signal.addEventListener("abort", abort, { once: true });
    Promise.resolve(pending).then(
      (v) => {
        signal.removeEventListener("abort", abort);
        resolve(v);
      },
      (e) => {
        signal.removeEventListener("abort", abort);
        reject(e);
      },
    );
  });
}

