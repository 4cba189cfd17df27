// The byte level of vorpa's value wire format: little-endian numbers and counted byte
// strings, written into a growing buffer and read back with the runtime's own checks and
// messages. Values carry no type tags: descriptors give them meaning.

import { MalformedError } from "./errors.js";

/** One more than the largest count or length the wire format carries. */
export const LENGTH_LIMIT = 2 ** 32;

/** The runtime's limit on the elements that take no bytes (Unit, pairs of them) which one input
 *  may hold in all its lists and arrays together: they still cost an object each. */
export const WITHOUT_BYTES_LIMIT = 2 ** 20;

const encoder = new TextEncoder();

// The length that a typed array holds, which no subclass or own property can override.
const typedArrayByteLength = Object.getOwnPropertyDescriptor(
  Object.getPrototypeOf(Uint8Array.prototype),
  "byteLength",
).get;

// The buffer under a typed array, as the engine knows it.
const typedArrayBuffer = Object.getOwnPropertyDescriptor(
  Object.getPrototypeOf(Uint8Array.prototype),
  "buffer",
).get;

/** Whether typed array `view`'s buffer was detached (transferred to a worker, or given up by
 *  `ArrayBuffer.prototype.transfer`): its bytes are gone, and its length reads 0. */
export function isDetached(view) {
  if (typedArrayByteLength.call(view) !== 0) return false;
  try {
    // A view of no bytes can be made over any buffer but a detached one.
    new Uint8Array(typedArrayBuffer.call(view), 0, 0);
    return false;
  } catch {
    return true;
  }
}

/** The byte length of typed array `view`, as the engine knows it; undefined for anything else
 *  (a proxy of one). */
export function byteLength(view) {
  try {
    return typedArrayByteLength.call(view);
  } catch {
    return undefined;
  }
}

/** The bytes of one message. `taken` says whether the runtime takes over the handles it names
 *  (an answer) or only borrows them for one call (arguments); a borrowing message lists the
 *  host functions registered for it in `lent`, released once the call has ended. */
export class Writer {
  constructor(program, taken) {
    this.program = program;
    this.taken = taken;
    this.lent = [];
    this.bytes = new Uint8Array(64);
    this.view = new DataView(this.bytes.buffer);
    this.size = 0;
    this.withoutBytesLeft = WITHOUT_BYTES_LIMIT;
  }

  /** Empties the writer for another message that borrows. */
  reset() {
    this.size = 0;
    this.withoutBytesLeft = WITHOUT_BYTES_LIMIT;
    this.taken = false;
    if (this.lent.length !== 0) this.lent = [];
    return this;
  }

  reserve(count) {
    const needed = this.size + count;
    if (needed <= this.bytes.length) return;
    let capacity = this.bytes.length * 2;
    while (capacity < needed) capacity *= 2;
    const bytes = new Uint8Array(capacity);
    bytes.set(this.bytes.subarray(0, this.size));
    this.bytes = bytes;
    this.view = new DataView(bytes.buffer);
  }

  u8(v) {
    this.reserve(1);
    this.bytes[this.size++] = v;
  }

  u16(v) {
    this.reserve(2);
    this.view.setUint16(this.size, v, true);
    this.size += 2;
  }

  u32(v) {
    this.reserve(4);
    this.view.setUint32(this.size, v, true);
    this.size += 4;
  }

  u64(v) {
    this.reserve(8);
    this.view.setBigUint64(this.size, BigInt(v), true);
    this.size += 8;
  }

  f32(v) {
    this.reserve(4);
    this.view.setFloat32(this.size, v, true);
    this.size += 4;
  }

  f64(v) {
    this.reserve(8);
    this.view.setFloat64(this.size, v, true);
    this.size += 8;
  }

  /** A count or byte length, refused at 2^32 or more. */
  length(n) {
    if (n >= LENGTH_LIMIT) {
      throw new MalformedError("a value exceeds the wire format's 2^32 length limit");
    }
    this.u32(n);
  }

