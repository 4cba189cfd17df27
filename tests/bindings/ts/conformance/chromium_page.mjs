// Pages of a directory served from loopback and read in Debian's chromium, headless and driven by
// Playwright. VORPA_PLAYWRIGHT_CORE names playwright-core's module (tests/bindings/ts/ts_tools.py).

import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { extname, join, resolve, sep } from "node:path";
import { pathToFileURL } from "node:url";

const types = { ".html": "text/html", ".js": "text/javascript", ".wasm": "application/wasm" };

// Serves `root` and calls `use(shown)`, where `shown(path)` opens `path` of the server and answers
// the text of its `#result` once it no longer reads "loading".
export async function withPages(root, use) {
  const { chromium } = await import(pathToFileURL(process.env.VORPA_PLAYWRIGHT_CORE).href);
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
    await use(async (path) => {
      const page = await browser.newPage();
      await page.goto(`${origin}/${path}`);
      await page.waitForFunction(() => document.getElementById("result").textContent !== "loading",
                                 null, { timeout: 30000 });
      const text = await page.textContent("#result");
      await page.close();
      return text;
    }, origin);
  } finally {
    await browser.close();
    server.close();
    rmSync(profile, { recursive: true, force: true });
  }
}
