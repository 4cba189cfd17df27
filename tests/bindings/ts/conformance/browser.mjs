// The hello package in a real browser: page.html imports the package, calls `add` and shows the
// result; a copy of the package without its program.wasm shows the loader's error instead; and
// the conformance package's stop when its Lean code recurses deeper than the browser's stack.

import assert from "node:assert/strict";
import { copyFileSync, mkdirSync } from "node:fs";
import { join } from "node:path";
import { withPages } from "./chromium_page.mjs";

const root = process.cwd();
mkdirSync(join(root, "unlinked"), { recursive: true });
copyFileSync(join(root, "node_modules/hello/index.js"), join(root, "unlinked/index.js"));

await withPages(root, async (shown, origin) => {
  const result = await shown("page.html");
  assert.equal(result, "add 2 3 = 5");
  console.log(result);
  const missing = await shown("page.html?package=unlinked");
  assert.equal(missing, `error: cannot load ${origin}/unlinked/program.wasm: 404`);
  console.log(missing);
  // A browser's stack cannot be raised as Node.js's can: the advice says what can be done.
  const deep = await shown("page.html?package=conformance&check=stack");
  assert.match(deep, /^error: the program ran out of stack: .*\(a browser's stack cannot be raised: make the Lean code recurse less deeply\)$/);
  assert.doesNotMatch(deep, /node|--stack-size/i);
  console.log(deep);
});
