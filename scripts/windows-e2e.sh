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
#   (for instance build/bin build-win/bin), both built with their tests (the
#   date probes beside them); needs mkfs.fat and mtools.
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
# The same copy into emulators' disk files (a qcow2 file and a dynamic
# VHD made from one empty file system) and a partition of a GPT disk.
if command -v qemu-img >/dev/null && command -v sgdisk >/dev/null; then
    for side in linux windows; do
        media=$scratch/$side/MEDIA
        "$mkfs" -C -n DISKS -i 87654321 "$media/disk.raw" 4096 >/dev/null
        qemu-img convert -O qcow2 "$media/disk.raw" "$media/disk.qcow2"
        qemu-img convert -O vpc -o subformat=dynamic "$media/disk.raw" "$media/disk.vhd"
        truncate -s 8M "$media/gpt.img"
        sgdisk -o -n 1:2048:+1M -t 1:8300 -n 2:4096:+4M -t 2:0700 "$media/gpt.img" >/dev/null
        dd if="$media/disk.raw" of="$media/gpt.img" bs=512 seek=4096 conv=notrunc status=none
    done
    for disk in disk.qcow2 disk.vhd gpt.img@2; do
        linux_image=";A=$scratch/linux/MEDIA/$disk"
        windows_image=";A=$(windows_path "$scratch/windows/MEDIA/$disk")"
        both trafil-en "SAVE\\*.*" "A:\\"
        both ordix-en "A:"
    done
    linux_image=";A=$scratch/linux/MEDIA/floppy.img"
    windows_image=";A=$(windows_path "$scratch/windows/MEDIA/floppy.img")"
fi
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
    sed -e "s/\(^\|[^0-9]\)\($today\|$yesterday\)[^0-9]*[0-9]*:[0-9][0-9]\(:[0-9][0-9]\)\{0,1\}/\1TODAY NOW/" \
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
for file in $(cd "$scratch/linux" && find . -type f ! -name floppy.img ! -name 'disk.*' ! -name gpt.img | sort); do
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

# Dates as the Linux build gives them, in three zones (which Wine takes from
# TZ, and the Windows programs from Wine's zone, never from TZ itself): the
# dates of 1985, 1995 and 2005 the programs take, and the local times of
# those instants and of the hours around them, the same bytes from both
# builds' probes. The days chosen are those for which Windows keeps the
# rules of the time (New York's 1985 spring and Berlin's 1985 and 1995
# autumns lie outside what Windows knows, and are left out); on the rows
# marked "year", this year's rules give another time, so that a conversion
# with today's rules cannot pass. A repeated hour is its first instant.
# Fields out of range (month 13, day 0, hour 31: a packed date can hold
# them) carry over into the next larger one, as mktime's do.
linux_probe=$linux_bin/../tests/zone_probe
windows_probe=$windows_bin/../tests/zone_probe.exe
for probe in "$linux_probe" "$windows_probe"; do
    [ -f "$probe" ] || { echo "$probe is missing: both builds need their tests (DOSTOOLS_TESTS=ON)"; exit 1; }
