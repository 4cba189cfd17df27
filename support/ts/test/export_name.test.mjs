// The Lean names that refusals give: an export's entry symbol read back into the Lean name it
// escapes, and any other symbol left as it is.

import assert from "node:assert/strict";
import { test } from "node:test";

import { exportName } from "../lib/program.js";

test("an entry symbol gives the Lean name it escapes", () => {
  const rows = [
    ["hello__call_l_add", "add"],
    ["conformance__call_l_Conformance_daddUInt32", "Conformance.addUInt32"],
    ["my__app__call_l_Foo_dBar__baz", "Foo.Bar_baz"],
    ["p__call_l_Foo_dmap_x27_", "Foo.map'"],
    ["p__call_l_caf_xe9_", "café"],
    ["p__call_l_x_x1f600_", "x😀"],
    ["not_an_entry", "not_an_entry"],
    ["p__call_l_bad_q", "p__call_l_bad_q"],
    ["p__call_l_bad_x", "p__call_l_bad_x"],
    ["p__call_l_bad_xzz_", "p__call_l_bad_xzz_"],
  ];
  for (const [symbol, name] of rows) assert.equal(exportName(symbol), name, symbol);
});
