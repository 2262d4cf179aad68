#!/bin/sh
# Times the tools on a FAT32 disk image beside mtools doing the same work:
# trafil copying 1,000 small files and one 20 MB file into the image beside
# mcopy, and ordix listing an image directory of 10,000 entries beside mdir.
#
# usage: bench/fat_bench.sh [BUILD_DIR]   (default: build)
#
# Goal: each at most 1.0 times the mtools command. Each contestant starts from
# the same fresh image; the sources are in the page cache. mcopy does not
# flush the image to the disk; trafil writes everything into the image at
# each close and flushes it at the end.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
for program in trafil-en ordix-en; do
    [ -x "$build/bin/$program" ] || { echo "no program at $build/bin/$program" >&2; exit 1; }
done
mkfs=$(command -v mkfs.fat || command -v /usr/sbin/mkfs.fat || command -v /sbin/mkfs.fat || true)
[ -n "$mkfs" ] || { echo "mkfs.fat (dosfstools) is needed" >&2; exit 1; }
command -v mcopy >/dev/null || { echo "mtools is needed" >&2; exit 1; }
export MTOOLS_SKIP_CHECK=1

work=$(mktemp -d "${TMPDIR:-/tmp}/fat_bench.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
cd "$work"
mkdir SRC
python3 - <<'PY'
import os, random
random.seed(11)
for i in range(1000):
    with open("SRC/F%04d.TXT" % i, "wb") as f:
        f.write(os.urandom(random.randint(100, 4000)))
with open("SRC/BIG.DAT", "wb") as f:
    f.write(os.urandom(20 * 1024 * 1024))
PY
cat SRC/* >/dev/null

fresh_image() {
    rm -f "$1"
    "$mkfs" -C -F 32 "$1" 262144 >/dev/null
    mmd -i "$1" ::/DEST
}

# Wall-clock seconds of a shell command line, best of three, each after `prepare`.
best_of_three() {
    python3 -c '
import subprocess, sys, time
best = None
for _ in range(3):
    subprocess.run(sys.argv[1], shell=True, check=True)
    start = time.monotonic()
    subprocess.run(sys.argv[2], shell=True, check=True, stdout=subprocess.DEVNULL)
    took = time.monotonic() - start
    best = took if best is None or took < best else best
print("%.3f" % best)
' "$1" "$2"
}

report() {
    ratio=$(python3 -c "print('%.2f' % ($2 / $4))")
    printf '%-44s %-8s %7.3f s   %-6s %7.3f s   ratio %s\n' "$1" "$3" "$2" "$5" "$4" "$ratio"
}

drives="C=$work/SRC;A=$work/image.img"
prepare="rm -f image.img; $mkfs -C -F 32 image.img 262144 >/dev/null; mmd -i image.img ::/DEST; sync"
ours=$(best_of_three "$prepare" "DOS_DRIVES='$drives' $build/bin/trafil-en 'C:\\*.*' 'A:\\DEST' </dev/null")
theirs=$(best_of_three "$prepare" "mcopy -i image.img SRC/* ::/DEST")
report "copy 1,000 small files + 20 MB into FAT32" "$ours" trafil "$theirs" mcopy

# A directory of 10,000 entries, filled once by mcopy.
fresh_image list.img
mkdir MANY
python3 -c '
for i in range(10000):
    open("MANY/N%05d.DAT" % i, "w").write("x")
'
mmd -i list.img ::/MANY
mcopy -i list.img MANY/* ::/MANY
# ordix pauses after every screenful where it may: the spaces answer each pause.
yes ' ' | head -c 2000 > keys
ours=$(best_of_three true "DOS_DRIVES='A=$work/list.img' $build/bin/ordix-en 'A:\\MANY\\*.*' <keys")
theirs=$(best_of_three true "mdir -i list.img ::/MANY")
report "list a directory of 10,000 entries" "$ours" ordix "$theirs" mdir
