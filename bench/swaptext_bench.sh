#!/bin/sh
# Times swaptext against sed on the same generated source (main file and its
# three insert files), and reports the peak memory of both.
#
# usage: bench/swaptext_bench.sh [SIZE_MB] [BUILD_DIR]
#   SIZE_MB    size of the generated source in megabytes (default 200;
#              1024 for the 1 GB variant)
#   BUILD_DIR  where bin/swaptext is (default: build)
#
# Goal: swaptext takes at most 0.6 times as long as sed, and its memory does
# not grow with the size of the file.
set -eu

size_mb=${1:-200}
here=$(cd "$(dirname "$0")" && pwd)
build=${2:-$here/../build}
swaptext=$(cd "$build" && pwd)/bin/swaptext
[ -x "$swaptext" ] || { echo "no program at $swaptext" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/swaptext_bench.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM

python3 "$here/make_source.py" "$work/source" "$size_mb"
cp -r "$work/source" "$work/swap"
cp -r "$work/source" "$work/sed"
rm -rf "$work/source"

# Runs a command with its standard output into a file; prints the seconds it
# took, the processor seconds it used (user and system), and its peak
# resident memory in KiB (from /usr/bin/time -v when there is one, else from
# getrusage of the finished child).
measure() {
    python3 -c '
import os, re, resource, subprocess, sys, time
command = sys.argv[1:]
timer = "/usr/bin/time"
use_time = os.access(timer, os.X_OK)
if use_time:
    command = [timer, "-v"] + command
start = time.monotonic()
with open("../run.out", "wb") as out:
    done = subprocess.run(command, stdout=out, stderr=subprocess.PIPE, check=True)
elapsed = time.monotonic() - start
if use_time:
    peak = re.search(rb"Maximum resident set size \(kbytes\): (\d+)", done.stderr).group(1).decode()
else:
    peak = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
usage = resource.getrusage(resource.RUSAGE_CHILDREN)
print("%.3f %.3f %s" % (elapsed, usage.ru_utime + usage.ru_stime, peak))
' "$@"
}

cd "$work/swap"
set -- $(LC_ALL=C measure "$swaptext" SRC RARE NEW /N)
swap_time=$1 swap_cpu=$2 swap_peak=$3
cd "$work/sed"
set -- $(LC_ALL=C measure sed -i 's/RARE/NEW/g' SRC.ASM IO.INC MATH.INC TABLES.INC)
sed_time=$1 sed_cpu=$2 sed_peak=$3

# Both must have made the same change.
for name in SRC.ASM IO.INC MATH.INC TABLES.INC; do
    cmp -s "$work/swap/$name" "$work/sed/$name" || { echo "swaptext and sed differ on $name" >&2; exit 1; }
done

echo "source:          ${size_mb} MB (SRC.ASM and three insert files)"
# swaptext flushes each changed file to the disk before it takes the
# original's place (sed -i does not), so its elapsed time includes waiting for
# the disk; the processor time shows the work of each.
echo "swaptext:        ${swap_time} s elapsed, ${swap_cpu} s processor"
echo "sed -i:          ${sed_time} s elapsed, ${sed_cpu} s processor"
python3 -c 'import sys; print("ratio:           %.2f x sed (goal <= 0.6)" % (float(sys.argv[1]) / float(sys.argv[2])))' \
    "$swap_time" "$sed_time"
echo "peak resident:   swaptext ${swap_peak} KiB, sed ${sed_peak} KiB"
