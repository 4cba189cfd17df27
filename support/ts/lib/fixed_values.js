// Values of the types that have one size (fixed-width numbers, floats, Bools) as they lie in
// the module's memory, written and read straight through a DataView. One function per
// direction with a case per kind keeps the calls of a fixed call monomorphic. Either answers
// that a value is not plainly one of its type (false, undefined), and then the descriptor's
// own encode or decode takes the value and gives the type's own answer or error.

/** How a type of one size lies in memory: its kind (one of the constants below) and size. */
export class Fixed {
  constructor(kind, size) {
    this.kind = kind;
    this.size = size;
  }
}

export const UINT8 = new Fixed(0, 1);
export const UINT16 = new Fixed(1, 2);
export const UINT32 = new Fixed(2, 4);
export const INT8 = new Fixed(3, 1);
export const INT16 = new Fixed(4, 2);
export const INT32 = new Fixed(5, 4);
export const UINT64 = new Fixed(6, 8);
export const INT64 = new Fixed(7, 8);
export const FLOAT = new Fixed(8, 8);
export const FLOAT32 = new Fixed(9, 4);
export const BOOL = new Fixed(10, 1);

// The bounds and sizes of the integer kinds of at most 32 bits, the first six.
const INT32_KIND = 5;
const LOW = [0, 0, 0, -128, -32768, -2147483648];
const HIGH = [255, 65535, 4294967295, 127, 32767, 2147483647];
const SIZE = [1, 2, 4, 1, 2, 4];

const INT64_LOW = -(2n ** 63n);
const INT64_HIGH = 2n ** 63n - 1n;
const UINT64_HIGH = 2n ** 64n - 1n;

/** Writes `v` at `at` as a value of `kind`; false, writing nothing, where it is not one. Small
 *  enough to be inlined where the integers of at most 32 bits are written; a negative one is
 *  written as its two's complement, which is how setUint8/16/32 convert it. */
export function putFixed(kind, view, at, v) {
  if (kind > INT32_KIND) return putOther(kind, view, at, v);
  if (typeof v !== "number" || !Number.isInteger(v) || v < LOW[kind] || v > HIGH[kind]) return false;
  const size = SIZE[kind];
  if (size === 4) view.setUint32(at, v, true);
  else if (size === 2) view.setUint16(at, v, true);
  else view.setUint8(at, v);
  return true;
}

function putOther(kind, view, at, v) {
  switch (kind) {
    case 6:
      if (typeof v !== "bigint" || v < 0n || v > UINT64_HIGH) return false;
      view.setBigUint64(at, v, true);
      return true;
    case 7:
      if (typeof v !== "bigint" || v < INT64_LOW || v > INT64_HIGH) return false;
      view.setBigInt64(at, v, true);
      return true;
    case 8:
      if (typeof v !== "number") return false;
      view.setFloat64(at, v, true);
      return true;
    case 9:
      if (typeof v !== "number") return false;
      view.setFloat32(at, v, true);
      return true;
    case 10:
      if (typeof v !== "boolean") return false;
      view.setUint8(at, v ? 1 : 0);
      return true;
    default:
      return false;
  }
}

/** The value of `kind` at `at`; undefined where the bytes are not one. */
export function getFixed(kind, view, at) {
  switch (kind) {
    case 0:
      return view.getUint8(at);
    case 1:
      return view.getUint16(at, true);
    case 2:
      return view.getUint32(at, true);
    case 3:
      return view.getInt8(at);
    case 4:
      return view.getInt16(at, true);
    case 5:
      return view.getInt32(at, true);
    case 6:
      return view.getBigUint64(at, true);
    case 7:
      return view.getBigInt64(at, true);
    case 8:
      return view.getFloat64(at, true);
    case 9:
      return view.getFloat32(at, true);
    case 10: {
      const b = view.getUint8(at);
      return b > 1 ? undefined : b === 1;
    }
    default:
      return undefined;
  }
}
