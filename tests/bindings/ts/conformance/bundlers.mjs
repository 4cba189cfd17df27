// The hello package in a page built by esbuild and by Vite, as docs/typescript-binding.md says
// to bundle it, each page read in chromium. VORPA_TS_TOOLS names the directory whose
// node_modules hold esbuild, vite and playwright-core.

import assert from "node:assert/strict";
import { copyFileSync, mkdirSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { pathToFileURL } from "node:url";
import { withPages } from "./chromium_page.mjs";

const tools = join(process.env.VORPA_TS_TOOLS, "node_modules");
const tool = async (path) => import(pathToFileURL(join(tools, path)).href);

// Inside the host directory, so that "hello" resolves to its node_modules as in a user's project.
const work = join(process.cwd(), "bundlers");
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

// esbuild copies no asset: program.wasm is served beside the bundle, where import.meta.url points.
const esbuild = (await tool("esbuild/lib/main.js")).default;
const esbuilt = join(work, "esbuild");
await esbuild.build({ entryPoints: [join(app, "main.js")], bundle: true, platform: "browser",
                      format: "esm", external: ["node:*"], outdir: esbuilt, logLevel: "error" });
copyFileSync(join(app, "index.html"), join(esbuilt, "index.html"));
copyFileSync(join(process.cwd(), "node_modules/hello/program.wasm"), join(esbuilt, "program.wasm"));

// Vite makes program.wasm an asset of the build by itself.
const vite = await tool("vite/dist/node/index.js");
const vitebuilt = join(work, "vite");
await vite.build({ root: app, base: "./", configFile: false, logLevel: "error",
                   build: { outDir: vitebuilt, emptyOutDir: true } });
const assets = readdirSync(join(vitebuilt, "assets"));
assert.ok(assets.some((name) => name.endsWith(".wasm")), `no program.wasm among ${assets}`);

await withPages(work, async (shown) => {
  for (const bundler of ["esbuild", "vite"]) {
    const result = await shown(`${bundler}/index.html`);
    assert.equal(result, "add 2 3 = 5", bundler);
    console.log(`${bundler}: ${result}`);
  }
});
