// The cost of the TypeScript binding, measured against plain WebAssembly in the same run: a
// UInt32 addition through the generated method `addUint32` of the conformance package (the
// arguments written in the wire format, the program's entry point, the result read back)
// against a call of a WebAssembly export doing the same addition (add.wasm, from add.c);
// goal: at most 5 times. To show what of the binding's time is the module's own, also the
// entry point alone, called from JavaScript on an input written once. The time of calls with
// values of other shapes (no goal: to compare before and after a change of the descriptors),
// and of a Nat of 1 MiB beside a hex round trip of it.
// And the size of program.wasm of the packages given (goal for examples/hello: at most 1 MiB).
// Run it with bench/codegen/ts/run.
import { readFileSync, statSync } from "node:fs";
import { PerformanceObserver, constants } from "node:perf_hooks";
import { WASI } from "node:wasi";
import * as L from "vorpa-ts";
import { load } from "conformance";

// The least CPU time per call over seven runs: a shared machine's load inflates wall time
// more than the work.
function best(call, number) {
  let least = Infinity;
  for (let run = 0; run < 7; run++) {
    const start = process.cpuUsage();
    for (let i = 0; i < number; i++) call(i);
    const used = process.cpuUsage(start);
    least = Math.min(least, (used.user + used.system) * 1000 / number);
  }
  return least;
}

const program = await load({ facilities: { store: { get: () => null, put: () => {} } } });
const { instance } = await WebAssembly.instantiate(readFileSync("add.wasm"));
const add = instance.exports.add;
if (program.addUint32(2, 3) !== 5 || add(2, 3) !== 5) throw new Error("the additions disagree");
// The young generation's collections while the binding is measured: once V8 has optimised the
// generated method with the package's whole fast way inlined, a call allocates nothing; with a
// piece of it left out, the method's arrays are allocated on every call again (some 13
// collections per 10^5 calls).
let scavenges = 0;
const collections = new PerformanceObserver((list) => {
  for (const entry of list.getEntries()) {
    if (entry.detail?.kind === constants.NODE_PERFORMANCE_GC_MINOR) scavenges += 1;
  }
});
collections.observe({ entryTypes: ["gc"] });
const binding = best((i) => program.addUint32(i, 3), 100_000);
// The entries arrive after a turn of the event loop.
await new Promise((resolve) => setTimeout(resolve, 10));
collections.disconnect();
let sink = 0;
const plain = best((i) => (sink += add(i, 3)), 10_000_000);
// The sum keeps the plain calls from being optimised away.
if (sink === 0) throw new Error("the plain additions added nothing");
console.log(`UInt32 add: binding ${binding.toFixed(0)} ns, plain WebAssembly export ` +
            `${plain.toFixed(1)} ns, ${(binding / plain).toFixed(1)} times (goal: at most 5); ` +
            `${scavenges} young-generation collections in its 7 x 10^5 calls`);

// The entry point of addUint32 in a module of its own: the input 2, 3 written once, each call
// its output read and freed, as the binding does at the least.
async function entryPointAlone(module) {
  const wasi = new WASI({ version: "preview1", returnOnExit: true });
  const { instance } = await WebAssembly.instantiate(readFileSync(module), {
    wasi_snapshot_preview1: wasi.getImportObject().wasi_snapshot_preview1,
    vorpa: { host_dispatch: () => 2, host_retain: () => {}, host_release: () => {} },
  });
  wasi.initialize(instance);
  const exports = instance.exports;
  exports.vorpa_wasm_use_host();
  exports.conformance__types();
  // The facility's two operations, never called here.
  exports.conformance__set_host_extern(0, 1n);
  exports.conformance__set_host_extern(1, 2n);
  const out = exports.vorpa_wasm_buffer_new();
  const input = exports.vorpa_wasm_alloc(8);
  let view = new DataView(exports.memory.buffer);
  view.setUint32(input, 2, true);
  view.setUint32(input + 4, 3, true);
  // A grown memory leaves the views of the old one without length.
  let bytes = new Uint8Array(exports.memory.buffer);
  const entry = exports.conformance__call_l_Conformance_daddUInt32;
  const free = exports.vorpa_buffer_free;
  return () => {
    entry(input, 8, out);
    if (bytes.length === 0) {
      bytes = new Uint8Array(exports.memory.buffer);
      view = new DataView(exports.memory.buffer);
    }
    sink += view.getUint32(view.getUint32(out, true), true);
    free(out);
  };
}
const conformanceModule = new URL("./program.wasm", import.meta.resolve("conformance"));
const alone = best(await entryPointAlone(conformanceModule), 100_000);
console.log(`  of which the entry point alone ${alone.toFixed(0)} ns ` +
            `(${(alone / plain).toFixed(1)} times the plain export)`);
// Values that are not of one size, written and read by the descriptors: a structure, a list, a
// recursive type (a balanced tree of 63 nodes, mirrored by Lean) and a generic one.
const tree = (depth) => depth === 0 ? { kind: "leaf" }
  : { kind: "node", left: tree(depth - 1), value: BigInt(depth), right: tree(depth - 1) };
const balanced = tree(6);
const numbers = Array.from({ length: 100 }, (_, i) => BigInt(i));
const box = { value: "old", count: 1n };
const point = { x: 1.5, y: -2, tag: "p" };
for (const [what, call, number] of [
  ["Point translate", () => program.translate(point, 0.5), 100_000],
  ["List Nat of 100 doubled", () => program.doubleAll(numbers), 10_000],
  ["Tree of 63 nodes mirrored", () => program.mirror(balanced), 10_000],
  ["Box String reboxed", () => program.rebox(L.STRING, "new", box), 100_000],
]) {
  console.log(`${what}: binding ${best(call, number).toFixed(0)} ns`);
}

// A Nat of 1 MiB to Lean and back (addNat with 0), beside a round trip of the same bigint
// through its hex digits in JavaScript alone: both take time linear in the value's size.
const mebibyteNat = 2n ** (8n * 1048576n) - 1n;
if (program.addNat(mebibyteNat, 0n) !== mebibyteNat) throw new Error("the Nat did not come back");
const crossing = best(() => program.addNat(mebibyteNat, 0n), 3);
const hexRoundTrip = best(() => BigInt("0x" + mebibyteNat.toString(16)), 3);
console.log(`Nat of 1 MiB both ways: binding ${(crossing / 1e6).toFixed(1)} ms, ` +
            `hex round trip ${(hexRoundTrip / 1e6).toFixed(1)} ms`);

for (const module of process.argv.slice(2)) {
  const bytes = statSync(module).size;
  console.log(`${module}: ${bytes} bytes, ${(bytes / 1048576).toFixed(2)} MiB (goal for ` +
              "examples/hello: at most 1 MiB)");
}