  /** Counts `n` elements that take no bytes against the message's share, refused beyond it as
   *  the runtime would refuse them, before anything is built for them. */
  withoutBytes(n) {
    if (n > this.withoutBytesLeft) {
      throw new MalformedError(
        `a count of ${n} elements that take no bytes exceeds the ${WITHOUT_BYTES_LIMIT} such elements that one input may hold`,
      );
    }
    this.withoutBytesLeft -= n;
  }

  /** The bytes of a Uint8Array, as many as it holds. */
  raw(data) {
    const n = byteLength(data);
    this.reserve(n);
    this.bytes.set(data, this.size);
    this.size += n;
  }

  /** A string's UTF-8 bytes, counted. */
  utf8(text) {
    this.reserve(4 + text.length * 3);
    const { written } = encoder.encodeInto(text, this.bytes.subarray(this.size + 4));
    this.view.setUint32(this.size, written, true);
    this.size += 4 + written;
  }

  /** The bytes written so far. */
  data() {
    return this.bytes.subarray(0, this.size);
  }
}

// A leading U+FEFF is text like any other: Lean's strings cross unchanged.
const decoder = new TextDecoder("utf-8", { fatal: true, ignoreBOM: true });

// Wider numbers are read through these eight bytes: a DataView of each message would cost
// more than the message's numbers.
const scratch = new DataView(new ArrayBuffer(8));
const scratchBytes = new Uint8Array(scratch.buffer);

/** Reads one message. `program` is the program whose runtime wrote it. */
export class Reader {
  constructor(bytes, program) {
    this.bytes = bytes;
    this.pos = 0;
    this.program = program;
  }

  short(width) {
    return new MalformedError(
      `wire data ends after ${this.bytes.length} bytes; ${width} more expected`,
    );
  }

  need(width) {
    if (this.pos + width > this.bytes.length) throw this.short(width);
    const at = this.pos;
    this.pos += width;
    return at;
  }

  // The next `width` bytes in the scratch view.
  wide(width) {
    const at = this.need(width);
    scratchBytes.set(this.bytes.subarray(at, at + width));
    return scratch;
  }

  u8() {
    return this.bytes[this.need(1)];
  }

  u16() {
    const at = this.need(2);
    return this.bytes[at] | (this.bytes[at + 1] << 8);
  }

  u32() {
    const at = this.need(4);
    const b = this.bytes;
    return (b[at] | (b[at + 1] << 8) | (b[at + 2] << 16)) + b[at + 3] * 0x1000000;
  }

  u64() {
    return this.wide(8).getBigUint64(0, true);
  }

  i64() {
    return this.wide(8).getBigInt64(0, true);
  }

  f32() {
    return this.wide(4).getFloat32(0, true);
  }

  f64() {
    return this.wide(8).getFloat64(0, true);
  }

  /** A count of elements that take at least `minSize` bytes each, refused when the rest of
   *  the message cannot hold them; any count of elements of no bytes (`minSize` 0). */
  length(minSize) {
    const n = this.u32();
    if (n * minSize > this.bytes.length - this.pos) {
      throw new MalformedError(`a length of ${n} exceeds the remaining wire data`);
    }
    return n;
  }

  /** The next `count` bytes, as a view of the message. */
  take(count) {
    const at = this.need(count);
    return this.bytes.subarray(at, at + count);
  }

  /** A counted UTF-8 string. */
  utf8() {
    const bytes = this.take(this.length(1));
    try {
      return decoder.decode(bytes);
    } catch (error) {
      if (error instanceof TypeError) throw new MalformedError("a string is not valid UTF-8");
      // The engine's limit on a string's length (Node.js's is about 512 MiB).
      throw new RangeError(`a string of ${bytes.length} bytes is too long for a JavaScript string`);
    }
  }

  /** Refuses bytes left after the message. */
  finish() {
    const left = this.bytes.length - this.pos;
    if (left !== 0) throw new MalformedError(`${left} unexpected bytes after the wire data`);
  }
}
