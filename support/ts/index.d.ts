// The declarations of vorpa-ts, the support package of the TypeScript bindings that vorpa
// generates: what a generated index.d.ts names, and what a host uses beside it.

/** Lean's Option: null for none, `{ some: value }` for some value. */
export type Option<T> = null | { readonly some: T };

/** Lean's Except: `{ ok: value }` or `{ error: value }`. */
export type Except<E, T> = { readonly ok: T } | { readonly error: E };

/** Writes one message of the wire format. */
export declare class Writer {
  private constructor();
  u32(v: number): void;
}

/** Reads one message of the wire format. */
export declare class Reader {
  private constructor();
  readonly program: Program;
  u32(): number;
  u64(): bigint;
}

/** Describes a Lean type whose values are T in JavaScript. */
export declare class Type<T> {
  constructor(
    expr: Uint8Array,
    encode: (w: Writer, v: T) => void,
    decode: (r: Reader) => T,
    canBeNull?: boolean,
  );
  readonly expr: Uint8Array;
  readonly canBeNull: boolean;
  encode(w: Writer, v: T): void;
  decode(r: Reader): T;
}

export declare const NAT: Type<bigint>;
export declare const INT: Type<bigint>;
export declare const BOOL: Type<boolean>;
export declare const UINT8: Type<number>;
export declare const UINT16: Type<number>;
export declare const UINT32: Type<number>;
export declare const UINT64: Type<bigint>;
export declare const USIZE: Type<bigint>;
export declare const INT8: Type<number>;
export declare const INT16: Type<number>;
export declare const INT32: Type<number>;
export declare const INT64: Type<bigint>;
export declare const ISIZE: Type<bigint>;
export declare const FLOAT: Type<number>;
export declare const FLOAT32: Type<number>;
export declare const CHAR: Type<string>;
export declare const STRING: Type<string>;
export declare const UNIT: Type<null>;
export declare const BYTE_ARRAY: Type<Uint8Array>;
export declare const FLOAT_ARRAY: Type<number[]>;
export declare const OPAQUE: Type<Opaque>;
/** Opaque values of one Lean type: handles returned as another Lean type are refused. */
export declare function opaque(leanType?: string): Type<Opaque>;

export declare function option<T>(element: Type<T>): Type<Option<T>>;
export declare function list<T>(element: Type<T>): Type<Array<T>>;
export declare function array<T>(element: Type<T>): Type<Array<T>>;
export declare function pair<A, B>(first: Type<A>, second: Type<B>): Type<[A, B]>;
export declare function except<E, T>(error: Type<E>, value: Type<T>): Type<Except<E, T>>;
export declare function func(params: Type<any>[], result: Type<any>): Type<(...args: any[]) => any>;
/** The type expression of declaration `index` of the program's type table applied to `args`. */
export declare function inductiveExpr(index: number, ...args: Uint8Array[]): Uint8Array;
/** The descriptor of a program's type whose values can nest without bound, as a generated
 *  index.js gives it: `describe` is its descriptor function and `args` its type arguments; each
 *  constructor is its tag (null where there is one constructor) and its fields' names and
 *  descriptors. Its values cross at any depth up to 1,048,576 levels. */
export declare function inductive<T>(
  describe: (...args: Type<any>[]) => Type<T>,
  args: Type<any>[],
  declaration: { position: number; lean: string; trivial?: boolean },
  constructors: () => [string | null, [string, Type<any>][]][],
): Type<T>;
/** The descriptor of a type that another program's package provides, as this program names it. */
export declare function provided<T>(expr: Uint8Array, type: Type<T>): Type<T>;

/** A Lean value held by handle: only the program's functions make and read it. */
export declare class Opaque {
  protected constructor(program: Program, handle: bigint, leanType?: string);
  /** The Lean type it was returned as, where the binding knows it. */
  readonly leanType: string | undefined;
  /** Gives the value back to the program now rather than when it is garbage-collected. */
  release(): void;
}

/** What a call gives back. */
export interface Result<T> {
  readonly __result?: T;
}
export declare function value<T>(t: Type<T>): Result<T>;
export declare function io<T>(t: Type<T>): Result<T>;
export declare function eio<E, T>(error: Type<E>, t: Type<T>): Result<T>;
export declare function asyncProgram<O, T>(op: Type<O>, t: Type<T>): Result<T>;

/** The system interface of a program: its arguments and environment, and under Node.js the
 *  directories it may open (guest path to host path). */
export interface Wasi {
  args?: string[];
  env?: Record<string, string>;
  preopens?: Record<string, string>;
}

/** An argument of a call: its descriptor, its value and, for refusals, its parameter's name. */
export type Argument = [Type<any>, unknown] | [Type<any>, unknown, string];

/** A loaded program.wasm, as a generated package calls it. */
export declare class Program {
  private constructor();
  static load(module: WebAssembly.Module | BufferSource, options?: { wasi?: Wasi; identity?: string }): Promise<Program>;
  types(symbol: string): void;
  hostExtern(
    symbol: string,
    index: number,
    params: Type<any>[],
    result: Result<any>,
    fn: (...args: any[]) => any,
    facility?: string,
    operation?: string,
  ): void;
  /** Each argument is its descriptor, its value and the parameter's name. */
  invoke<T>(symbol: string, typeArgs: Type<any>[], args: Argument[], result: Result<T>): T;
  driveAsync<T>(
    symbol: string,
    typeArgs: Type<any>[],
    args: Argument[],
    result: Result<T>,
    dispatch: (op: any) => [Type<any>, unknown],
    signal?: AbortSignal,
    facility?: string,
  ): Promise<T>;
  runMain(symbol: string, args: string[]): number;
  outstanding(): number;
}

/** The program's assurance document: its JSON members, read-only. */
export interface Assurance {
  readonly schema_version: number;
  readonly program: string;
  readonly exports: readonly unknown[];
  readonly [member: string]: unknown;
}
export declare function parseAssurance(document: object): Assurance;

/** A value that its Lean type cannot hold, or bytes that do not read as their Lean type. */
export declare class MalformedError extends TypeError {}
/** Notes that the refused value of `error` lies at `step` (`[3]`, `.x`) of the value around it;
 *  returns `error`, to be thrown again. */
export declare function at(error: unknown, step: string): unknown;
/** The host provides no implementation of an operation of a facility the program needs. */
export declare class MissingFacilityError extends Error {
  constructor(facility: string, operation: string);
  readonly facility: string;
  readonly operation: string;
}
/** A Lean function failed. */
export declare class LeanError extends Error {}
/** Lean's IO.Error: an IO function failed with this message; a facility method of IO type
 *  throws any error to fail the same way. */
export declare class LeanIOError extends LeanError {
  constructor(message: string);
}
/** An EIO function failed with `error`, a value of its Lean error type; a facility method of
 *  EIO type throws one to fail the same way. */
export declare class LeanEIOError<E = unknown> extends LeanError {
  constructor(error: E);
  readonly error: E;
}
/** The program stopped (a runtime panic, a trap, an exit): load it anew to go on. */
export declare class ProgramStoppedError extends Error {}
