// A host written against the conformance program's declarations, which `tsc --noEmit
// --strict` checks together with the generated index.d.ts and vorpa-ts's. The lines expected
// to be errors at the end must stay errors: the declarations refuse those values.

import * as L from "vorpa-ts";
import {
  ASSURANCE,
  Counter,
  load,
  LeanIOError,
  MalformedError,
  type Conformance,
  type ConformanceStore,
  type OpHandler,
  type Point,
  type Tree,
} from "conformance";

const stored = new Map<string, bigint>();
const store: ConformanceStore = {
  get: (key: string) => {
    const found = stored.get(key);
    return found === undefined ? null : { some: found };
  },
  put: (key: string, value: bigint) => {
    stored.set(key, value);
  },
};

const program: Conformance = await load({ facilities: { store } });
// The error classes come from the generated package as well as from vorpa-ts.
const refusedInput = (error: unknown): error is MalformedError => error instanceof MalformedError;
const failedIO: typeof L.LeanIOError = LeanIOError;
const sum: bigint = program.addNat(1n, 2n);
const byte: number = program.addUint8(200, 55);
const tree: Tree = program.mirror({ kind: "node", left: { kind: "leaf" }, value: 1n, right: { kind: "leaf" } });
const value: bigint | undefined = tree.kind === "node" ? tree.value : undefined;
const point: Point = program.translate({ x: 1.5, y: -2, tag: "p" }, 0.25);
const handler: OpHandler = { double: (n) => n * 2n, shout: async (text) => `${text}!` };
const [shouted, doubled]: [string, bigint] = await program.askTwice(handler, 21n, "hi");
const boxed = program.rebox(L.STRING, "new", { value: "old", count: 0n });
const text: string = boxed.value;
const counter: Counter = program.counterBump(program.counterNew(10n));
const divided: L.Except<string, bigint> = program.safeDiv(1n, 0n);
const message: string | undefined = "error" in divided ? divided.error : undefined;
const bumped: L.Option<bigint> = program.bump({ some: 1n }, 2n);
const add5 = program.adder(5n);
const applied: bigint = add5(37n);
const twice: bigint = program.applyTwice((n) => n + 1n, 40n);
const bytes: Uint8Array = program.pushByte(new Uint8Array([1]), 2);
const waiting: number = program.outstanding();
const assured: string = ASSURANCE.program;
try {
  program.predecessor(0n);
} catch (error) {
  if (error instanceof L.LeanEIOError) console.log(error.error);
}

// @ts-expect-error a Nat is a bigint, not a number
program.addNat(1, 2n);
// @ts-expect-error a UInt32 is a number, not a bigint
program.addUint32(1n, 2);
// @ts-expect-error a Tree's constructors are leaf and node
program.mirror({ kind: "branch" });
// @ts-expect-error the program needs its store facility
await load({});
// @ts-expect-error a handler answers double with a bigint
const wrong: OpHandler = { double: (n: bigint) => "twice", shout: (t: string) => t };

console.log(sum, byte, value, point, shouted, doubled, text, counter, message, bumped, applied,
            twice, bytes, waiting, assured, wrong, refusedInput, failedIO);
