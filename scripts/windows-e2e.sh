#!/bin/sh
# The demonstration's steps (examples/demo.sh), and the same with the French
# and German programs, run twice, with the Linux programs and with the
# Windows programs under Wine, each on its own copy of the example project
# in a scratch folder and then on a floppy image of its own; every step's
# standard output and exit code, and every file the steps leave, must be the
# same bytes. Then the Windows programs alone on files whose attributes
# Windows keeps: hidden, system and read-only set with attrib show in the
# listing's columns, and a read-only file is not deleted.
#
# Two kinds of output depend on the moment and not on the program, and are
# the only ones put aside before the comparison: the date and time of the
# run (in the header and on the files the run changed) and the free space of
# the host's disk, which the other run's files change. The floppy images'
# free space and their files' contents are compared as they are.
#
# usage: scripts/windows-e2e.sh LINUX_BIN_DIR WINDOWS_BIN_DIR
#   (for instance build/bin build-win/bin); needs mkfs.fat and mtools.
set -eu

if [ $# -ne 2 ]; then
    echo "usage: $0 LINUX_BIN_DIR WINDOWS_BIN_DIR" >&2
    exit 2
fi
linux_bin=$(cd "$1" && pwd)
windows_bin=$(cd "$2" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
project=$(cd "$here/../examples/project" && pwd)
mkfs=$(command -v mkfs.fat || command -v /usr/sbin/mkfs.fat || command -v /sbin/mkfs.fat)

scratch=$(mktemp -d "${TMPDIR:-/tmp}/dostools_windows_e2e.XXXXXX")
[ -n "${KEEP_SCRATCH:-}" ] || trap 'rm -rf "$scratch"' EXIT INT TERM
export LC_ALL=C

# A Linux path as Wine's Z: drive names it.
windows_path() {
    printf 'Z:%s' "$1" | tr / '\\'
}

# run SIDE PROGRAM ARGS...: one tool of one side, in that side's copy, its
# output and exit code kept under the step's number.
step=0
run() {
    side=$1 program=$2
    shift 2
    if [ "$side" = linux ]; then
        set -- "$linux_bin/$program" "$@"
    else
        set -- "$here/wine-run.sh" "$windows_bin/$program.exe" "$@"
    fi
    (cd "$scratch/$side" && "$@" </dev/null >"$scratch/out/$side.$step" 2>/dev/null; echo "exit $?" >>"$scratch/out/$side.$step")
}

# both PROGRAM ARGS...: the step on both sides, with each side's drive map.
both() {
    step=$((step + 1))
    printf '%s %s\n' "$step" "$*" >>"$scratch/out/steps"
    DOS_DRIVES="C=$scratch/linux$linux_image" DOS_CURRENT=${current:-} run linux "$@"
    DOS_DRIVES="C=$(windows_path "$scratch/windows")$windows_image" DOS_CURRENT=${current:-} run windows "$@"
}

mkdir "$scratch/out"
for side in linux windows; do
    mkdir "$scratch/$side"
    cp "$project"/* "$scratch/$side"/
    touch -d "1989-12-19 10:30" "$scratch/$side"/*
    mkdir "$scratch/$side/SAVE" "$scratch/$side/FR" "$scratch/$side/DE"
done
export DOS_LABELS="C=PROJECT"
linux_image="" windows_image="" current=""

both ordix-en
both trafil-en "*.*" SAVE
both seektext MONITOR conout /U
both swaptext MONITOR ConOut PutChar /N /U
both seektext MONITOR PutChar
both ordix-en "SAVE\\*.*"
both ordix-en "*.ASM"
both ordix-fr "*.ASM"
both ordix-de "SAVE\\*.*"
both trafil-fr "*.INC" FR
both trafil-de "*.ASM" DE

for side in linux windows; do
    mkdir "$scratch/$side/MEDIA"
    "$mkfs" -C -n PROJECT -i 12345678 "$scratch/$side/MEDIA/floppy.img" 1440 >/dev/null
done
linux_image=";A=$scratch/linux/MEDIA/floppy.img"
windows_image=";A=$(windows_path "$scratch/windows/MEDIA/floppy.img")"
both trafil-en "SAVE\\*.*" "A:\\"
both ordix-en "A:"
current='A:\'
both seektext MONITOR conout /U
both swaptext MONITOR ConOut PutChar /N /U
both ordix-en

# The moment of the run and the host disk's free space, put aside alike on
# both sides, in every language: "the 17.12.2026 at 2:31" (le ... \x85 ...,
# am ... um ...), a file's "17.12.2026    2:30:58" of today, and the counts
# before "bytes free" (octets libre, Bytes frei) on a listing of C:.
# A day and a month below 10 are shown with or without their leading zero
# (4.1.2027 in a header, 4.01.2027 on an entry).
today=$(date +'0\{0,1\}%-d\.0\{0,1\}%-m\.%Y')
yesterday=$(date -d yesterday +'0\{0,1\}%-d\.0\{0,1\}%-m\.%Y')
normalised() {
    sed -e "s/\($today\|$yesterday\)[^0-9]*[0-9]*:[0-9][0-9]\(:[0-9][0-9]\)\{0,1\}/TODAY NOW/" \
        -e '/:.[A-Za-z]* C:/,$ s/[0-9]* \[[0-9]*k[0-9]*\] \(bytes free\|octets libre\|Bytes frei\)/FREE/' "$1"
}

failed=0
while read -r number what; do
    normalised "$scratch/out/linux.$number" >"$scratch/out/linux.$number.n"
    normalised "$scratch/out/windows.$number" >"$scratch/out/windows.$number.n"
    if ! cmp -s "$scratch/out/linux.$number.n" "$scratch/out/windows.$number.n"; then
        echo "step $number ($what): the outputs differ"
        diff "$scratch/out/linux.$number.n" "$scratch/out/windows.$number.n" | head -20 || true
        failed=1
    fi
    # The moment-free parts must be most of the output: a step whose output
    # were all put aside would compare nothing.
    if [ "$(grep -c -v 'TODAY\|FREE' "$scratch/out/linux.$number.n")" -lt 2 ]; then
        echo "step $number ($what): too little output to compare"
        failed=1
    fi
done <"$scratch/out/steps"

# The files the steps left: in the folders, and inside the images.
for file in $(cd "$scratch/linux" && find . -type f ! -name floppy.img | sort); do
    cmp "$scratch/linux/$file" "$scratch/windows/$file" || failed=1
done
[ "$(cd "$scratch/linux" && find . | sort)" = "$(cd "$scratch/windows" && find . | sort)" ] || {
    echo "the folders hold different names"
    failed=1
}
image_files() {
    MTOOLS_SKIP_CHECK=1 mdir -b -/ -i "$1" ::
}
[ "$(image_files "$scratch/linux/MEDIA/floppy.img")" = "$(image_files "$scratch/windows/MEDIA/floppy.img")" ] || {
    echo "the images hold different names"
    failed=1
}
for file in $(image_files "$scratch/linux/MEDIA/floppy.img"); do
    MTOOLS_SKIP_CHECK=1 mtype -i "$scratch/linux/MEDIA/floppy.img" "$file" >"$scratch/out/image.linux"
    MTOOLS_SKIP_CHECK=1 mtype -i "$scratch/windows/MEDIA/floppy.img" "$file" >"$scratch/out/image.windows"
    cmp -s "$scratch/out/image.linux" "$scratch/out/image.windows" || {
        echo "the images' $file differ"
        failed=1
    }
done
fsck=$(command -v fsck.fat || command -v /usr/sbin/fsck.fat || command -v /sbin/fsck.fat)
"$fsck" -n "$scratch/windows/MEDIA/floppy.img" >/dev/null || {
    echo "fsck.fat finds errors in the image the Windows programs wrote"
    failed=1
}

if [ "$failed" -ne 0 ]; then
    echo "FAILED: the Windows programs' results are not the Linux programs' ($step steps)"
    exit 1
fi
echo "the same bytes from both builds in all $step steps and in every file they left"

# Windows' own attributes, set by its attrib command (one letter a call,
# as Wine's takes them): the listing's last
# column (A D V S H R) shows them, and the file that is read-only is refused
# when its deletion is asked (error 5) and stays.
attributes="$scratch/attributes"
mkdir "$attributes"
for name in PLAIN HIDDEN SYSTEM RDONLY ALL; do
    printf 'the text of %s\r\n' "$name" >"$attributes/$name.TXT"
done
(cd "$attributes" && "$here/wine-run.sh" cmd /c "attrib +h HIDDEN.TXT & attrib +s SYSTEM.TXT & attrib +r RDONLY.TXT & attrib +h ALL.TXT & attrib +s ALL.TXT & attrib +r ALL.TXT" >/dev/null 2>&1)
(cd "$attributes" && DOS_DRIVES="C=$(windows_path "$attributes")" "$here/wine-run.sh" "$windows_bin/ordix-en.exe" \
    "C:\\*.TXT" </dev/null >"$scratch/out/attributes" 2>&1) || true
for expected in "PLAIN.TXT A....." "HIDDEN.TXT A...H." "SYSTEM.TXT A..S.." "RDONLY.TXT A....R" "ALL.TXT A..SHR"; do
    name=${expected% *} letters=${expected#* }
    line=$(grep "^$name " "$scratch/out/attributes" || true)
    if [ "${line##* }" != "$(printf '%s\r' "$letters")" ]; then
        echo "the listing shows $name as \"${line##* }\", not $letters"
        failed=1
    fi
done
(cd "$attributes" && printf 'y' | DOS_DRIVES="C=$(windows_path "$attributes")" "$here/wine-run.sh" \
    "$windows_bin/ordix-en.exe" "C:\\RDONLY.TXT/D" >"$scratch/out/delete" 2>&1) || true
if ! grep -q "y error(s)" "$scratch/out/delete" || [ ! -f "$attributes/RDONLY.TXT" ]; then
    echo "the read-only file was not refused:"
    cat "$scratch/out/delete"
    failed=1
fi
if [ "$failed" -ne 0 ]; then
    echo "FAILED: Windows' attributes are not shown or kept as they are"
    exit 1
fi
echo "Windows' attributes shown in the listing's columns, and a read-only file refused its deletion"
