#!/usr/bin/env bash
# Runs the README's quick start on examples/hello (its run script, in WORKDIR) and checks that
# it succeeds and ends with the C host's line: Lean's sum of 2^64 and 1, exact. Then the `vorpa`
# it leaves says, once Hello.lean is edited, that the stand-in answers with its recording.
# Usage: quick_start_test.sh RUN_SCRIPT WORKDIR
set -euo pipefail
# The work directory is this test's own: start from nothing.
rm -rf "$2"
output=$("$1" "$2")
printf '%s\n' "$output"
test "$(printf '%s\n' "$output" | tail -n 1)" = "add 18446744073709551616 1 = 18446744073709551617"

project=$2/project
if "$2/vorpa" --version 2>&1 | grep -q '^stand-in:'; then
    echo "the stand-in spoke of a Hello.lean that is the recorded one" >&2
    exit 1
fi
cp "$project/Hello.lean" "$2/Hello.lean.kept"
echo 'def mul (a b : Nat) : Nat := a * b' >>"$project/Hello.lean"
said=$("$2/vorpa" --version 2>&1 >/dev/null)
mv "$2/Hello.lean.kept" "$project/Hello.lean"
case "$said" in
    "stand-in: Hello.lean is not the source its recorded answer was made from;"*) ;;
    *) echo "an edited Hello.lean went unmentioned: $said" >&2; exit 1 ;;
esac
echo "an edited Hello.lean: $said"
