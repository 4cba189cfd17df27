// JavaScript values as refusals and failures quote them: short, whatever the value's size, so
// that a message never carries a whole string, a bigint of a million digits or a deep object.

// The characters of a string, or the digits of a bigint, that a message keeps.
const KEPT = 40;
// A bigint of more bits than this is quoted in hex: its decimal digits take time to make.
const DECIMAL_BITS = 4096;
// How deep and how many members or elements of an object a message shows.
const SHOWN_DEPTH = 3;
const SHOWN_MEMBERS = 6;

/** A readable name of a JavaScript value's kind. */
export function kindOf(v) {
  if (v === null || v === undefined) return String(v);
  if (Array.isArray(v)) return "an array";
  if (v instanceof Uint8Array) return "a Uint8Array";
  return typeof v === "object" ? "an object" : `a ${typeof v}`;
}

/** A bigint as its digits, cut after the first 40 with the count of what it holds. */
export function bigintText(v) {
  const sign = v < 0n ? "-" : "";
  const hex = (v < 0n ? -v : v).toString(16);
  const bits = hex.length * 4 - (Math.clz32(parseInt(hex[0], 16)) - 28);
  if (bits > DECIMAL_BITS) return `${sign}0x${hex.slice(0, KEPT)}… (${bits} bits)`;
  const digits = `${v < 0n ? -v : v}`;
  if (digits.length <= KEPT) return `${sign}${digits}`;
  return `${sign}${digits.slice(0, KEPT)}… (${digits.length} digits)`;
}

function stringText(v) {
  return JSON.stringify(v.length > KEPT ? v.slice(0, KEPT) + "…" : v);
}

/** The value in a refusal: strings and bigints as literals, cut; objects and arrays by kind. */
export function preview(v) {
  if (typeof v === "string") return stringText(v);
  if (typeof v === "bigint") return `${bigintText(v)}n`;
  if (typeof v === "number" || typeof v === "boolean" || v === null || v === undefined) {
    return String(v);
  }
  return kindOf(v);
}

/** A value that Lean made, shown with its parts (a few levels, a few members each). */
export function show(v, depth = 0) {
  if (typeof v !== "object" || v === null) return preview(v);
  // Handles and typed arrays show no members of their own.
  if (!Array.isArray(v) && Object.getPrototypeOf(v) !== Object.prototype) return kindOf(v);
  if (depth >= SHOWN_DEPTH) return Array.isArray(v) ? "[…]" : "{…}";
  const entries = Array.isArray(v) ? v : Object.entries(v);
  const parts = entries
    .slice(0, SHOWN_MEMBERS)
    .map((e) => (Array.isArray(v) ? show(e, depth + 1) : `${e[0]}: ${show(e[1], depth + 1)}`));
  if (entries.length > SHOWN_MEMBERS) parts.push("…");
  if (Array.isArray(v)) return `[${parts.join(", ")}]`;
  return parts.length === 0 ? "{}" : `{ ${parts.join(", ")} }`;
}
