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

/** How many levels of the program's own types a value may nest, as in vorpa's Go binding: a
 *  value nested deeper, or a cyclic one, is refused. (Options, lists, pairs and Excepts add no
 *  level: only a type of the program can hold itself.) */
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
    super(`the value is nested deeper than ${depthLimit} levels${writing ? ", or it is cyclic" : ""}`);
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

// Makes frame `depth` ready for a value of `type`; the levels of the program's own types that
// are open then, refused beyond the limit.
function frameFor(frames, depth, type, levels, writing) {
  const frame = frames[depth] ?? (frames[depth] = new Frame());
  frame.i = 0;
  frame.counted = type.declared;
  if (!type.declared) return levels;
  if (levels >= depthLimit) throw new TooDeepError(writing);
  return levels + 1;
}

function takeStack() {
  const frames = stacks[running] ?? (stacks[running] = []);
  running += 1;
  return frames;
}

// `reached` frames were used: they let go of the value.
function giveBack(frames, reached) {
  running -= 1;
  for (let d = 0; d < reached && d < frames.length; d++) frames[d].value = null;
  if (frames.length > KEPT_FRAMES) frames.length = KEPT_FRAMES;
}

// The step that leads from a frame to the part it is at, as refusals name it.
function stepOf(frame) {
  return frame.keys === null ? `[${frame.i}]` : `.${frame.keys[frame.i]}`;
}

/** Writes `v`, a value of the composite type `type`. A refused part names its place. */
export function writeNested(w, type, v) {
  const frames = takeStack();
  let depth = 0;
  let reached = 1;
  let levels = 0;
  let i = 0;
  try {
    levels = frameFor(frames, 0, type, levels, true);
    type.enter(w, v, frames[0]);
    depth = 1;
    while (depth > 0) {
      const frame = frames[depth - 1];
      const { value, one, types, keys, count } = frame;
      let part = null;
      for (i = frame.i; i < count; i++) {
        part = one ?? types[i];
        if (part.enter != null) break;
        part.encode(w, keys === null ? value[i] : value[keys[i]]);
      }
      if (i === count) {
        if (frame.counted) levels -= 1;
        depth -= 1;
        if (depth > 0) frames[depth - 1].i += 1;
        continue;
      }
      frame.i = i;
      levels = frameFor(frames, depth, part, levels, true);
      part.enter(w, keys === null ? value[i] : value[keys[i]], frames[depth]);
      // A part without parts (a leaf, none, an empty list) is done already.
      if (frames[depth].count === 0) {
        if (part.declared) levels -= 1;
        frame.i += 1;
        continue;
      }
      depth += 1;
      if (depth > reached) reached = depth;
    }
  } catch (error) {
    if (!(error instanceof TooDeepError) && depth > 0) {
      frames[depth - 1].i = i;
      for (let d = depth - 1; d >= 0; d--) at(error, stepOf(frames[d]));
    }
    throw error;
  } finally {
    giveBack(frames, reached);
  }
}

/** Reads a value of the composite type `type`. */
export function readNested(r, type) {
  const frames = takeStack();
  let reached = 1;
  try {
    let levels = frameFor(frames, 0, type, 0, false);
    const root = type.open(r, frames[0]);
    let depth = 1;
    while (depth > 0) {
      const frame = frames[depth - 1];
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
        if (frame.counted) levels -= 1;
        depth -= 1;
        if (depth > 0) frames[depth - 1].i += 1;
        continue;
      }
      frame.i = i;
      levels = frameFor(frames, depth, part, levels, false);
      const inner = part.open(r, frames[depth]);
      if (keys === null) value[i] = inner;
      else value[keys[i]] = inner;
      if (frames[depth].count === 0) {
        if (part.declared) levels -= 1;
        frame.i += 1;
        continue;
      }
      depth += 1;
      if (depth > reached) reached = depth;
    }
    return root;
  } finally {
    giveBack(frames, reached);
  }
}
