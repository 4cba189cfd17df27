// Runs a WebAssembly command module under Node.js's WASI; exits with the module's status.
// Usage: node run_wasi.mjs MODULE.wasm [FILE]
// The module's one argument is a fresh directory preopened as /sandbox, or, given FILE, the
// path of FILE in its own directory, preopened as /input.
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { basename, dirname, join, resolve } from "node:path";
import { WASI } from "node:wasi";

const file = process.argv[3];
const sandbox = file === undefined ? mkdtempSync(join(tmpdir(), "vorpa-wasi-")) : null;
try {
  const preopens = sandbox !== null ? { "/sandbox": sandbox }
                                    : { "/input": dirname(resolve(file)) };
  const argument = sandbox !== null ? "/sandbox" : `/input/${basename(file)}`;
  const wasi = new WASI({ version: "preview1", args: ["module", argument], env: {}, preopens,
                          returnOnExit: true });
  const module = await WebAssembly.compile(readFileSync(process.argv[2]));
  const instance = await WebAssembly.instantiate(module, wasi.getImportObject());
  process.exitCode = wasi.start(instance);
} finally {
  if (sandbox !== null) rmSync(sandbox, { recursive: true, force: true });
}
