#!/usr/bin/env bash
# Runs the README's quick start on examples/hello (its run script, in WORKDIR) and checks that
# it succeeds and ends with the C host's line: Lean's sum of 2^64 and 1, exact.
# Usage: quick_start_test.sh RUN_SCRIPT WORKDIR
set -euo pipefail
# The work directory is this test's own: start from nothing.
rm -rf "$2"
output=$("$1" "$2")
printf '%s\n' "$output"
test "$(printf '%s\n' "$output" | tail -n 1)" = "add 18446744073709551616 1 = 18446744073709551617"
