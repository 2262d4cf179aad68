#!/bin/sh
# Directory search and name look-up costs of the platform layer.
#
# usage: bench/dir_search.sh [BUILD_DIR]   (default: build)
#
# Lists a directory of 100,000 files through find first / find next (*.*,
# mask 37h) beside a bare readdir + lstat loop and beside `ls -l`; then times
# single-name look-ups and look-up + create at two sizes to show that they
# grow linearly. Needs about 150,000 empty files of room in $TMPDIR.
set -eu
build=${1:-build}
cmake --build "$build" -j2 --target bench_dir_search >/dev/null
scratch=$(mktemp -d "${TMPDIR:-/tmp}/dir_search.XXXXXX")
trap 'rm -rf "$scratch"' EXIT INT TERM

"$build/bin/bench_dir_search" "$scratch"

best=""
for round in 1 2 3; do
    start=$(date +%s.%N)
    (cd "$scratch/big" && LC_ALL=C ls -l >/dev/null)
    end=$(date +%s.%N)
    took=$(echo "$end - $start" | bc)
    if [ -z "$best" ] || [ "$(echo "$took < $best" | bc)" = 1 ]; then best=$took; fi
done
printf 'ls -l, same directory:           %.3f s\n' "$best"
