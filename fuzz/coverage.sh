#!/usr/bin/env bash
# Line coverage of each fuzz target over the code it is meant for: builds the
# replay drivers with clang's source-based coverage (build-cov), runs each on
# a corpus, and prints llvm-cov's report per target. Needs clang-16 and
# llvm-16 (llvm-profdata-16, llvm-cov-16).
#
# usage: fuzz/coverage.sh CORPUS_ROOT [TARGET...]
#        (CORPUS_ROOT/<target>/ holds each target's inputs, e.g. fuzz/corpus;
#        every target when none is named)
set -euo pipefail

source_dir=$(cd "$(dirname "$0")/.." && pwd)
corpus_root=$(cd "${1:?usage: $0 CORPUS_ROOT}" && pwd)
build=$source_dir/build-cov
targets=(swaptext seektext trafil ordix numbers source_lines dos_paths environment fat_image)
shift
[ $# -gt 0 ] && targets=("$@")

declare -A files=(
    [swaptext]="texttools/swaptext.cpp texttools/swaptext_files.cpp texttools/swaptext_dialogue.cpp"
    [seektext]="texttools/seektext.cpp texttools/seektext_scan.cpp"
    [trafil]="filecopy/copy_command_line.cpp filecopy/copy_decision.cpp filecopy/copy_engine.cpp toolframe/frame.cpp"
    [ordix]="dirlist/list_command.cpp dirlist/list_header.cpp dirlist/list_entries.cpp dirlist/list_delete.cpp dirlist/ordix.cpp"
    [numbers]="toolframe/numbers.cpp"
    [source_lines]="texttools/text_common.cpp texttools/byte_scan.cpp"
    [dos_paths]="platform/machine/machine.cpp platform/machine/search.cpp platform/dos/dos_names.cpp platform/machine/directory_index.cpp"
    [environment]="platform/program/environment.cpp"
    [fat_image]="platform/fat/image_host.cpp platform/fat/directories.cpp platform/fat/open_files.cpp platform/fat/fat_table.cpp platform/fat/boot_sector.cpp platform/fat/directory_entry.cpp"
)

CXX=clang++-16 cmake -S "$source_dir" -B "$build" -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_FLAGS="-fprofile-instr-generate -fcoverage-mapping" \
    -DCMAKE_EXE_LINKER_FLAGS="-fprofile-instr-generate" >/dev/null
cmake --build "$build" -j2 --target "${targets[@]/#/fuzz_replay_}" >/dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/dostools_coverage.XXXXXX")
trap 'rm -rf "$work"' EXIT
for target in "${targets[@]}"; do
    echo "== $target ($(find "$corpus_root/$target" -type f ! -name '.*' | wc -l) inputs)"
    mkdir -p "$work/tmp"
    TMPDIR=$work/tmp LLVM_PROFILE_FILE=$work/$target.profraw \
        "$build/tests/fuzz_replay_$target" "$corpus_root/$target" >/dev/null 2>&1
    llvm-profdata-16 merge -sparse "$work/$target.profraw" -o "$work/$target.profdata"
    # shellcheck disable=SC2086
    (cd "$source_dir" && llvm-cov-16 report "$build/tests/fuzz_replay_$target" \
        -instr-profile="$work/$target.profdata" ${files[$target]})
    if [ "${SHOW_FUNCTIONS:-0}" = 1 ]; then
        # shellcheck disable=SC2086
        (cd "$source_dir" && llvm-cov-16 report "$build/tests/fuzz_replay_$target" \
            -instr-profile="$work/$target.profdata" -show-functions ${files[$target]})
    fi
done
