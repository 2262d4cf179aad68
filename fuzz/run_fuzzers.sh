#!/usr/bin/env bash
# Runs every fuzz target of a DOSTOOLS_FUZZ build for a fixed budget, two at
# a time, each on a copy of its seed corpus in a temporary directory (the
# repository is never written). Prints each target's last status line
# (executions, coverage); a finding fails the run and its reproducer is
# printed (base64 and hexdump) with the fuzzer's report.
#
# usage: fuzz/run_fuzzers.sh BUILD_DIR [SECONDS_PER_TARGET] [TARGET...]
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?usage: $0 BUILD_DIR [SECONDS] [TARGET...]}" && pwd)
seconds=${2:-30}
shift $(( $# >= 2 ? 2 : 1 ))
if [ $# -gt 0 ]; then
    targets=("$@")
else
    targets=(swaptext seektext trafil ordix numbers source_lines dos_paths environment fat_image disk_formats)
fi
jobs=${FUZZ_JOBS:-2}

work=$(mktemp -d "${TMPDIR:-/tmp}/dostools_fuzz.XXXXXX")
trap 'rm -rf "$work"' EXIT
symbolizer=/usr/lib/llvm-16/bin/llvm-symbolizer
[ -x "$symbolizer" ] && export ASAN_SYMBOLIZER_PATH=$symbolizer
export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

run_one() {
    local target=$1 dir=$work/$1
    # An image's seeds are its first tens of kilobytes; other inputs are
    # command lines, keys and short sources.
    local max_len=4096
    [ "$target" = fat_image ] && max_len=65536
    [ "$target" = disk_formats ] && max_len=65536
    mkdir -p "$dir/corpus" "$dir/artifacts" "$dir/tmp"
    cp "$here/corpus/$target/"* "$dir/corpus/"
    # The targets' scratch trees go below the job's own directory.
    TMPDIR=$dir/tmp "$build/fuzz/fuzz_$target" "$dir/corpus" \
        -dict="$here/dostools.dict" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 \
        -max_len="$max_len" -print_final_stats=1 -artifact_prefix="$dir/artifacts/" >"$dir/log" 2>&1
    echo $? >"$dir/status"
}

for target in "${targets[@]}"; do
    [ -x "$build/fuzz/fuzz_$target" ] || { echo "no fuzz target $target in $build/fuzz" >&2; exit 2; }
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n; done
    run_one "$target" &
done
wait

failed=0
for target in "${targets[@]}"; do
    dir=$work/$target
    status=$(cat "$dir/status" 2>/dev/null || echo 1)
    last=$(grep -E '^#[0-9]+[[:space:]]+(DONE|pulse|NEW|REDUCE|INITED)' "$dir/log" | tail -1)
    runs=$(grep -E '^stat::number_of_executed_units' "$dir/log" | awk '{print $2}')
    printf '%-14s %s (%s runs)\n' "$target" "${last:-no status line}" "${runs:-?}"
    if [ "$status" != 0 ] || compgen -G "$dir/artifacts/*" >/dev/null; then
        failed=1
        echo "---- $target: FINDING (exit status $status); the fuzzer's report:"
        grep -v -E '^(#[0-9]+|INFO:|stat::)' "$dir/log" | tail -60
        for artifact in "$dir"/artifacts/*; do
            [ -f "$artifact" ] || continue
            echo "---- reproducer $(basename "$artifact") ($(stat -c %s "$artifact") bytes), base64:"
            base64 -w 76 "$artifact"
            echo "---- hexdump:"
            od -A x -t x1z -v "$artifact" | head -64
        done
        echo "---- save it as tests/fuzz_regressions/$target/<name> (see fuzz/README.md)"
    fi
done
exit $failed
