#!/bin/sh
# Times seektext against grep on the same generated source (main file and its
# three insert files), with and without /U, and reports the peak memory.
#
# usage: bench/seektext_bench.sh [SIZE_MB] [BUILD_DIR]
#   SIZE_MB    size of the generated source in megabytes (default 200)
#   BUILD_DIR  where bin/seektext is (default: build)
#
# Goal: seektext takes at most as long as `grep -F -n` over the four files
# (stretch: 0.8 times), and its memory does not grow with the file size.
# Both write into a pipe, as a user who redirects the listing does.
set -eu

size_mb=${1:-200}
here=$(cd "$(dirname "$0")" && pwd)
build=${2:-$here/../build}
seektext=$(cd "$build" && pwd)/bin/seektext
[ -x "$seektext" ] || { echo "no program at $seektext" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/seektext_bench.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
python3 "$here/make_source.py" "$work" "$size_mb"
cd "$work"
files="SRC.ASM IO.INC MATH.INC TABLES.INC"
cat $files >/dev/null  # into the page cache, for every contestant alike

# Best wall-clock seconds of three runs of a shell command line.
best_of_three() {
    python3 -c '
import subprocess, sys, time
best = None
for _ in range(3):
    start = time.monotonic()
    subprocess.run(sys.argv[1], shell=True, check=True)
    took = time.monotonic() - start
    best = took if best is None or took < best else best
print("%.3f" % best)
' "$1"
}

# Peak resident memory in KiB of one run of a program (its output discarded).
peak_kib() {
    /usr/bin/time -f %M "$@" </dev/null 2>&1 >/dev/null | tail -n 1
}

report() {
    label=$1 ours=$2 theirs=$3
    ratio=$(python3 -c "print('%.2f' % ($ours / $theirs))")
    printf '%-28s seektext %7.3f s   grep %7.3f s   ratio %s\n' "$label" "$ours" "$theirs" "$ratio"
}

exact=$(best_of_three "'$seektext' SRC RARE </dev/null | cat >/dev/null")
grep_exact=$(best_of_three "grep -F -n RARE $files | cat >/dev/null")
blind=$(best_of_three "'$seektext' SRC RARE /U </dev/null | cat >/dev/null")
grep_blind=$(best_of_three "LC_ALL=C grep -F -i -n RARE $files | cat >/dev/null")

echo "source: $size_mb MB in $files"
report "exact" "$exact" "$grep_exact"
report "upper case (/U, grep -i)" "$blind" "$grep_blind"
printf 'peak memory: seektext %s KiB, seektext /U %s KiB, grep %s KiB\n' \
    "$(peak_kib "$seektext" SRC RARE)" "$(peak_kib "$seektext" SRC RARE /U)" \
    "$(peak_kib grep -F -n RARE $files)"
"$seektext" SRC RARE </dev/null | tail -n 3
