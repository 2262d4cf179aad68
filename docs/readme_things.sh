#!/usr/bin/env bash
# Runs the shell examples of the README's "Things to know" as written: the
# loop that copies a tree (between "backup: begin" and "backup: end") from a
# shell that stands in the home directory, which lies on no drive, and the
# check for failed copies, with a destination that exists (its question must
# not wait for a key) and one that is read-only (a copy that fails).
#
# usage: docs/readme_things.sh SOURCE_DIR BIN_DIR
set -u
if [ $# -ne 2 ]; then
    echo "usage: $0 SOURCE_DIR BIN_DIR" >&2
    exit 2
fi
readme=$(cd "$1" && pwd)/README.md
bin_dir=$(cd "$2" && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/dostools_things.XXXXXX") || exit 2
trap 'chmod -R u+w "$scratch"; rm -rf "$scratch"' EXIT
export HOME="$scratch/home" PATH="$bin_dir:$PATH" LC_ALL=C
unset DOS_DRIVES DOS_CURRENT DOS_LABELS DOS_PAUSE DOS_QUIET
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

loop=$(sed -n '/<!-- backup: begin -->/,/<!-- backup: end -->/p' "$readme" | sed '/<!--/d;/```/d;s/^  //')
[ -n "$loop" ] || { echo "README.md has no backup loop" >&2; exit 1; }
check=$(grep -o "\`trafil-en [^\`]*echo 'some copies failed'\`" "$readme" | tr -d '`')
[ -n "$check" ] || { echo "README.md has no check for failed copies" >&2; exit 1; }

# A tree of three directories, as a user's ~/src.
mkdir -p "$HOME/src/Sub/Deep" || exit 2
printf 'a\r\n' >"$HOME/src/A.TXT"
printf 'b\r\n' >"$HOME/src/Sub/B.TXT"
printf 'c\r\n' >"$HOME/src/Sub/Deep/C.TXT"
touch -d '2020-01-01 12:00' "$HOME/src/A.TXT" "$HOME/src/Sub/B.TXT" "$HOME/src/Sub/Deep/C.TXT"

run_loop() { (cd "$HOME" && timeout 60 bash -c "$loop") >"$scratch/loop.out" 2>&1; }
run_loop || fail "the backup loop ended with $?: $(cat "$scratch/loop.out")"
for file in A.TXT Sub/B.TXT Sub/Deep/C.TXT; do
    cmp -s "$HOME/src/$file" "$HOME/backup/src/$file" || fail "the backup lacks $file"
done
# A changed file is brought up to date by the same loop, the others stay.
printf 'a, changed\r\n' >"$HOME/src/A.TXT"
run_loop || fail "the second run of the loop ended with $?"
cmp -s "$HOME/src/A.TXT" "$HOME/backup/src/A.TXT" || fail "the backup of a changed file is not up to date"
grep -q 'younger\|same date' "$scratch/loop.out" || fail "the second run copied everything again: $(cat "$scratch/loop.out")"

# The check: no failure says nothing; a failed copy says so, and neither
# waits for a key although B: holds the files already.
export DOS_DRIVES="C=$HOME/src;B=$HOME/backup/src"
said=$(cd "$HOME/src" && timeout 20 bash -c "$check" 2>/dev/null)
[ "$?" -le 1 ] || fail "the check did not end by itself"
[ -z "$said" ] || fail "the check reported failures where there were none: $said"
chmod a-w "$HOME/backup/src/A.TXT"
said=$(cd "$HOME/src" && timeout 20 bash -c "$check" 2>/dev/null)
[ "$said" = "some copies failed" ] || fail "the check missed a failed copy: '$said'"

[ "$failures" -eq 0 ] && echo "the README's things-to-know examples work as written"
exit $((failures != 0))
