// The assurance document a generated package carries: what the program's Lean code claims and
// proves of each export, what it trusts, and what it assumes of the host's facilities.

function deepFreeze(value) {
  if (value !== null && typeof value === "object") {
    for (const member of Object.values(value)) deepFreeze(member);
    Object.freeze(value);
  }
  return value;
}

/** The document as a read-only object of its JSON members (`program`, `exports`, `claims`,
 *  `facilities`, ...). */
export function parseAssurance(document) {
  if (document === null || typeof document !== "object" || Array.isArray(document)) {
    throw new TypeError("an assurance document is a JSON object");
  }
  return deepFreeze(structuredClone(document));
}
