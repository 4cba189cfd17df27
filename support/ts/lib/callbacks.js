// JavaScript functions that a program calls: facility operations and functions passed to Lean
// as values. Each has a callback id, which the program counts references to through the
// host_retain and host_release imports.

export class Callbacks {
  #entries = new Map();
  #next = 1;

  /** A new id for `fn`, with one reference that the caller holds. `params` describe its
   *  arguments and `returns` its answer; `who` names it where its answer is refused. */
  register(fn, params, returns, who = "a JavaScript function passed to Lean") {
    const id = this.#next++;
    this.#entries.set(id, { fn, params, returns, who, count: 1 });
    return BigInt(id);
  }

  entry(id) {
    return this.#entries.get(Number(id));
  }

  lookup(id) {
    return this.entry(id)?.fn;
  }

  retain(id) {
    const entry = this.entry(id);
    if (entry !== undefined) entry.count += 1;
  }

  release(id) {
    const key = Number(id);
    const entry = this.#entries.get(key);
    if (entry === undefined) return;
    entry.count -= 1;
    if (entry.count === 0) this.#entries.delete(key);
  }

  /** The number of JavaScript functions the program can call now. */
  get live() {
    return this.#entries.size;
  }
}
