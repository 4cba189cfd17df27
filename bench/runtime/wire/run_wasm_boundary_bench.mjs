// Times the loops of wasm_boundary_bench.c under Node.js's WASI: the least time of seven runs
// of each, per call, and their ratio.
// Usage: node run_wasm_boundary_bench.mjs MODULE.wasm [CALLS]
//        node run_wasm_boundary_bench.mjs MODULE.wasm --only-entry-point CALLS
// The second form makes the calls once and prints nothing; under valgrind --tool=callgrind,
// two call counts give the instructions per call (run Node.js with --no-liftoff, so that the
// module is compiled once, not tiered up part way through).
import { readFileSync } from "node:fs";
import { WASI } from "node:wasi";

const [modulePath, second, third] = process.argv.slice(2);
const wasi = new WASI({ version: "preview1", args: [], env: {}, returnOnExit: true });
const module = await WebAssembly.compile(readFileSync(modulePath));
const instance = await WebAssembly.instantiate(module, wasi.getImportObject());
wasi.initialize(instance);
const { entry_point_add: entryPoint, direct_add: direct } = instance.exports;

// Each loop sums the low byte of 40 + i mod 256, as a UInt32 (each 256 calls add 32,640),
// without a loop over the calls that would count in the instructions per call.
const expected = (calls) => {
  let sum = Math.floor(calls / 256) * 32640;
  for (let i = 0; i < calls % 256; ++i) sum += (i + 40) & 255;
  return sum >>> 0;
};

if (second === "--only-entry-point") {
  const calls = Number(third);
  if (entryPoint(calls) !== expected(calls)) throw new Error("wrong answer");
} else {
  const calls = Number(second ?? 1000000);
  const least = (loop) => {
    let best = Infinity;
    for (let run = 0; run < 7; ++run) {
      const start = process.hrtime.bigint();
      const sum = loop(calls);
      const ns = Number(process.hrtime.bigint() - start) / calls;
      if (sum !== expected(calls)) throw new Error("wrong answer");
      best = Math.min(best, ns);
    }
    return best;
  };
  entryPoint(1000);
  const entryNs = least(entryPoint);
  const directNs = least(direct);
  console.log(`entry point ${entryNs.toFixed(1)} ns per call, direct call ${directNs.toFixed(2)} ns, ` +
              `ratio ${(entryNs / directNs).toFixed(1)}`);
}