done
dates() {
    case $1 in
    America/New_York) printf '%s\n' "1985-01-15 12:00:00" "1985-07-15 12:00:00" "1985-11-01 12:00:00 year" \
        "1985-10-27 01:30:00 repeated" "1985-10-27 02:30:00" "1995-03-20 12:00:00 year" "1995-04-02 02:30:00 year" \
        "1995-10-29 01:30:00 repeated" "1995-11-01 12:00:00 year" "2005-03-20 12:00:00 year" \
        "2005-04-03 02:30:00 year" "2005-10-30 01:30:00 repeated" "2005-11-01 12:00:00 year" "2005-07-15 12:00:00" ;;
    Europe/Berlin) printf '%s\n' "1985-01-15 12:00:00" "1985-03-31 02:30:00" "1985-07-15 12:00:00" \
        "1995-03-26 02:30:00" "1995-07-15 12:00:00" "1995-12-01 12:00:00" "2005-03-27 02:30:00" \
        "2005-10-30 02:30:00 repeated" "2005-07-15 12:00:00" \
        "2005-13-05 12:00:00" "1995-02-30 31:63:62" "1985-00-00 00:00:00" "2005-03-27 01:61:00" ;;
    Australia/Sydney) printf '%s\n' "1985-01-15 12:00:00" "1985-07-15 12:00:00" "1995-01-15 12:00:00" \
        "1995-07-15 12:00:00" "2005-01-01 00:30:00" "2005-03-27 02:30:00 repeated" "2005-04-01 12:00:00 year" \
        "2005-07-15 12:00:00" "2005-10-15 12:00:00 year" "2005-10-30 02:30:00 year" ;;
    esac
}
rows=0
for zone in America/New_York Europe/Berlin Australia/Sydney; do
    dates "$zone" | cut -c1-19 >"$scratch/out/dates"
    TZ=$zone "$linux_probe" <"$scratch/out/dates" >"$scratch/out/dates.linux"
    TZ=$zone "$here/wine-run.sh" "$windows_probe" <"$scratch/out/dates" | tr -d '\r' >"$scratch/out/dates.windows"
    TZ=$zone "$here/wine-run.sh" "$windows_probe" --today <"$scratch/out/dates" | tr -d '\r' >"$scratch/out/dates.today"
    line=0
    while read -r day time mark; do
        line=$((line + 1)) rows=$((rows + 1))
        linux=$(sed -n "${line}p" "$scratch/out/dates.linux")
        windows=$(sed -n "${line}p" "$scratch/out/dates.windows")
        this_year=$(sed -n "${line}p" "$scratch/out/dates.today")
        if [ "$mark" = repeated ]; then
            # The first of the two instants: the hour after it shows the
            # same local time again.
            case $windows in
            *"| "*" $day $time $day $time") ;;
            *) echo "$zone $day $time: not the first of the repeated instants: $windows"; failed=1 ;;
            esac
            # The Linux build's C library may still take the other one.
            [ "$linux" = "$windows" ] || echo "note: $zone $day $time: the Linux build takes the other instant: $linux"
        elif [ "$linux" != "$windows" ]; then
            echo "$zone $day $time: the Linux build gives \"$linux\", the Windows build \"$windows\""
            failed=1
        fi
        if [ "$mark" = year ] && [ "$this_year" = "$linux" ]; then
            echo "$zone $day $time: this year's rules give the same time; the row tests nothing"
            failed=1
        fi
    done <<ROWS
$(dates "$zone")
ROWS
    [ "$(wc -l <"$scratch/out/dates.windows")" -eq "$line" ] || { echo "$zone: the Windows probe converted too few dates"; failed=1; }
done
if [ "$failed" -ne 0 ]; then
    echo "FAILED: the Windows build's local times are not the Linux build's"
    exit 1
fi
echo "the same local times from both builds for $rows dates of 1985, 1995 and 2005 in three zones"

# The same rules for the dates of files in a host folder, through the
# programs themselves: files dated at instants of 2005 in New York (this
# year's rules would show 2005-03-20 12:00 an hour later) are listed alike
# by both builds, copied by each into an image (their dates packed) and from
# it into another folder (unpacked again), where they must have the very
# instants they started with, on both sides.
zone=America/New_York
for side in linux windows; do
    dated=$scratch/dated.$side
    mkdir -p "$dated/IN" "$dated/BACK"
    while read -r name day time; do
        printf '%s\n' "$name" >"$dated/IN/$name"
        TZ=$zone touch -d "$day $time" "$dated/IN/$name"
    done <<STAMPS
MARCH.TXT 2005-03-20 12:00:00
APRIL.TXT 2005-04-03 03:30:00
JULY.TXT 2005-07-15 12:00:00
NOVEMBER.TXT 2005-11-01 12:00:00
STAMPS
    "$mkfs" -C -n DATES -i 13572468 "$dated/dates.img" 1440 >/dev/null
