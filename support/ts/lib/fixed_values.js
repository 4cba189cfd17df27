// Values of the types that have one size (fixed-width numbers, floats, Bools) as they lie in
// the module's memory, written and read straight through a DataView. Each layout has its own
// small writer and reader, so that a call site that always meets one layout inlines just its
// code. Either answers that a value is not plainly one of its type (false, undefined), and
// then the descriptor's own encode or decode takes the value and gives the type's own answer
// or error.

/** How a type of one size lies in memory: its size, `put(view, at, v)` writing `v` (false,
 *  writing nothing, where it is not plainly a value of the type) and `get(view, at)` reading
 *  one (undefined where the bytes are not one). */
export class Fixed {
  constructor(size, put, get) {
    this.size = size;
    this.put = put;
    this.get = get;
  }
}

// An integer of at most 32 bits is one where truncating it to its width gives it back: that
// refuses fractions, NaN, infinities and values out of range in one comparison (and takes
// -0, which is written as 0). A negative one is written as its two's complement.
export const UINT8 = new Fixed(
  1,
  (view, at, v) => {
    if (typeof v !== "number" || (v & 0xff) !== v) return false;
    view.setUint8(at, v);
    return true;
  },
  (view, at) => view.getUint8(at),
);
export const UINT16 = new Fixed(
  2,
  (view, at, v) => {
    if (typeof v !== "number" || (v & 0xffff) !== v) return false;
    view.setUint16(at, v, true);
    return true;
  },
  (view, at) => view.getUint16(at, true),
);
export const UINT32 = new Fixed(
  4,
  (view, at, v) => {
    if (typeof v !== "number" || v >>> 0 !== v) return false;
    view.setUint32(at, v, true);
    return true;
  },
  (view, at) => view.getUint32(at, true),
);
export const INT8 = new Fixed(
  1,
  (view, at, v) => {
    if (typeof v !== "number" || (v << 24) >> 24 !== v) return false;
    view.setInt8(at, v);
    return true;
  },
  (view, at) => view.getInt8(at),
);
export const INT16 = new Fixed(
  2,
  (view, at, v) => {
    if (typeof v !== "number" || (v << 16) >> 16 !== v) return false;
    view.setInt16(at, v, true);
    return true;
  },
  (view, at) => view.getInt16(at, true),
);
export const INT32 = new Fixed(
  4,
  (view, at, v) => {
    if (typeof v !== "number" || (v | 0) !== v) return false;
    view.setInt32(at, v, true);
    return true;
  },
  (view, at) => view.getInt32(at, true),
);

const INT64_LOW = -(2n ** 63n);
const INT64_HIGH = 2n ** 63n - 1n;
const UINT64_HIGH = 2n ** 64n - 1n;

export const UINT64 = new Fixed(
  8,
  (view, at, v) => {
    if (typeof v !== "bigint" || v < 0n || v > UINT64_HIGH) return false;
    view.setBigUint64(at, v, true);
    return true;
  },
  (view, at) => view.getBigUint64(at, true),
);
export const INT64 = new Fixed(
  8,
  (view, at, v) => {
    if (typeof v !== "bigint" || v < INT64_LOW || v > INT64_HIGH) return false;
    view.setBigInt64(at, v, true);
    return true;
  },
  (view, at) => view.getBigInt64(at, true),
);
export const FLOAT = new Fixed(
  8,
  (view, at, v) => {
    if (typeof v !== "number") return false;
    view.setFloat64(at, v, true);
    return true;
  },
  (view, at) => view.getFloat64(at, true),
);
export const FLOAT32 = new Fixed(
  4,
  (view, at, v) => {
    if (typeof v !== "number") return false;
    view.setFloat32(at, v, true);
    return true;
  },
  (view, at) => view.getFloat32(at, true),
);
export const BOOL = new Fixed(
  1,
  (view, at, v) => {
    if (typeof v !== "boolean") return false;
    view.setUint8(at, v ? 1 : 0);
    return true;
  },
  (view, at) => {
    const b = view.getUint8(at);
    return b > 1 ? undefined : b === 1;
  },
);
