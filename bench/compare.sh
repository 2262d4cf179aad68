#!/bin/sh
# The suite beside the standard tools, on the same generated data: one
# hyperfine call per job (output into a pipe, so that no tool can skip its
# work for /dev/null), then a table of medians, ratios and the peak memory of
# each of our programs.
#
# usage: bench/compare.sh [BUILD_DIR]        (default: build)
#
#   BENCH_SCALE=0.05   a smaller data set for a quick run (default 1: a 225 MB
#                      source, a 1 GiB file, 20,000 small files, 100,000
#                      entries to list)
#   BENCH_RUNS=N       timed runs per command (default 5, after one warm-up)
#   BENCH_INTERLEAVED=1  each run times every command of a job once, one
#                      after the other, and a ratio is the median of the
#                      runs' own ratios: the machine's neighbours, which move
#                      a block of runs by up to 2x minutes apart, then weigh
#                      on both sides of each ratio alike
#   BENCH_JOBS="copy_small up_to_date"  time only these jobs
#
# Everything lives under bench/out/ (ignored by git): the data, generated once
# per scale with fixed seeds and kept for the next run, the scratch copies,
# the hyperfine results (json/) and the table (table.md). Needs hyperfine,
# ripgrep, GNU time and about 3 GB of disk at scale 1 (qemu-img for the disk-format jobs). Not part of the test
# run: the numbers move with the machine's load, so compare within one run.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
scale=${BENCH_SCALE:-1}
runs=${BENCH_RUNS:-5}
out=$here/out
data=$out/data-$scale
work=$out/work
json=$out/json
export LC_ALL=C

for tool in hyperfine rg /usr/bin/time python3 cc; do
    command -v "$tool" >/dev/null || { echo "compare.sh needs $tool" >&2; exit 1; }
done

cmake --build "$build" -j2 --target seektext swaptext trafil-en ordix-en >/dev/null
bin=$build/bin
mkdir -p "$out" "$json"
cc -O2 -o "$out/readdir_lstat" "$here/readdir_lstat.c"

sizes=$(python3 -c "import sys; s = float(sys.argv[1]); print(max(1, round(225 * s)), max(1, round(1024 * s)), max(10, round(20000 * s)), max(10, round(100000 * s)), max(10, round(1000 * s)), max(1, round(20 * s)), max(10, round(10000 * s)))" "$scale")
set -- $sizes
text_mb=$1 big_mib=$2 small_count=$3 mixed_count=$4 image_files=$5 image_mb=$6 image_entries=$7
disk_mb=$(python3 -c "import sys; print(max(1, round(200 * float(sys.argv[1]))))" "$scale")

# The disk-image jobs need dosfstools and mtools; without them they are left out.
mkfs=$(command -v mkfs.fat || command -v /usr/sbin/mkfs.fat || command -v /sbin/mkfs.fat || true)
images=no
if [ -n "$mkfs" ] && command -v mcopy >/dev/null && command -v mdir >/dev/null; then images=yes; fi
export MTOOLS_SKIP_CHECK=1

if [ ! -e "$data/complete" ]; then
    echo "generating data at scale $scale in $data ..."
    rm -rf "$data"
    python3 "$here/make_source.py" "$data/TEXT" "$text_mb"
    python3 "$here/make_files.py" "$data" "$big_mib" "$small_count" "$mixed_count"
    touch "$data/complete"
fi
# The image jobs' data: IMG/SRC, small files of 100 to 4,000 bytes and one
# larger file to copy into an image; IMG/list.img, a FAT32 image with a
# directory of many entries, filled once by mcopy.
if [ "$images" = yes ] && [ ! -e "$data/IMG/complete" ]; then
    rm -rf "$data/IMG"
    mkdir -p "$data/IMG/SRC" "$data/IMG/MANY"
    python3 - "$data/IMG" "$image_files" "$image_mb" "$image_entries" <<'PY'
import os, random, sys
folder, files, mb, entries = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
rng = random.Random(11)
for number in range(files):
    with open(os.path.join(folder, "SRC", "F%04d.TXT" % number), "wb") as out:
        out.write(rng.randbytes(rng.randint(100, 4000)))
with open(os.path.join(folder, "SRC", "BIG.DAT"), "wb") as out:
    out.write(rng.randbytes(mb << 20))
for number in range(entries):
    with open(os.path.join(folder, "MANY", "N%05d.DAT" % number), "w") as out:
        out.write("x")
