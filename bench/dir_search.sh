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

"$build/bench/bench_dir_search" "$scratch"

# Best of three runs of `ls -l` (python3 for the timing, as the other benches).
best=$(cd "$scratch/big" && LC_ALL=C python3 -c '
import subprocess, time
best = None
for _ in range(3):
    start = time.monotonic()
    subprocess.run(["ls", "-l"], stdout=subprocess.DEVNULL, check=True)
    took = time.monotonic() - start
    best = took if best is None or took < best else best
print("%.3f" % best)')
printf 'ls -l, same directory:           %.3f s\n' "$best"
