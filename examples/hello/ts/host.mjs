// Calls the Lean function `add` of examples/hello through the TypeScript package that
// `vorpa generate --ts_out=gen/ts` writes, installed with `npm install ./gen/ts` where `.npmrc` sets `install-links=true`.
import { load } from "hello";

const hello = await load();
const a = 2n ** 64n;
console.log(`add ${a} 1 = ${hello.add(a, 1n)}`);
