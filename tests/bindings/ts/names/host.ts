// Calls the names program through its TypeScript package, checked by `tsc --strict` together
// with the package's index.d.ts and run in node: methods named like JavaScript's special
// methods, parameters named like the package's helpers, types named like JavaScript's globals
// and like type parameters, a facility whose id ends in `program` and an async export.

import { aType, bType, load, type A, type B, type Names, type NamesProgram, type OpHandler, type Pair, type Task } from "names";

let stored = 0n;
const program: NamesProgram = {
  put: (_key: string, value: bigint) => {
    stored = value;
  },
  getIt: (_key: string) => stored,
};

// A `then` method would make the program a thenable that this await never resolves to.
const names: Names = await load({ facilities: { program } });
const failures: string[] = [];
function expect(what: string, got: unknown, want: unknown): void {
  if (JSON.stringify(got, (_, v) => (typeof v === "bigint" ? `${v}n` : v)) !==
      JSON.stringify(want, (_, v) => (typeof v === "bigint" ? `${v}n` : v))) {
    failures.push(`${what}: ${String(got)}, expected ${String(want)}`);
  }
}

expect("then", names.then_(10n), 11n);
expect("constructor", names.constructor_(10n), 12n);
expect("type", names.type(10n), 13n);
expect("new", names.new(10n), 14n);
expect("toString", names.toString(10n), 16n);
expect("print", names.print(10n), 18n);
expect("set", names.set(10n), 21n);
expect("delete", names.delete(10n), 25n);
expect("helpers", names.helpers(1n, 2n, 3n, 4n, 5n, 6n, 7n, 8n, 9n, 10n), 55n);

const a: A = { type: 7n, self: "self" };
const b: B = { constructor: 3n, then: "then" };
expect("aField", names.aField(a), 7n);
const pair: Pair<A, B> = names.pair(aType(), bType(), a, b, a, b);
expect("pair", pair, { first: a, second: b, a, b });
expect("flip", names.flip(pair), { first: b, second: a, a, b });

const value = (n: bigint) => ({ value: n, next: 0n });
expect("total", names.total(value(1n), value(2n), value(3n), value(4n), value(5n), value(6n), value(7n), value(8n)), 36n);
expect("mkObj", names.mkObj(4n), { value: 4n, next: 5n });
expect("odd", names.odd({ value: 1n, next: 2n }), { value: 1n, next: 2n });
expect("paint", names.paint({ kind: "green" }), { kind: "green" });
expect("tagSum", names.tagSum({ n: 2n, m: 3n }), 5n);
expect("mkClass", names.mkClass(5n), { kind: "class", n: 5n });
expect("tokenCount", names.tokenCount({ kind: "nil", self: "x" }), 0n);
const task: Task = names.makeTask(3n, { some: { vorpaFields: 4n, next: null } });
expect("makeTask", task, { vorpaFields: 3n, next: { some: { vorpaFields: 4n, next: null } } });
expect("taskFields", names.taskFields(task), 3n);
expect("ünï cödé", names.udcnuefCuf6due9(10n), 26n);
expect("useSvc", names.useSvc("key", 41n), 42n);
expect("stored", stored, 41n);

const handler: OpHandler = { wait: (n) => n * 2n, match: async (text) => `${text}!` };
const job: [string, bigint] = await names.runJob(handler, 4n, "op");
expect("runJob", job, ["op!", 9n]);

if (failures.length > 0) throw new Error(failures.join("\n"));
console.log("names: every call answered");
