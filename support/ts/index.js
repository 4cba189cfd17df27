// vorpa-ts: the support package of the TypeScript bindings that vorpa generates for Lean
// programs. A generated index.js loads its program.wasm with `Program.load`, describes its
// types with descriptors and exchanges values with the program in vorpa's wire format.

export { parseAssurance } from "./lib/assurance.js";
export {
  LeanEIOError,
  LeanError,
  LeanIOError,
  MalformedError,
  MissingFacilityError,
  ProgramStoppedError,
  at,
} from "./lib/errors.js";
export { Opaque } from "./lib/handles.js";
export { Program } from "./lib/program.js";
export { asyncProgram, eio, io, value } from "./lib/results.js";
export {
  BOOL,
  BYTE_ARRAY,
  CHAR,
  FLOAT,
  FLOAT32,
  FLOAT_ARRAY,
  INT,
  INT8,
  INT16,
  INT32,
  INT64,
  ISIZE,
  NAT,
  OPAQUE,
  STRING,
  Type,
  UINT8,
  UINT16,
  UINT32,
  UINT64,
  UNIT,
  USIZE,
  array,
  except,
  func,
  inductive,
  inductiveExpr,
  list,
  opaque,
  option,
  pair,
  provided,
} from "./lib/types.js";
export { Reader, Writer } from "./lib/wire.js";
