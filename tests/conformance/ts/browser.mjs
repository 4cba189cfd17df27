// The hello package in a real browser: Debian's chromium, headless and driven by Playwright,
// opens page.html from a loopback server, which imports the package, calls `add` and shows the
// result; a copy of the package without its program.wasm shows the loader's error instead.
// VORPA_TS_TOOLS names the directory whose node_modules hold playwright-core.

import assert from "node:assert/strict";
import { copyFileSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { extname, join, resolve, sep } from "node:path";
import { pathToFileURL } from "node:url";

const { chromium } = await import(
  pathToFileURL(join(process.env.VORPA_TS_TOOLS, "node_modules/playwright-core/index.mjs")).href);

const root = process.cwd();
mkdirSync(join(root, "unlinked"), { recursive: true });
copyFileSync(join(root, "node_modules/hello/index.js"), join(root, "unlinked/index.js"));

const types = { ".html": "text/html", ".js": "text/javascript", ".wasm": "application/wasm" };
const server = createServer((request, response) => {
  const path = resolve(root, "." + decodeURIComponent(new URL(request.url, "http://x").pathname));
  let body;
  try {
    if (!path.startsWith(root + sep)) throw new Error("outside");
    body = readFileSync(path);
  } catch {
    response.writeHead(404).end();
    return;
  }
  response.writeHead(200, { "content-type": types[extname(path)] ?? "application/octet-stream" });
  response.end(body);
});
await new Promise((ready) => server.listen(0, "127.0.0.1", ready));
const origin = `http://127.0.0.1:${server.address().port}`;

const profile = mkdtempSync(join(tmpdir(), "vorpa-chromium-"));
const browser = await chromium.launchPersistentContext(profile, {
  executablePath: "/usr/bin/chromium",
  headless: true,
  args: ["--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
         "--disable-background-networking", "--disable-component-update", "--disable-sync"],
});
try {
  const shown = async (query) => {
    const page = await browser.newPage();
    await page.goto(`${origin}/page.html${query}`);
    await page.waitForFunction(() => document.getElementById("result").textContent !== "loading",
                               null, { timeout: 30000 });
    const text = await page.textContent("#result");
    await page.close();
    return text;
  };
  const result = await shown("");
  assert.equal(result, "add 2 3 = 5");
  console.log(result);
  const missing = await shown("?package=unlinked");
  assert.equal(missing, `error: cannot load ${origin}/unlinked/program.wasm: 404`);
  console.log(missing);
} finally {
  await browser.close();
  server.close();
  rmSync(profile, { recursive: true, force: true });
}
