#!/usr/bin/env bash
# A power cut just after trafil /D or /M ends, as root: the disk is a
# loop-mounted ext4 image (mounted with a journal commit interval of ten
# minutes, so that nothing reaches the image but what the program flushed
# or the kernel had written by then), and the cut is a copy of the image
# file taken at once, without any sync: the disk as it stands before the
# kernel writes back what it holds in memory. The copy is mounted (which
# replays its journal, as the next boot would), every file is checked, and
# e2fsck -fn judges the file system.
#
#   tests/power_cut.sh BIN_DIR [RUNS]
#
# RUNS (default 20) runs of trafil /D over older files, of trafil /M within
# one disk, and (half as many) of trafil /M from one disk onto another.
# After each: for /D every destination holds its old bytes or the whole
# copy; for /M every file is whole in one place at least, and a name holds
# the whole file or nothing. Exit code 0 when every check held, 1 on the
# first file found broken (named on standard error), 77 (skipped) where
# loop devices cannot be mounted.
set -euo pipefail

bin=${1:?usage: power_cut.sh BIN_DIR [RUNS]}
bin=$(cd "$bin" && pwd)
runs=${2:-20}
export LC_ALL=C PATH=$PATH:/usr/sbin:/sbin

skip() {
    echo "power_cut: skipped: $*"
    exit 77
}
fail() {
    echo "power_cut: $*" >&2
    exit 1
}

[[ $(id -u) == 0 ]] || skip "not running as root"
for tool in mkfs.ext4 e2fsck mount umount losetup cmp; do
    command -v "$tool" >/dev/null || skip "$tool missing"
done

work=$(mktemp -d)
mounted=()
cleanup() {
    for point in "${mounted[@]}"; do umount "$point" 2>/dev/null || umount -l "$point" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

# Two disks, each mounted as described above.
for disk in one two; do
    truncate -s 16M "$work/$disk.img"
    mkfs.ext4 -q -F "$work/$disk.img" || skip "mkfs.ext4 failed"
    mkdir -p "$work/$disk"
    mount -o loop,commit=600 "$work/$disk.img" "$work/$disk" 2>/dev/null || skip "cannot mount a loop device here"
    mounted=("$work/$disk" "${mounted[@]}")
done
mkdir -p "$work/cut" "$work/want"

files=6
cuts=0

# One run: MODE is D or M, SOURCE and DESTINATION the disks of C: and B:.
run() {
    local mode=$1 source=$2 destination=$3 round=$4
    local c=$work/$source/c b=$work/$destination/b
    rm -rf "$c" "$b" "$work/want"/*
    mkdir -p "$c" "$b"
    local i
    for ((i = 0; i < files; ++i)); do
        head -c $((RANDOM % 30000 + 1)) /dev/urandom >"$work/want/F$i.DAT"
        cp "$work/want/F$i.DAT" "$c/F$i.DAT"
        if [[ $mode == D ]]; then
            echo "old bytes of F$i" >"$b/F$i.DAT"
            cp "$b/F$i.DAT" "$work/want/F$i.OLD"
        fi
    done
    # What was there before the run is on the disk.
    sync
    (cd "$c" && DOS_DRIVES="C=$c;B=$b" "$bin/trafil-en" '*.DAT' B: "/$mode" >"$work/out") ||
        fail "$mode round $round: trafil failed: $(cat "$work/out")"
    [[ $(grep -c '  copied' "$work/out") == "$files" ]] || fail "$mode round $round: not every file copied"

    local disk disks=$source
    [[ $destination == "$source" ]] || disks="$source $destination"
    # Two cuts: the images as they stand when the program has ended; and
    # after the journal's next commit (which the commit timer, or any other
    # program's flush, makes at any moment), forced here by the flush of
    # another file, still before the kernel writes back the files' data.
    cut "$mode" "$round" "$source" "$destination" "$disks" "at the end"
    for disk in $disks; do
        dd if=/dev/zero of="$work/$disk/other" bs=512 count=1 conv=fsync status=none
    done
    cut "$mode" "$round" "$source" "$destination" "$disks" "after a journal commit"
}

# The cut of the disks DISKS, mounted as after a boot, every file checked.
cut() {
    local mode=$1 round=$2 source=$3 destination=$4 disks=$5 when=$6 disk i
    # Each cut a file of its own on a loop device of its own, detached at
    # once: mount would take a loop device still attached to a file of the
    # same name, with what it read of the last cut in its cache.
    ((++cuts))
    for disk in $disks; do
        cp --sparse=always "$work/$disk.img" "$work/cut/$disk.$cuts.img"
    done
    local loops=()
    for disk in $disks; do
        mkdir -p "$work/cut/$disk"
        local loop
        loop=$(losetup -f --show "$work/cut/$disk.$cuts.img") || fail "$mode round $round: no loop device for the cut"
        loops+=("$loop")
        mount "$loop" "$work/cut/$disk" || fail "$mode round $round: the cut $disk will not mount"
    done
    local cut_c=$work/cut/$source/c cut_b=$work/cut/$destination/b problem=
    for ((i = 0; i < files; ++i)); do
        local want=$work/want/F$i.DAT name=F$i.DAT
        if [[ $mode == D ]]; then
            [[ -e $cut_b/$name ]] || problem="$name gone from the destination"
            cmp -s "$cut_b/$name" "$want" || cmp -s "$cut_b/$name" "$work/want/F$i.OLD" ||
                problem="$name in the destination is neither old nor new ($(stat -c %s "$cut_b/$name") bytes)"
        else
            local whole=no
            if [[ -e $cut_b/$name ]]; then
                cmp -s "$cut_b/$name" "$want" || problem="$name in the destination is short ($(stat -c %s "$cut_b/$name") bytes)"
                whole=yes
            fi
            if [[ -e $cut_c/$name ]]; then
                cmp -s "$cut_c/$name" "$want" || problem="$name in the source is not whole"
                whole=yes
            fi
            [[ $whole == yes ]] || problem="$name lost: in neither place"
        fi
        [[ -z $problem ]] || break
    done
    for disk in $disks; do
        umount "$work/cut/$disk"
    done
    for loop in "${loops[@]}"; do losetup -d "$loop"; done
    [[ -z $problem ]] || fail "$mode round $round ($source to $destination), cut $when: $problem"
    for disk in $disks; do
        e2fsck -fn "$work/cut/$disk.$cuts.img" >"$work/fsck" 2>&1 ||
            fail "$mode round $round, cut $when: e2fsck -fn on the cut $disk: $(cat "$work/fsck")"
        rm -f "$work/cut/$disk.$cuts.img"
    done
}

for ((round = 1; round <= runs; ++round)); do
    run D one one "$round"
    run M one one "$round"
    if ((round % 2 == 0)); then run M one two "$round"; fi
done
echo "power_cut: $runs runs of /D, $runs of /M on one disk, $((runs / 2)) of /M across two: every file whole"
