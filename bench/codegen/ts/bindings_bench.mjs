// The cost of the TypeScript binding, measured against plain WebAssembly in the same run: a
// UInt32 addition through the generated method `addUint32` of the conformance package (the
// arguments written in the wire format, the program's entry point, the result read back)
// against a call of a WebAssembly export doing the same addition (add.wasm, from add.c);
// goal: at most 5 times. Also the size of program.wasm of the packages given (goal for
// examples/hello: at most 1 MiB). Run it with bench/codegen/ts/run.
import { readFileSync, statSync } from "node:fs";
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
const binding = best((i) => program.addUint32(i, 3), 100_000);
let sink = 0;
const plain = best((i) => (sink += add(i, 3)), 10_000_000);
// The sum keeps the plain calls from being optimised away.
if (sink === 0) throw new Error("the plain additions added nothing");
console.log(`UInt32 add: binding ${binding.toFixed(0)} ns, plain WebAssembly export ` +
            `${plain.toFixed(1)} ns, ${(binding / plain).toFixed(0)} times (goal: at most 5)`);
for (const module of process.argv.slice(2)) {
  const bytes = statSync(module).size;
  console.log(`${module}: ${bytes} bytes, ${(bytes / 1048576).toFixed(2)} MiB (goal for ` +
              "examples/hello: at most 1 MiB)");
}
