// The hello package in a page built by esbuild or by Vite (the one named by the argument), as
// docs/typescript-binding.md says to bundle it, the page read in chromium. VORPA_ESBUILD names an
// esbuild executable and VORPA_VITE Vite's node module (tests/bindings/ts/ts_tools.py).

import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { copyFileSync, mkdirSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { pathToFileURL } from "node:url";
import { withPages } from "./chromium_page.mjs";

const bundler = process.argv[2];

// Inside the host directory, so that "hello" resolves to its node_modules as in a user's project;
// one directory per bundler, as the two run at once.
const work = join(process.cwd(), "bundlers", bundler);
rmSync(work, { recursive: true, force: true });
const app = join(work, "app");
mkdirSync(app, { recursive: true });
writeFileSync(join(app, "main.js"), `import { load } from "hello";
const show = (text) => (document.getElementById("result").textContent = text);
load().then((program) => show(\`add 2 3 = \${program.add(2n, 3n)}\`),
            (error) => show(\`error: \${error.message}\`));
`);
writeFileSync(join(app, "index.html"), `<!doctype html>
<html><head><meta charset="utf-8"><script type="module" src="./main.js"></script></head>
<body><p id="result">loading</p></body></html>
`);

const built = join(work, "page");
if (bundler === "esbuild") {
  // esbuild copies no asset: program.wasm is served beside the bundle, where import.meta.url
  // points.
  execFileSync(process.env.VORPA_ESBUILD,
               [join(app, "main.js"), "--bundle", "--platform=browser", "--format=esm",
                "--external:node:*", `--outdir=${built}`, "--log-level=error"],
               { stdio: "inherit" });
  copyFileSync(join(app, "index.html"), join(built, "index.html"));
  copyFileSync(join(process.cwd(), "node_modules/hello/program.wasm"), join(built, "program.wasm"));
} else if (bundler === "vite") {
  // Vite makes program.wasm an asset of the build by itself.
  const vite = await import(pathToFileURL(process.env.VORPA_VITE).href);
  await vite.build({ root: app, base: "./", configFile: false, logLevel: "error",
                     build: { outDir: built, emptyOutDir: true } });
  const assets = readdirSync(join(built, "assets"));
  assert.ok(assets.some((name) => name.endsWith(".wasm")), `no program.wasm among ${assets}`);
} else {
  throw new Error(`bundlers.mjs: no bundler named ${bundler}`);
}

await withPages(work, async (shown) => {
  const result = await shown("page/index.html");
  assert.equal(result, "add 2 3 = 5", bundler);
  console.log(`${bundler}: ${result}`);
});
