#!/usr/bin/env bash
# examples/hello's Rust host on the project that the quick start left in WORKDIR: `vorpa
# generate` with the example's own configuration (its [rust] table writes gen/rust), then cargo
# builds the host crate offline against the quick start's local distribution and runs it; it
# prints Lean's sum of 2^64 and 1, exact.
# Usage: hello_rust_test.sh SOURCE_DIR WORKDIR
set -euo pipefail
source=$1
project=$2/project
rm -rf "$project/rust" "$project/gen/rust"
cp -R "$source/examples/hello/rust" "$project/rust"
(cd "$project" && ../vorpa generate --runtime-dir=../dist)
output=$(cargo run --offline --quiet -j 4 --manifest-path "$project/rust/Cargo.toml")
printf '%s\n' "$output"
test "$output" = "add 18446744073709551616 1 = 18446744073709551617"
