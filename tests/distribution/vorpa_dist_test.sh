#!/usr/bin/env bash
# vorpa-dist from the build tree and from an installation of the build make the same local
# distribution, one that `vorpa generate --runtime-dir` accepts; its command line refuses
# what it does not know with status 2.
# Usage: vorpa_dist_test.sh BUILD_DIR
set -euo pipefail
build=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() {
    echo "$*" >&2
    exit 1
}

out=$("$build/bin/vorpa-dist" local "$scratch/from-build")
[ "$out" = "made a local distribution of vorpa 1.108.38 in $scratch/from-build" ] || fail "$out"
for file in VERSION runtime/include/vorpa.h runtime/lib/libvorpa_runtime.a \
    runtime/lib/libvorpa_runtime.so runtime/lib/cmake/vorpa/vorpaConfig.cmake \
    runtime/lib/cmake/vorpa/vorpaConfigVersion.cmake runtime/lib/static/libvorpa_runtime.a \
    runtime/lib/pkgconfig/vorpa-runtime.pc; do
    [ -f "$scratch/from-build/$file" ] || fail "the distribution lacks $file"
done
cmp "$scratch/from-build/runtime/include/vorpa.h" "$(dirname "$0")/../../include/vorpa.h"
# The Go support module carries the runtime it links, so that a vendored copy builds.
cmp "$scratch/from-build/go/vorpa.h" "$(dirname "$0")/../../include/vorpa.h"
cmp "$scratch/from-build/go/libvorpa_runtime.a" "$scratch/from-build/runtime/lib/libvorpa_runtime.a"
# SwiftPM's pkg-config file names the static runtime alone in its directory, wherever the
# distribution lies.
cmp "$scratch/from-build/runtime/lib/static/libvorpa_runtime.a" \
    "$scratch/from-build/runtime/lib/libvorpa_runtime.a"
[ -z "$(ls "$scratch/from-build/runtime/lib/static" | grep -v '^libvorpa_runtime\.a$')" ] ||
    fail "runtime/lib/static holds more than the static runtime"
flags=$(PKG_CONFIG_PATH="$scratch/from-build/runtime/lib/pkgconfig" pkg-config --cflags --libs vorpa-runtime)
case "$flags" in
"-I$scratch/from-build/runtime/lib/pkgconfig/../../include -L$scratch/from-build/runtime/lib/pkgconfig/../../lib/static -lvorpa_runtime "*) ;;
*) fail "pkg-config vorpa-runtime says: $flags" ;;
esac

# A bare name is a directory in the current one, as ./NAME is.
out=$(cd "$scratch" && "$build/bin/vorpa-dist" local bare)
[ "$out" = "made a local distribution of vorpa 1.108.38 in bare" ] || fail "$out"
[ -f "$scratch/bare/VERSION" ] || fail "vorpa-dist local bare wrote no distribution"

cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
[ "$("$scratch/prefix/bin/vorpa" --version)" = "vorpa 1.108.38" ] || fail "no installed vorpa"
"$scratch/prefix/bin/vorpa-dist" local "$scratch/from-install" >/dev/null
diff -r "$scratch/from-build" "$scratch/from-install" || fail "the two distributions differ"

# The installed tool takes it: generate gets past the runtime to the project, which is empty;
# an empty directory in its place is refused as a distribution.
mkdir "$scratch/project" "$scratch/empty"
generate() {
    local status=0
    "$scratch/prefix/bin/vorpa" generate --project "$scratch/project" --runtime-dir="$1" \
        --c_out="$scratch/gen" 2>"$scratch/generate.err" || status=$?
    [ "$status" = 1 ] || fail "generate ended with $status"
}
generate "$scratch/from-install"
if grep -q VRP0108 "$scratch/generate.err"; then
    fail "generate refused the distribution: $(cat "$scratch/generate.err")"
fi
generate "$scratch/empty"
grep -q "VRP0108.*is not a vorpa distribution" "$scratch/generate.err" ||
    fail "an empty directory passed as a distribution: $(cat "$scratch/generate.err")"

for args in "" "local" "lokal x" "local a b" "local --bogus x"; do
    status=0
    # shellcheck disable=SC2086
    "$build/bin/vorpa-dist" $args >/dev/null 2>"$scratch/usage.err" || status=$?
    [ "$status" = 2 ] || fail "vorpa-dist $args ended with $status"
    [ -s "$scratch/usage.err" ] || fail "vorpa-dist $args said nothing"
done
"$build/bin/vorpa-dist" lokal x 2>"$scratch/usage.err" || true
[ "$(head -n 1 "$scratch/usage.err")" = 'error: unexpected argument `lokal`; did you mean `local`?' ] ||
    fail "$(cat "$scratch/usage.err")"
echo "vorpa-dist made the same distribution from the build tree and an installation"
