// Runs a WebAssembly command module under Node.js's WASI with a fresh directory preopened as
// /sandbox, which the module gets as its one argument; exits with the module's status.
// Usage: node run_wasi.mjs MODULE.wasm
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { WASI } from "node:wasi";

const sandbox = mkdtempSync(join(tmpdir(), "vorpa-wasi-"));
try {
  const wasi = new WASI({ version: "preview1", args: ["module", "/sandbox"], env: {},
                          preopens: { "/sandbox": sandbox }, returnOnExit: true });
  const module = await WebAssembly.compile(readFileSync(process.argv[2]));
  const instance = await WebAssembly.instantiate(module, wasi.getImportObject());
  process.exitCode = wasi.start(instance);
} finally {
  rmSync(sandbox, { recursive: true, force: true });
}
