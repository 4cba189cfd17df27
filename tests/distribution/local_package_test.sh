#!/usr/bin/env bash
# Makes a local distribution with vorpa-dist from the build in BUILD_DIR, then
# configures, builds and runs the consumer project, copied outside the repository, against it.
# Usage: local_package_test.sh BUILD_DIR CONSUMER_DIR
set -euo pipefail
build_dir=$1 consumer=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

"$build_dir/bin/vorpa-dist" local "$scratch/dist" >/dev/null
test "$(cat "$scratch/dist/VERSION")" = 1.108.38
cp -R "$consumer" "$scratch/consumer"
cmake -S "$scratch/consumer" -B "$scratch/build" -G Ninja -DVORPA_DISTRIBUTION="$scratch/dist" \
    >/dev/null
cmake --build "$scratch/build" >/dev/null
for consumer_program in consumer consumer_shared; do
    test "$(TZ=Asia/Tokyo "$scratch/build/$consumer_program")" = "product ok
zone ok"
done

# Another release's version is not an exact match.
sed -i 's/1\.108\.38/1.108.37/' "$scratch/dist/runtime/lib/cmake/vorpa/vorpaConfigVersion.cmake"
if cmake -S "$scratch/consumer" -B "$scratch/build-mismatch" -G Ninja \
    -DVORPA_DISTRIBUTION="$scratch/dist" >"$scratch/mismatch.log" 2>&1; then
    echo "find_package accepted a distribution of another release" >&2
    exit 1
fi
grep -q "1.108.37" "$scratch/mismatch.log"
echo "local distribution found, linked and run"
