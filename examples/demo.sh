#!/bin/sh
# A walk through the two text tools on the example project, with no keys to
# press: seektext finds a routine's name in the main source and in both of
# its insert files, swaptext renames it everywhere without asking, seektext
# shows the result, and the files that changed are listed with their
# differences. The example project itself is left untouched: the tools work
# on a copy in a scratch directory.
#
# usage: examples/demo.sh BIN_DIR    (for instance build/bin)
set -eu

if [ $# -ne 1 ] || [ ! -x "$1/seektext" ] || [ ! -x "$1/swaptext" ]; then
    echo "usage: $0 BIN_DIR   (the directory that holds seektext and swaptext)" >&2
    exit 2
fi
bin=$(cd "$1" && pwd)
project=$(cd "$(dirname "$0")/project" && pwd)

scratch=$(mktemp -d "${TMPDIR:-/tmp}/dostools_demo.XXXXXX")
trap 'rm -rf "$scratch"' EXIT INT TERM
cp "$project"/* "$scratch"/
cd "$scratch"

step() {
    printf '\n=== %s\n\n' "$*"
}

step "The project: MONITOR.ASM pulls in MACROS.INC and IO.INC with .INS lines"
ls -l

# Standard input is empty, so the tools find no key waiting and never stop
# to ask: the scan runs to its end.
step "seektext MONITOR conout /U   (every line that names the routine, in any case)"
"$bin/seektext" MONITOR conout /U </dev/null

step "swaptext MONITOR ConOut PutChar /N /U   (rename it everywhere, without questions)"
"$bin/swaptext" MONITOR ConOut PutChar /N /U </dev/null

step "seektext MONITOR PutChar   (the new name, in the main source and its insert files)"
"$bin/seektext" MONITOR PutChar </dev/null

step "The files that changed"
changed=""
for file in *; do
    cmp -s "$project/$file" "$file" || changed="$changed $file"
done
# shellcheck disable=SC2086  # the names hold no blanks
ls -l $changed
for file in $changed; do
    echo
    # diff ends with 1 when the files differ, which is what is shown here.
    diff -u "$project/$file" "$file" || [ $? -eq 1 ]
done
