#!/bin/sh
# A walk through the tools on the example project, with no keys to press:
# ordix lists the project as DOS sees it, trafil saves a copy of every file,
# seektext finds a routine's name in the main source and in both of its
# insert files, swaptext renames it everywhere without asking, seektext shows
# the result, ordix lists the saved copies beside the changed files, and the
# differences are shown. Then the saved project goes onto a fresh 1.44 MB
# floppy image, drive A:, which ordix lists; with A:\ as the current
# directory (DOS_CURRENT) seektext scans the main source and its insert
# files inside the image, and swaptext renames the routine there. The
# example project itself is left untouched: the tools work on a copy in a
# scratch directory, which is drive C: for them.
#
# usage: examples/demo.sh BIN_DIR    (for instance build/bin)
set -eu

if [ $# -ne 1 ]; then
    echo "usage: $0 BIN_DIR   (the directory that holds the built programs)" >&2
    exit 2
fi
for program in seektext swaptext trafil-en ordix-en; do
    [ -x "$1/$program" ] || { echo "$0: no $program in $1" >&2; exit 2; }
done
bin=$(cd "$1" && pwd)
project=$(cd "$(dirname "$0")/project" && pwd)

scratch=$(mktemp -d "${TMPDIR:-/tmp}/dostools_demo.XXXXXX")
trap 'rm -rf "$scratch"' EXIT INT TERM
cp "$project"/* "$scratch"/
cd "$scratch"
# The files get a date of their time, so that the listings read as on DOS.
touch -d "1989-12-19 10:30" ./*
mkdir SAVE
# The scratch directory is drive C: and its root is the current directory.
DOS_DRIVES="C=$scratch"
DOS_LABELS="C=PROJECT"
export DOS_DRIVES DOS_LABELS

step() {
    printf '\n=== %s\n\n' "$*"
}

step "ordix-en   (the project: MONITOR.ASM pulls in MACROS.INC and IO.INC with .INS lines)"
"$bin/ordix-en" </dev/null

step "trafil-en *.* SAVE   (a copy of every file into SAVE before the change)"
"$bin/trafil-en" "*.*" SAVE </dev/null

# Standard input is empty, so the tools find no key waiting and never stop
# to ask: the scan runs to its end.
step "seektext MONITOR conout /U   (every line that names the routine, in any case)"
"$bin/seektext" MONITOR conout /U </dev/null

step "swaptext MONITOR ConOut PutChar /N /U   (rename it everywhere, without questions)"
"$bin/swaptext" MONITOR ConOut PutChar /N /U </dev/null

step "seektext MONITOR PutChar   (the new name, in the main source and its insert files)"
"$bin/seektext" MONITOR PutChar </dev/null

step "ordix-en SAVE\\*.*   (the saved copies keep the date of their originals)"
"$bin/ordix-en" "SAVE\\*.*" </dev/null

step "ordix-en *.ASM   (the changed main source carries the date of the run)"
"$bin/ordix-en" "*.ASM" </dev/null

step "The files that changed"
changed=""
for file in *.*; do
    cmp -s "$project/$file" "$file" || changed="$changed $file"
done
# shellcheck disable=SC2086  # the names hold no blanks
ls -l $changed
for file in $changed; do
    echo
    # diff ends with 1 when the files differ, which is what is shown here.
    diff -u "$project/$file" "$file" || [ $? -eq 1 ]
done

# A floppy image as a drive: made by mkfs.fat (dosfstools), filled and read by
# the tools themselves, no mount and no root.
mkfs=$(command -v mkfs.fat || command -v /usr/sbin/mkfs.fat || command -v /sbin/mkfs.fat || true)
if [ -z "$mkfs" ]; then
    step "mkfs.fat is not installed (Debian package dosfstools): the floppy image part is left out"
    exit 0
fi
mkdir MEDIA
"$mkfs" -C -n PROJECT MEDIA/floppy.img 1440 >/dev/null
DOS_DRIVES="C=$scratch;A=$scratch/MEDIA/floppy.img"

step "mkfs.fat -C -n PROJECT floppy.img 1440, then trafil-en SAVE\\*.* A:\\   (the project as it was, onto the floppy)"
"$bin/trafil-en" "SAVE\\*.*" "A:\\" </dev/null

step "ordix-en A:   (the floppy's label, the entries' own dates and attributes, free space from its FAT)"
"$bin/ordix-en" "A:" </dev/null

# An insert file is looked up in the current directory, as on DOS: with A:\
# current, the image's own IO.INC and MACROS.INC are read, not C:'s.
step "DOS_CURRENT=A:\\ seektext MONITOR conout /U   (the old name, in the main source and both insert files inside the image)"
DOS_CURRENT='A:\' "$bin/seektext" MONITOR conout /U </dev/null

step "DOS_CURRENT=A:\\ swaptext MONITOR ConOut PutChar /N /U   (renamed inside the image, insert files too)"
DOS_CURRENT='A:\' "$bin/swaptext" MONITOR ConOut PutChar /N /U </dev/null

step "DOS_CURRENT=A:\\ ordix-en   (A:\\ is the current directory; the changed files carry the date of the run)"
DOS_CURRENT='A:\' "$bin/ordix-en" </dev/null

fsck=$(command -v fsck.fat || command -v /usr/sbin/fsck.fat || command -v /sbin/fsck.fat || true)
step "fsck.fat -n floppy.img   (the image after the tools wrote to it: no error)"
"$fsck" -n MEDIA/floppy.img