done
# dated SIDE PROGRAM ARGS...: one tool of one side on its dated folder (C:)
# and image (A:), in New York's zone.
dated() {
    side=$1 program=$2
    shift 2
    dated=$scratch/dated.$side
    if [ "$side" = linux ]; then
        (cd "$dated" && DOS_DRIVES="C=$dated;A=$dated/dates.img" TZ=$zone "$linux_bin/$program" "$@" </dev/null)
    else
        (cd "$dated" && DOS_DRIVES="C=$(windows_path "$dated");A=$(windows_path "$dated/dates.img")" TZ=$zone \
            "$here/wine-run.sh" "$windows_bin/$program.exe" "$@" </dev/null)
    fi
}
for side in linux windows; do
    dated "$side" ordix-en 'C:\IN' >"$scratch/out/dated.folder.$side" 2>/dev/null || true
    dated "$side" trafil-en 'C:\IN\*.*' 'A:\' >"$scratch/out/dated.in.$side" 2>&1 || true
    dated "$side" ordix-en 'A:' >"$scratch/out/dated.image.$side" 2>/dev/null || true
    dated "$side" trafil-en 'A:\*.*' 'C:\BACK' >"$scratch/out/dated.back.$side" 2>&1 || true
    (cd "$scratch/dated.$side" && for file in IN/* BACK/*; do printf '%s %s\n' "$file" "$(stat -c %Y "$file")"; done) \
        >"$scratch/out/dated.stamps.$side"
done
for kind in folder image; do
    normalised "$scratch/out/dated.$kind.linux" >"$scratch/out/dated.$kind.linux.n"
    normalised "$scratch/out/dated.$kind.windows" >"$scratch/out/dated.$kind.windows.n"
    if ! cmp -s "$scratch/out/dated.$kind.linux.n" "$scratch/out/dated.$kind.windows.n"; then
        echo "the dates of a listing of the $kind differ between the builds:"
        diff "$scratch/out/dated.$kind.linux.n" "$scratch/out/dated.$kind.windows.n" || true
        failed=1
    fi
done
if ! grep -q '^MARCH\.TXT .* 20\.03\.2005   12:00:00 ' "$scratch/out/dated.folder.linux"; then
    echo "the Linux build does not list MARCH.TXT at 20.03.2005 12:00:00:"
    cat "$scratch/out/dated.folder.linux"
    failed=1
fi
for side in linux windows; do
    sed -n 's|^IN/||p' "$scratch/out/dated.stamps.$side" >"$scratch/out/dated.stamps.$side.in"
    sed -n 's|^BACK/||p' "$scratch/out/dated.stamps.$side" >"$scratch/out/dated.stamps.$side.back"
    if [ "$(wc -l <"$scratch/out/dated.stamps.$side.back")" -ne 4 ] ||
        ! cmp -s "$scratch/out/dated.stamps.$side.in" "$scratch/out/dated.stamps.$side.back"; then
        echo "the $side build's copies through the image do not keep their instants:"
        cat "$scratch/out/dated.stamps.$side" "$scratch/out/dated.back.$side"
        failed=1
    fi
done
if [ "$failed" -ne 0 ]; then
    echo "FAILED: the Windows build's folder dates are not the Linux build's"
    exit 1
fi
echo "the same dates of a folder's files from both builds in New York's 2005, listed and copied there and back"

# Drives as Windows has them, in a Wine prefix of this run's own (the
# shared one's files, drive letters of its own): N: stands for a network or
# SUBST drive (a letter that names a folder elsewhere, as Wine keeps one),
# and \\server\share is a UNC folder Wine serves. Each step runs on both
# sides, on a copy of its own: Linux maps the same letters with DOS_DRIVES.
base_prefix=${WINEPREFIX:-${TMPDIR:-/tmp}/dostools-wine-prefix}
prefix="$scratch/prefix"
mkdir -p "$prefix/dosdevices/unc/server"
cp -p "$base_prefix/.update-timestamp" "$base_prefix"/*.reg "$prefix/"
ln -s "$base_prefix/drive_c" "$prefix/drive_c"
ln -s ../drive_c "$prefix/dosdevices/c:"
ln -s / "$prefix/dosdevices/z:"
for side in linux windows; do
    mkdir -p "$scratch/network-$side/Work/SUB" "$scratch/network-$side/bat"
    cp "$project"/*.INC "$scratch/network-$side/Work/"
    touch -d "1995-06-01 10:00" "$scratch/network-$side/Work"/*.INC
done
ln -s "$scratch/network-windows" "$prefix/dosdevices/n:"
# S: as "subst S: N:\Work" makes it: a folder that N: reaches too, which
# Wine's final path of a file in N:\Work names with S: (the way Windows'
# names a SUBST drive's files with the drive below it).
ln -s "$scratch/network-windows/Work" "$prefix/dosdevices/s:"
ln -s "$scratch/network-windows" "$prefix/dosdevices/unc/server/share"
in_prefix() {
    WINEPREFIX=$prefix "$here/wine-run.sh" "$@"
}
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
trap 'WINEPREFIX=$prefix "$wineserver" -k 2>/dev/null || true; [ -n "${KEEP_SCRATCH:-}" ] || rm -rf "$scratch"' EXIT INT TERM
exe() {
    windows_path "$windows_bin/$1.exe"
}
free_and_now() {
    sed -e "s/\($today\|$yesterday\)[^0-9]*[0-9]*:[0-9][0-9]\(:[0-9][0-9]\)\{0,1\}/TODAY NOW/" \
        -e 's/^[0-9]* \[[0-9]*k[0-9]*\] bytes, /SIZE bytes, /' -e 's/[0-9]* \[[0-9]*k[0-9]*\] bytes free/FREE/' "$1"
}
# drive_step NAME WINDOWS_COMMAND LINUX_DIRECTORY LINUX_DRIVES LINUX_CURRENT PROGRAM ARGS...: the
# Windows side runs WINDOWS_COMMAND (a cmd line that ends with the program),
# the Linux side the program in LINUX_DIRECTORY with that map.
drive_step() {
    name=$1 command=$2 directory=$3 drives=$4 current=$5
    shift 5
    (cd "$directory" && DOS_DRIVES=$drives DOS_CURRENT=$current "$linux_bin/$@" </dev/null >"$scratch/out/$name.linux" 2>&1
        echo "exit $?" >>"$scratch/out/$name.linux")
    (cd "$scratch" && in_prefix cmd /c "$command" </dev/null >"$scratch/out/$name.windows" 2>&1
        echo "exit $?" >>"$scratch/out/$name.windows")
    free_and_now "$scratch/out/$name.linux" >"$scratch/out/$name.linux.n"
    free_and_now "$scratch/out/$name.windows" | tr -d '\r' >"$scratch/out/$name.windows.n"
    tr -d '\r' <"$scratch/out/$name.linux.n" | cmp -s - "$scratch/out/$name.windows.n" || {
        echo "$name: the outputs differ"
        tr -d '\r' <"$scratch/out/$name.linux.n" | diff - "$scratch/out/$name.windows.n" | head -20
        failed=1
    }
}
lin=$scratch/network-linux
export DOS_LABELS="N=NETWORK;S=SUBST;C=SHARE;D=SHARE"
# Without DOS_DRIVES, from N:\Work: the current drive is N: and its current
# directory \Work, whatever lies behind the letter.
drive_step network "N: & cd \\Work & $(exe ordix-en)" "$lin/Work" "N=$lin" "" ordix-en
drive_step network-copy "N: & cd \\Work & $(exe trafil-en) *.INC SUB" "$lin/Work" "N=$lin" "" trafil-en "*.INC" SUB
drive_step network-list "N: & cd \\Work & $(exe ordix-en) SUB\\*.*" "$lin/Work" "N=$lin" "" ordix-en "SUB\\*.*"
# From S:\SUB the current drive is S:, not the drive below it.
drive_step subst "S: & cd \\SUB & $(exe seektext) IO.INC ConIn" "$lin/Work/SUB" "S=$lin/Work" "" seektext IO.INC ConIn
drive_step subst-list "S: & cd \\SUB & $(exe ordix-en)" "$lin/Work/SUB" "S=$lin/Work" "" ordix-en
# A UNC folder as a drive, spelled plainly and as \\?\UNC\..., with the
# working directory in it.
drive_step unc "cd /d \\\\server\\share\\Work & set DOS_DRIVES=C=\\\\server\\share& $(exe ordix-en)" \
    "$lin/Work" "C=$lin" "" ordix-en
drive_step unc-long "cd /d \\\\server\\share\\Work\\SUB & set DOS_DRIVES=C=\\\\?\\UNC\\server\\share\\Work\\SUB\\..& $(exe seektext) C:IO.INC ConIn" \
    "$lin/Work/SUB" "C=$lin/Work" "" seektext "C:IO.INC" ConIn
# A batch file's spellings: %~dp0 ends with a separator, so "%~dp0\..",
# "%~dp0..\Work" and a DOS_CURRENT with "\\" are what batch files write.
printf '@set DOS_DRIVES=C=%%~dp0..\\Work;D=%%~dp0\\..//Work/./SUB\\\r\n@set DOS_CURRENT=C:\\\\SUB\r\n@%s *.*\r\n' \
    "$(exe ordix-en)" >"$scratch/network-windows/bat/run.bat"
drive_step batch "N:\\bat\\run.bat" "$lin" "C=$lin/bat/../Work;D=$lin/bat//../Work/./SUB/" 'C:\\SUB' ordix-en "*.*"
# Names that Windows keeps for devices, or would take for another name
# (trailing dots and blanks), are no folders to map.
for entry in 'C=N:\Work\NUL' 'C=N:\Work\CON\SUB' 'C=N:\Work\com1.txt' 'C=N:\Work.' 'C=N:\Work ' 'C=\\.\NUL'; do
    (cd "$scratch" && DOS_DRIVES=$entry DOS_CURRENT='C:\' in_prefix "$windows_bin/ordix-en.exe" </dev/null \
        >"$scratch/out/refused" 2>&1) && code=0 || code=$?
    case $(tr -d '\r' <"$scratch/out/refused") in
    "ordix-en: DOS_DRIVES: entry \"$entry\" does not name an "*) [ "$code" -eq 2 ] || { echo "$entry: exit $code"; failed=1; } ;;
    *) echo "$entry: not refused:"; cat "$scratch/out/refused"; failed=1 ;;
    esac
done
if [ "$failed" -ne 0 ]; then
    echo "FAILED: network, SUBST and UNC drives or batch-file spellings do not work as on Linux"
    exit 1
fi
echo "network and UNC drives, batch-file spellings and device names as the Linux build treats their folders"

# An image another program holds: the holder waits at its delete question
# with A: mounted; meanwhile a second program that would use A: is refused
# (exit 2), one that lists C: (and reads A:'s boot sector at its start)
# works, and the image's bytes can be read. Wine does not keep other
# programs from reading locked bytes, as Windows does; the lock lies past
# the image's end, where no reader reaches, on both.
image="$scratch/held.img"
"$mkfs" -C -n HELD "$image" 1440 >/dev/null
MTOOLS_SKIP_CHECK=1 mcopy -i "$image" "$project/IO.INC" ::IO.INC
held_map="C=$(windows_path "$scratch/network-windows");A=$(windows_path "$image")"
mkfifo "$scratch/keys"
(cd "$scratch" && DOS_DRIVES=$held_map DOS_CURRENT='C:\' DOS_PAUSE=never "$here/wine-run.sh" "$windows_bin/ordix-en.exe" 'A:\IO.INC/D' \
    <"$scratch/keys" >"$scratch/out/holder" 2>&1; echo "exit $?" >>"$scratch/out/holder") &
holder=$!
exec 3>"$scratch/keys"
waited=0
until grep -q 'delete (Y/N/Quit) ?' "$scratch/out/holder" 2>/dev/null; do
    waited=$((waited + 1))
    [ "$waited" -lt 600 ] || { echo "the holder never asked its question:"; cat "$scratch/out/holder"; exit 1; }
    sleep 0.1
done
(cd "$scratch" && DOS_DRIVES=$held_map DOS_CURRENT='C:\' "$here/wine-run.sh" "$windows_bin/ordix-en.exe" 'A:' </dev/null \
    >"$scratch/out/second" 2>&1) && code=0 || code=$?
if [ "$code" -ne 2 ] || ! grep -q "is in use by another program" "$scratch/out/second"; then
    echo "a second program used the held image (exit $code):"
    cat "$scratch/out/second"
    failed=1
fi
(cd "$scratch" && DOS_DRIVES=$held_map DOS_CURRENT='C:\' "$here/wine-run.sh" "$windows_bin/ordix-en.exe" 'C:\Work\*.INC' </dev/null \
    >"$scratch/out/reader" 2>&1) && code=0 || code=$?
if [ "$code" -ne 0 ] || ! grep -q "^IO.INC " "$scratch/out/reader"; then
    echo "a program listing C: beside the held image failed (exit $code):"
    cat "$scratch/out/reader"
    failed=1
fi
(cd "$scratch" && "$here/wine-run.sh" cmd /c copy /b "$(windows_path "$image")" "$(windows_path "$scratch/copied.img")" \
    >/dev/null 2>&1) || true
cmp -s "$image" "$scratch/copied.img" || { echo "the held image's bytes could not be read"; failed=1; }
printf 'n' >&3
exec 3>&-
wait "$holder" || true
grep -q "^exit 0" "$scratch/out/holder" || { echo "the holder did not end well:"; cat "$scratch/out/holder"; failed=1; }
if [ "$failed" -ne 0 ]; then
    echo "FAILED: a held image is not kept to its holder, or keeps others from reading it"
    exit 1
fi
echo "a held image refused to a second user and read by others"

# --help says what holds on Windows: the drives line names a Windows folder
# and Windows' own drives, and trafil's a copy's temporary; every other line
# is the Linux build's. The Windows programs run in the UTF-8 locale that
# wine-run.sh gives Wine, in which both builds show the help's letters as
# UTF-8: the Linux one is asked in the same.
for program in swaptext seektext trafil-en trafil-fr trafil-de ordix-en ordix-fr ordix-de; do
    LC_ALL=C.UTF-8 "$linux_bin/$program" --help >"$scratch/out/help.linux"
    "$here/wine-run.sh" "$windows_bin/$program.exe" --help </dev/null | tr -d '\r' >"$scratch/out/help.windows"
    diff "$scratch/out/help.linux" "$scratch/out/help.windows" >"$scratch/out/help.diff" || true
    removed=$(grep -c '^<' "$scratch/out/help.diff" || true)
    kept_linux=$(grep '^<' "$scratch/out/help.diff" | grep -c "DOS_DRIVES='C=/home/ann" || true)
    windows_drives=$(grep '^>' "$scratch/out/help.diff" | grep -c 'set DOS_DRIVES=C=D:\\src;D=E:\\data (.*Windows' || true)
    temporaries=$(grep '^>' "$scratch/out/help.diff" | grep -c '\.N[AO]ME*;PID-N' || true)
    added=$(grep -c '^>' "$scratch/out/help.diff" || true)
    case $program in trafil-*) expected=2 ;; *) expected=1 ;; esac
    if [ "$removed" -ne 1 ] || [ "$kept_linux" -ne 1 ] || [ "$windows_drives" -ne 1 ] ||
        [ "$added" -ne "$expected" ] || [ "$((windows_drives + temporaries))" -ne "$expected" ]; then
        echo "$program --help: not the Linux text with Windows' drives (and temporaries):"
        cat "$scratch/out/help.diff"
        failed=1
    fi
done
if [ "$failed" -ne 0 ]; then
    echo "FAILED: the Windows programs' --help does not say what holds on Windows"
    exit 1
fi
echo "every --help the Linux text, with Windows' drives and temporaries"