PY
    "$mkfs" -C -F 32 "$data/IMG/list.img" 262144 >/dev/null
    mmd -i "$data/IMG/list.img" ::/MANY
    mcopy -i "$data/IMG/list.img" "$data/IMG/MANY"/* ::/MANY
    rm -rf "$data/IMG/MANY"
    touch "$data/IMG/complete"
fi
# The disk-format jobs (a copy into a dynamic VHD and into a qcow2 file
# beside the same copy into a raw image) need qemu-img as well.
disks=no
if [ "$images" = yes ] && command -v qemu-img >/dev/null; then disks=yes; fi
if [ "$disks" = yes ] && [ ! -e "$data/DISK/complete" ]; then
    rm -rf "$data/DISK"
    mkdir -p "$data/DISK"
    python3 - "$data/DISK/BIG.DAT" "$disk_mb" <<'PY'
import random, sys
rng = random.Random(28)
block = rng.randbytes(1 << 20)
with open(sys.argv[1], "wb") as out:
    for number in range(int(sys.argv[2])):
        out.write(bytes([number & 255]) + block[1:])
PY
    touch "$data/DISK/complete"
fi
texts="SRC.ASM IO.INC MATH.INC TABLES.INC"
# Keys for the listing's page pauses: one per 22 entries and some to spare.
python3 -c "import sys; sys.stdout.write('x' * (int(sys.argv[1]) // 22 + 100))" "$mixed_count" >"$out/keys"
python3 -c "import sys; sys.stdout.write('x' * (int(sys.argv[1]) // 22 + 100))" "$image_entries" >"$out/image_keys"

rm -rf "$work"
mkdir -p "$work"
# C: holds the data, D: the copies.
export DOS_DRIVES="C=$data;D=$work"
cat "$data"/TEXT/* "$data/BIG/BIG.DAT" >/dev/null  # into the page cache for every contestant alike

load_before=$(cut -d' ' -f1-3 /proc/loadavg)

interleaved=${BENCH_INTERLEAVED:-0}
jobs_wanted=${BENCH_JOBS:-}
wanted() { [ -z "$jobs_wanted" ] || case " $jobs_wanted " in *" $1 "*) true ;; *) false ;; esac; }

bench() {
    name=$1
    shift
    wanted "$name" || return 0
    if [ "$interleaved" = 1 ]; then
        # One warm-up round, then one hyperfine call per round with one run
        # of each command, so that the commands take turns.
        rm -f "$json/$name".round-*.json
        hyperfine --output=pipe --runs 1 --style basic "$@" >"$out/$name.log"
        round=1
        while [ "$round" -le "$runs" ]; do
            hyperfine --output=pipe --runs 1 --style basic --export-json "$json/$name.round-$round.json" "$@" \
                >>"$out/$name.log"
            round=$((round + 1))
        done
        python3 - "$json" "$name" "$runs" <<'PY'
import json, os, statistics, sys
folder, name, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
rounds = []
for k in range(1, runs + 1):
    with open(os.path.join(folder, "%s.round-%d.json" % (name, k))) as f:
        rounds.append(json.load(f)["results"])
results = []
for i, first in enumerate(rounds[0]):
    times = [r[i]["mean"] for r in rounds]
    cpu = [r[i]["user"] + r[i]["system"] for r in rounds]
    # Each round's own ratio of the first command to this one.
    ratios = [r[0]["mean"] / r[i]["mean"] for r in rounds]
    results.append({"command": first["command"], "median": statistics.median(times),
                    "user": statistics.mean(cpu), "system": 0.0,
                    "ratio": statistics.median(ratios), "ratios": ratios})
with open(os.path.join(folder, name + ".json"), "w") as f:
    json.dump({"results": results, "interleaved": True}, f)
PY
    else
        hyperfine --output=pipe --warmup 1 --runs "$runs" --style basic --export-json "$json/$name.json" "$@" \
            >"$out/$name.log"
    fi
    echo "  $name done"
}

echo "timing (logs in $out/*.log) ..."
cd "$data/TEXT"
bench scan \
    -n seektext "$bin/seektext SRC RARE" \
    -n "grep -F -n" "grep -F -n RARE $texts" \
    -n "rg -j1 -F -n" "rg -j1 -F -n RARE $texts" \
    -n "wc -l" "wc -l $texts"
bench scan_u \
    -n "seektext /U" "$bin/seektext SRC RARE /U" \
    -n "grep -F -i -n" "grep -F -i -n RARE $texts" \
    -n "rg -j1 -F -i -n" "rg -j1 -F -i -n RARE $texts"

# Each run changes a fresh copy, flushed to the disk before the clock starts.
# The third command searches nothing: it writes the same bytes anew, flushes
# them and renames each copy over its original, as a replacement that keeps
# files whole must (sed -i flushes nothing), so it is the floor of the job on
# this disk.
fresh_text="rm -rf $work/TEXT && cp -r $data/TEXT $work/TEXT && sync"
bench replace \
    --prepare "$fresh_text" \
    -n "swaptext /N" "cd $work/TEXT && $bin/swaptext SRC RARE NEW /N" \
    -n "sed -i" "cd $work/TEXT && sed -i s/RARE/NEW/g $texts" \
    -n "copy+flush+rename" "cd $work/TEXT && for f in $texts; do dd if=\$f of=\$f.new bs=1M conv=fsync status=none && mv \$f.new \$f; done"

# A copy into an empty directory; the last run's copy is gone and on the
# disk before the clock starts.
empty_destination="rm -rf $work/DST && mkdir $work/DST && sync"
bench copy_big \
    --prepare "$empty_destination" \
    -n trafil "$bin/trafil-en 'C:\\BIG\\BIG.DAT' 'D:\\DST'" \
    -n cp "cp $data/BIG/BIG.DAT $work/DST/"
bench copy_small \
    --prepare "$empty_destination" \
    -n trafil "$bin/trafil-en 'C:\\SMALL\\*.*' 'D:\\DST'" \
    -n "cp -r" "cp -r $data/SMALL/. $work/DST"
bench up_to_date \
    --setup "rm -rf $work/UPD && cp -r -p $data/SMALL $work/UPD && sync" \
    -n "trafil /S" "$bin/trafil-en 'C:\\SMALL\\*.*' 'D:\\UPD' /S" \
    -n "cp -r -u" "cp -r -u $data/SMALL/. $work/UPD"
bench list \
    -n ordix "$bin/ordix-en 'C:\\MIX\\*.*' <$out/keys" \
    -n "ls -l" "ls -l $data/MIX" \
    -n "readdir+lstat" "$out/readdir_lstat $data/MIX"
if [ "$images" = yes ]; then
    # Each copy goes into a fresh FAT32 image of 256 MB, on the disk before
    # the clock starts.
    fresh_image="rm -f $work/image.img && $mkfs -C -F 32 $work/image.img 262144 >/dev/null && mmd -i $work/image.img ::/DEST && sync"
    bench image_copy \
        --prepare "$fresh_image" \
        -n "trafil into image" "DOS_DRIVES='C=$data/IMG/SRC;A=$work/image.img' DOS_CURRENT='C:\\' $bin/trafil-en 'C:\\*.*' 'A:\\DEST'" \
        -n mcopy "mcopy -i $work/image.img $data/IMG/SRC/* ::/DEST"
    bench image_list \
        -n "ordix on image" "DOS_DRIVES='A=$data/IMG/list.img' DOS_CURRENT='A:\\' $bin/ordix-en 'A:\\MANY\\*.*' <$out/image_keys" \
        -n mdir "mdir -i $data/IMG/list.img ::/MANY"
fi
if [ "$disks" = yes ]; then
    # The same empty FAT32 file system of 256 MB as a raw image, a dynamic
    # VHD and a qcow2 file, made anew and on the disk before each run.
    fresh_disks="rm -f $work/disk.raw $work/disk.vhd $work/disk.qcow2 && $mkfs -C -F 32 $work/disk.raw 262144 >/dev/null && qemu-img convert -O vpc -o subformat=dynamic $work/disk.raw $work/disk.vhd && qemu-img convert -O qcow2 $work/disk.raw $work/disk.qcow2 && sync"
    into() { echo "DOS_DRIVES='C=$data/DISK;A=$work/$1' DOS_CURRENT='C:\\' $bin/trafil-en 'C:\\BIG.DAT' 'A:\\'"; }
    bench disk_vhd \
        --prepare "$fresh_disks" \
        -n "trafil into dynamic VHD" "$(into disk.vhd)" \
        -n "trafil into raw image" "$(into disk.raw)"
    bench disk_qcow2 \
        --prepare "$fresh_disks" \
        -n "trafil into qcow2" "$(into disk.qcow2)" \
        -n "trafil into raw image" "$(into disk.raw)"
fi

load_after=$(cut -d' ' -f1-3 /proc/loadavg)

# Peak resident memory in KiB of one run.
peak() {
    /usr/bin/time -f %M -o "$out/peak" "$@" >/dev/null
    cat "$out/peak"
}
echo "peak memory ..."
cd "$data/TEXT"
peak_seek=$(peak "$bin/seektext" SRC RARE </dev/null)
peak_seek_u=$(peak "$bin/seektext" SRC RARE /U </dev/null)
sh -c "$fresh_text"
cd "$work/TEXT"
peak_swap=$(peak "$bin/swaptext" SRC RARE NEW /N </dev/null)
sh -c "$empty_destination"
peak_big=$(peak "$bin/trafil-en" 'C:\BIG\BIG.DAT' 'D:\DST' </dev/null)
sh -c "$empty_destination"
peak_small=$(peak "$bin/trafil-en" 'C:\SMALL\*.*' 'D:\DST' </dev/null)
[ -d "$work/UPD" ] || cp -r -p "$data/SMALL" "$work/UPD"  # when up_to_date was not timed
peak_up=$(peak "$bin/trafil-en" 'C:\SMALL\*.*' 'D:\UPD' /S </dev/null)
peak_list=$(peak "$bin/ordix-en" 'C:\MIX\*.*' <"$out/keys")
peak_image_copy= peak_image_list=
if [ "$images" = yes ]; then
    sh -c "$fresh_image"
    peak_image_copy=$(DOS_DRIVES="C=$data/IMG/SRC;A=$work/image.img" DOS_CURRENT='C:\' peak "$bin/trafil-en" 'C:\*.*' 'A:\DEST' </dev/null)
    peak_image_list=$(DOS_DRIVES="A=$data/IMG/list.img" DOS_CURRENT='A:\' peak "$bin/ordix-en" 'A:\MANY\*.*' <"$out/image_keys")
fi

python3 - "$json" "$out/table.md" <<EOF
import json, os, sys
folder, table = sys.argv[1], sys.argv[2]

def medians(job):
    with open(os.path.join(folder, job + ".json")) as f:
        return [(r["command"], r["median"], r["user"] + r["system"], r.get("ratio")) for r in json.load(f)["results"]]

# job, what it does, goals as (anchor, highest ratio)
jobs = [
    ("scan", "rare string, $text_mb MB in 4 files", {"wc -l": 1.2}),
    ("scan_u", "the same, case-blind", {"rg -j1 -F -i -n": 1.0}),
    ("replace", "replace the rare string", {"sed -i": 0.3}),
    ("copy_big", "copy one $big_mib MiB file", {"cp": 1.05}),
    ("copy_small", "copy $small_count small files", {"cp -r": 1.2}),
    ("up_to_date", "$small_count files, all up to date", {"cp -r -u": 1.1}),
    ("list", "list $mixed_count entries", {"readdir+lstat": 1.3}),
]
if "$images" == "yes":
    jobs += [
        ("image_copy", "copy $image_files small files and $image_mb MB into a FAT32 image", {"mcopy": 1.0}),
        ("image_list", "list $image_entries entries of an image directory", {"mdir": 1.0}),
    ]
if "$disks" == "yes":
    jobs += [
        ("disk_vhd", "copy $disk_mb MB into a dynamic VHD", {"trafil into raw image": 1.2}),
        ("disk_qcow2", "copy $disk_mb MB into a qcow2 file", {"trafil into raw image": 1.2}),
    ]
peaks = {"seektext": "$peak_seek", "seektext /U": "$peak_seek_u", "swaptext /N": "$peak_swap",
         "trafil": None, "trafil /S": "$peak_up", "ordix": "$peak_list"}
peaks_by_job = {"copy_big": "$peak_big", "copy_small": "$peak_small", "image_copy": "$peak_image_copy",
                "image_list": "$peak_image_list"}
# The processor time (user + system, mean) is shown beside the wall-clock
# median: on a loaded machine it is the steadier of the two.
lines = ["| job | command | median s | ours / this | goal (median) | cpu s | cpu ours / this | peak KiB |",
         "|---|---|---:|---:|---|---:|---:|---:|"]
jobs_wanted = "$jobs_wanted".split()
for job, what, goals in jobs:
    if jobs_wanted and job not in jobs_wanted:
        continue
    rows = medians(job)
    ours_name, ours, ours_cpu, _ = rows[0]
    for i, (name, median, cpu, paired) in enumerate(rows):
        # Interleaved: the median of the rounds' own ratios.
        value = paired if paired is not None else ours / median
        ratio = "" if i == 0 else "%.2f" % value
        cpu_ratio = "" if i == 0 else "%.2f" % (ours_cpu / cpu)
        goal = ""
        if name in goals:
            goal = "<= %.2f %s" % (goals[name], "met" if value <= goals[name] else "MISSED")
        peak = ""
        if i == 0:
            peak = peaks_by_job.get(job) or peaks.get(name) or ""
        label = "%s: %s" % (job, what) if i == 0 else ""
        lines.append("| %s | %s | %.3f | %s | %s | %.3f | %s | %s |" % (label, name, median, ratio, goal, cpu, cpu_ratio, peak))
with open(table, "w") as f:
    f.write("\n".join(lines) + "\n")
print("\n".join(lines))
EOF
echo
[ "$interleaved" = 1 ] && echo "interleaved: each ratio is the median of $runs rounds' own ratios"
echo "scale $scale, $runs runs each; load average before $load_before, after $load_after"
echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), Linux $(uname -r), $(df -T "$out" | awk 'NR == 2 { print $2 }')"
