#!/usr/bin/env bash
# Runs the example lines of README.md (the block between the markers
# "examples: begin" and "examples: end") the way a reader pastes them: in
# order, in one shell, at the top of a fresh clone whose build/bin holds the
# programs. Each line must end with its expected exit status and print its
# key line; the expectations below go line by line with the README's block,
# so a line added there needs its row here.
#
# usage: docs/readme_examples.sh SOURCE_DIR BIN_DIR
set -u

if [ $# -ne 2 ]; then
    echo "usage: $0 SOURCE_DIR BIN_DIR" >&2
    exit 2
fi
source_dir=$(cd "$1" && pwd)
bin_dir=$(cd "$2" && pwd)

# Exit status and an extended regular expression that some line of the
# output (standard output and standard error together, CR removed) must
# match (none: the line prints nothing to check), one row per example line.
expectations=(
    '0|'
    '0|'
    '0|'
    '0|'
    '0|^MONITOR\.ASM +801 \[ +801\] bytes   19\.12\.1989   10:30:00   A\.\.\.\.\.$'
    '0|^i +[0-9]+: ConOut:'
    '0|^Lines found: +5$'
    '0|^3 file\(s\) copied \(1 Kbytes and 466 bytes\)   $'
    '0|^Replacements: +[0-9]+'
    '0|^i +[0-9]+: PutChar:'
    '0|^C:\\MONITOR\.ASM +-> C:\\SAVE\\MONITOR\.ASM +  older  copied$'
    '0|^0 file\(s\) copied \('
    '0|^   5 file\(s\)  1496 '
    '0|^2 file\(s\) copied'
    '0|^   2 file\(s\) '
    '0|^C:\\MONITOR\.ASM +-> B:\\MONITOR\.ASM +  copied  source file deleted$'
    '0|^MONITOR\.ASM '
    '0|^Lines read: +1$'
    '0|^Lines read: +2$'
    '0|^ *9$'
    '0|^   6 file\(s\)  '
    '0|^exit status 0$'
    '0|^Usage: trafil-en '
    '0|^ordix-de \(dostools\) [0-9]+\.[0-9]+\.[0-9]+$'
    '0|^exit status 2$'
    '0|'
    '0|'
    '0|^3 file\(s\) copied \(1 Kbytes and 472 bytes\)   $'
    '0|^Replacements: +6$'
    '0|^Lines found: +6$'
)

readme="$source_dir/README.md"
mapfile -t lines < <(sed -n '/<!-- examples: begin -->/,/<!-- examples: end -->/p' "$readme" |
    sed '1d;$d' | sed '/^```/d')
if [ ${#lines[@]} -ne ${#expectations[@]} ]; then
    echo "README.md has ${#lines[@]} example lines, this test knows ${#expectations[@]}" >&2
    exit 1
fi

# A fresh clone as far as the examples can tell: the example project and the
# built programs in build/bin.
scratch=$(mktemp -d "${TMPDIR:-/tmp}/dostools_readme.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
clone="$scratch/clone"
mkdir -p "$clone/examples" "$clone/build"
cp -r "$source_dir/examples/project" "$clone/examples/project"
ln -s "$bin_dir" "$clone/build/bin"
results="$scratch/results"
mkdir "$results"

# One shell runs every line in turn, as pasted, each with no standard input
# of its own but what the line gives it.
script="$scratch/session.sh"
{
    echo 'cd "$1" || exit 99'
    for i in "${!lines[@]}"; do
        printf '{\n%s\n} >"%s/%d.out" 2>&1 </dev/null\necho $? >"%s/%d.status"\n' \
            "${lines[$i]}" "$results" "$i" "$results" "$i"
    done
} >"$script"
env -u DOS_DRIVES -u DOS_LABELS -u DOS_VERSION -u DOS_PAUSE -u DOS_CURRENT LC_ALL=C.UTF-8 \
    PATH="/usr/bin:/bin" bash "$script" "$clone"

failures=0
for i in "${!lines[@]}"; do
    want_status=${expectations[$i]%%|*}
    pattern=${expectations[$i]#*|}
    status=$(cat "$results/$i.status" 2>/dev/null || echo "none")
    if [ "$status" != "$want_status" ] ||
        { [ -n "$pattern" ] && ! tr -d '\r' <"$results/$i.out" | grep -Eq -- "$pattern"; }; then
        echo "README example line $((i + 1)) failed: ${lines[$i]}" >&2
        echo "  exit status $status (want $want_status); no output line matches: $pattern" >&2
        sed 's/^/  | /' "$results/$i.out" >&2
        failures=$((failures + 1))
    fi
done
if [ $failures -ne 0 ]; then
    echo "$failures of ${#lines[@]} README example lines failed" >&2
    exit 1
fi
echo "all ${#lines[@]} README example lines work"
