// Values of any depth. A composite value (an option, a list, a pair, a value of one of the
// program's recursive or generic types) is written and read by one loop over a stack of frames
// kept on the heap, not by recursion on the engine's stack, which gives out near 10,000 levels.
// A composite type says what its value holds through two steps that the loop drives:
//
//   enter(w, v, frame)  checks v, writes what comes before its parts and names the parts in
//                       the frame;
//   open(r, frame)      reads what comes before the parts and returns the value, whose parts
//                       the frame names for the loop to fill in.
//
// The frame's parts are `value[keys[i]]` (or `value[i]` without keys), of type `types[i]` (or
// `one`), for i below `count`. Parts of any other type are written and read by their own encode
// and decode: their nesting is bounded by their type.

import { MalformedError, at } from "./errors.js";

/** How many levels of the program's recursive and generic types a value may nest, as in vorpa's
 *  Go binding: a value nested deeper, or a cyclic one, is refused. (Options, lists, pairs and
 *  Excepts add no level: only a type of the program can hold itself.) */
export const MAX_DEPTH = 2 ** 20;

let depthLimit = MAX_DEPTH;

/** Sets the depth limit (tests only; not part of the package's interface); returns the old. */
export function setDepthLimit(limit) {
  const old = depthLimit;
  depthLimit = limit;
  return old;
}

/** A value nested deeper than the limit: said without the place, which is as long as the
 *  nesting. Only a value being written can be cyclic. */
export class TooDeepError extends MalformedError {
  constructor(writing) {
    const cyclic = writing ? ", or it is cyclic" : "";
    super(`the value is nested deeper than ${depthLimit} levels${cyclic}`);
  }
}

class Frame {
  constructor() {
    this.value = null;
    this.one = null;
    this.types = null;
    this.keys = null;
    this.count = 0;
    this.i = 0;
    // Whether the value is of one of the program's types, which count toward the limit.
    this.counted = false;
  }

  /** Names the parts of `value`: `count` of them, of the types `types` or all of `one`, found
   *  under `keys` or at their positions. */
  parts(value, one, types, keys, count) {
    this.value = value;
    this.one = one;
    this.types = types;
    this.keys = keys;
    this.count = count;
  }
}

// Frames kept for reuse, one stack per loop running at once (a getter of a value being written
// may call the program, and a part of bounded type may hold composites of its own).
const stacks = [];
let running = 0;
// A stack that went deep gives back what it grew beyond this.
const KEPT_FRAMES = 1024;

// Where one loop is in its value: the frames of the composites it is inside, innermost last,
// and the levels of the program's types among them.
class Walk {
  constructor(writing) {
    this.frames = stacks[running] ?? (stacks[running] = []);
    running += 1;
    this.depth = 0;
    this.levels = 0;
    this.reached = 0;
    this.writing = writing;
  }

  /** The innermost frame. */
  top() {
    return this.frames[this.depth - 1];
  }

  /** The frame for a part of `type`, ready for its steps; refused beyond the limit. */
  prepare(type) {
    const frame = this.frames[this.depth] ?? (this.frames[this.depth] = new Frame());
    frame.i = 0;
    frame.counted = type.declared;
    if (type.declared) {
      if (this.levels >= depthLimit) throw new TooDeepError(this.writing);
      this.levels += 1;
    }
    return frame;
  }

  /** Goes into the part whose frame the steps filled, or past it where it has no parts. */
  descend() {
    const frame = this.frames[this.depth];
    if (frame.count !== 0) {
      this.depth += 1;
      if (this.depth > this.reached) this.reached = this.depth;
    } else {
      this.leave(frame);
    }
  }

  /** Leaves the innermost frame, whose parts are all done. */
  ascend() {
    this.depth -= 1;
    this.leave(this.frames[this.depth]);
  }

  leave(frame) {
    if (frame.counted) this.levels -= 1;
    if (this.depth > 0) this.frames[this.depth - 1].i += 1;
  }

  /** Gives the frames back, letting go of the value. */
  end() {
    running -= 1;
    const frames = this.frames;
    // Frame `reached` may hold a part without parts.
    for (let d = 0; d <= this.reached && d < frames.length; d++) frames[d].value = null;
    if (frames.length > KEPT_FRAMES) frames.length = KEPT_FRAMES;
  }
}

// The step that leads from a frame to the part it is at, as refusals name it.
function stepOf(frame) {
  return frame.keys === null ? `[${frame.i}]` : `.${frame.keys[frame.i]}`;
}

/** Writes `v`, a value of the composite type `type`. A refused part names its place. */
export function writeNested(w, type, v) {
  const walk = new Walk(true);
  let i = 0;
  try {
    type.enter(w, v, walk.prepare(type));
    walk.descend();
    while (walk.depth > 0) {
      const frame = walk.top();
      const { value, one, types, keys, count } = frame;
      let part = null;
      for (i = frame.i; i < count; i++) {
        part = one ?? types[i];
        if (part.enter != null) break;
        part.encode(w, keys === null ? value[i] : value[keys[i]]);
      }
      if (i === count) {
        walk.ascend();
        continue;
      }
      frame.i = i;
      part.enter(w, keys === null ? value[i] : value[keys[i]], walk.prepare(part));
      walk.descend();
    }
  } catch (error) {
    if (!(error instanceof TooDeepError) && walk.depth > 0) {
      walk.top().i = i;
      for (let d = walk.depth - 1; d >= 0; d--) at(error, stepOf(walk.frames[d]));
    }
    throw error;
  } finally {
    walk.end();
  }
}

/** Reads a value of the composite type `type`. */
export function readNested(r, type) {
  const walk = new Walk(false);
  try {
    const root = type.open(r, walk.prepare(type));
    walk.descend();
    while (walk.depth > 0) {
      const frame = walk.top();
      const { value, one, types, keys, count } = frame;
      let part = null;
      let i = frame.i;
      for (; i < count; i++) {
        part = one ?? types[i];
        if (part.open != null) break;
        if (keys === null) value[i] = part.decode(r);
        else value[keys[i]] = part.decode(r);
      }
      if (i === count) {
        walk.ascend();
        continue;
      }
      frame.i = i;
      const inner = part.open(r, walk.prepare(part));
      if (keys === null) value[i] = inner;
      else value[keys[i]] = inner;
      walk.descend();
    }
    return root;
  } finally {
    walk.end();
  }
}
