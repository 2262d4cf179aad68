#!/usr/bin/env bash
# Kills swaptext /N and trafil /M at random moments, again and again, and
# checks after every kill that each file is whole: an original holds its old
# or its new text, a destination its old bytes (or is missing) or the whole
# copy, a source is gone only when its copy is complete, and nothing else is
# left but hidden temporaries whose names no copied file can have. Then
# kills trafil /D and /D/M again and again into one destination, where the
# temporaries of the killed runs pile up, and checks that one more run to
# the end copies every file and removes them all.
#
#   tests/crash_consistency.sh BIN_DIR [ROUNDS [KILLS]]
#
# ROUNDS (default 20) kills of swaptext and of trafil /M; KILLS (default
# 100) kills of trafil /D and /D/M. Exit code 0 when every check held, 1 on
# the first file found broken (named on standard error).
set -euo pipefail

bin=${1:?usage: crash_consistency.sh BIN_DIR [ROUNDS [KILLS]]}
bin=$(cd "$bin" && pwd)
rounds=${2:-20}
kills=${3:-100}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export LC_ALL=C

fail() {
    echo "crash_consistency: $*" >&2
    exit 1
}

now_us() { echo $(( $(date +%s%N) / 1000 )); }

# Sleeps a random time below $1 microseconds.
random_sleep() {
    local limit=$1 wait=$(( (RANDOM * 32768 + RANDOM) % ($1 > 0 ? $1 : 1) ))
    sleep "$(printf '%d.%06d' $((wait / 1000000)) $((wait % 1000000)))"
}

same() { cmp -s "$1" "$2"; }

# ---------------------------------------------------------------- swaptext /N

text=$work/text
mkdir -p "$text/orig" "$text/new" "$text/run"
python3 - "$text/orig" <<'EOF'
import os, random, sys
random.seed(8)
out = sys.argv[1]
lines = []
for i in range(120000):
    lines.append("        MOV AX,OLD%d ; line %d\r\n" % (i % 97, i) if i % 7 == 0 else "        NOP ; %d\r\n" % i)
lines.insert(50000, ".INS LIB\r\n")
main = "".join(lines).encode() + b"\x1aafter the mark OLD\r\n"
lib = b"".join(b"LIB OLD %d\r\n" % i for i in range(40000)) + b"\x1a\x00tail"
open(os.path.join(out, "PROG.ASM"), "wb").write(main)
open(os.path.join(out, "LIB.ASM"), "wb").write(lib)
EOF
cp "$text"/orig/* "$text/new/"
(cd "$text/new" && DOS_DRIVES="C=$text/new" "$bin/swaptext" PROG OLD NEW /N >/dev/null)
same "$text/orig/PROG.ASM" "$text/new/PROG.ASM" && fail "swaptext changed nothing"

start=$(now_us)
cp "$text"/orig/* "$text/run/"
(cd "$text/run" && DOS_DRIVES="C=$text/run" "$bin/swaptext" PROG OLD NEW /N >/dev/null)
span=$(( ($(now_us) - start) * 5 / 4 ))

for ((round = 1; round <= rounds; round++)); do
    rm -f "$text"/run/*
    cp "$text"/orig/* "$text/run/"
    (cd "$text/run" && DOS_DRIVES="C=$text/run" exec "$bin/swaptext" PROG OLD NEW /N >/dev/null) &
    pid=$!
    random_sleep "$span"
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    for name in PROG.ASM LIB.ASM; do
        file=$text/run/$name
        [[ -f $file ]] || fail "swaptext round $round: $name is missing"
        same "$file" "$text/orig/$name" || same "$file" "$text/new/$name" ||
            fail "swaptext round $round: $name is neither old nor new ($(stat -c %s "$file") bytes)"
    done
done

# ---------------------------------------------------------------- trafil /M

copy=$work/copy
mkdir -p "$copy/orig" "$copy/old" "$copy/c" "$copy/b"
names=(A.DAT B.DAT C.DAT D.DAT E.DAT)
for name in "${names[@]}"; do
    head -c $(( (RANDOM % 3 + 1) * 1000000 + RANDOM )) /dev/urandom > "$copy/orig/$name"
done
# Old destinations for some of them: a kill must never leave a short file
# in their place, with /D or without.
old_names=(A.DAT C.DAT E.DAT)
for name in "${old_names[@]}"; do echo "old $name" > "$copy/old/$name"; done

reset_copy() {
    rm -rf "$copy/c" "$copy/b"
    mkdir "$copy/c" "$copy/b"
    cp "$copy"/orig/* "$copy/c/"
    for name in "${old_names[@]}"; do cp "$copy/old/$name" "$copy/b/"; done
}

reset_copy
start=$(now_us)
(cd "$copy/c" && DOS_DRIVES="C=$copy/c;B=$copy/b" "$bin/trafil-en" '*.DAT' B: /M /D >/dev/null)
span=$(( ($(now_us) - start) * 5 / 4 ))
for name in "${names[@]}"; do
    same "$copy/b/$name" "$copy/orig/$name" || fail "trafil did not copy $name"
done

# Every other round the copies to new names take named temporaries too, as
# on a host without unnamed files; otherwise a copy to a new name has no
# name at all until it is whole, and a kill leaves nothing of it.
for ((round = 1; round <= rounds; round++)); do
    reset_copy
    fallback=
    ((round % 2 == 0)) && fallback=named
    (cd "$copy/c" && DOS_COPY_FALLBACK=$fallback DOS_DRIVES="C=$copy/c;B=$copy/b" \
        exec "$bin/trafil-en" '*.DAT' B: /M /D >/dev/null) &
    pid=$!
    random_sleep "$span"
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    for name in "${names[@]}"; do
        destination=$copy/b/$name
        complete=no
        if [[ -e $destination ]] && same "$destination" "$copy/orig/$name"; then
            complete=yes
        elif [[ -e $destination ]]; then
            [[ -e $copy/old/$name ]] && same "$destination" "$copy/old/$name" ||
                fail "trafil round $round: $name is neither old nor the whole copy ($(stat -c %s "$destination") bytes)"
        else
            [[ " ${old_names[*]} " != *" $name "* ]] || fail "trafil round $round: old $name is gone"
        fi
        if [[ -e $copy/c/$name ]]; then
            same "$copy/c/$name" "$copy/orig/$name" || fail "trafil round $round: source $name changed"
        else
            [[ $complete == yes ]] || fail "trafil round $round: source $name deleted before its copy was whole"
        fi
    done
    for entry in "$copy"/b/* "$copy"/b/.*; do
        base=${entry##*/}
        [[ $base == . || $base == .. || $base == '*' || $base == '.*' ]] && continue
        [[ " ${names[*]} " == *" $base "* ]] && continue
        [[ $base == .*~dos-* ]] || fail "trafil round $round: unexpected file $base in the destination"
        if [[ -z $fallback ]]; then
            target=${base#.}
            target=${target%~dos-*}
            [[ " ${old_names[*]} " == *" $target "* ]] ||
                fail "trafil round $round: a temporary $base for the new name $target"
        fi
    done
done

# ---------------------------------------------------------------- trafil /D, kills piling up

# Two versions of every source, the one and the other round by round, so
# that a destination is always either version whole, and which one tells
# nothing about a kill: no round cleans the destination.
pile=$work/pile
mkdir -p "$pile/one" "$pile/other" "$pile/c" "$pile/b"
for name in "${names[@]}"; do
    cp "$copy/orig/$name" "$pile/one/"
    head -c $(( (RANDOM % 3 + 1) * 1000000 + RANDOM )) /dev/urandom > "$pile/other/$name"
done

# The sources of `version`, all of them (a move took some).
set_sources() {
    rm -f "$pile"/c/*
    cp "$pile/$1"/* "$pile/c/"
}

# trafil /D in place of the calling shell, which must be a subshell of its
# own: in the background its process number is then trafil's.
run_pile() {
    cd "$pile/c" && DOS_COPY_FALLBACK=$1 DOS_DRIVES="C=$pile/c;B=$pile/b" exec "$bin/trafil-en" '*.DAT' B: /D $2
}

set_sources one
start=$(now_us)
(run_pile "" "" >/dev/null)
span=$(( ($(now_us) - start) * 5 / 4 ))

for ((round = 1; round <= kills; round++)); do
    version=one
    ((round % 2 == 0)) && version=other
    set_sources $version
    move=
    ((round % 4 >= 2)) && move=/M
    fallback=
    ((round % 3 == 0)) && fallback=named
    (run_pile "$fallback" "$move" >/dev/null) &
    pid=$!
    random_sleep "$span"
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    for name in "${names[@]}"; do
        destination=$pile/b/$name
        [[ -e $destination ]] || fail "trafil /D round $round: $name is gone"
        same "$destination" "$pile/one/$name" || same "$destination" "$pile/other/$name" ||
            fail "trafil /D round $round: $name is neither version whole ($(stat -c %s "$destination") bytes)"
        if [[ ! -e $pile/c/$name ]]; then
            [[ -n $move ]] && same "$destination" "$pile/$version/$name" ||
                fail "trafil /D$move round $round: source $name deleted before its copy was whole"
        fi
    done
    while IFS= read -r base; do
        [[ " ${names[*]} " == *" $base "* ]] && continue
        [[ $base == .*~dos-* ]] || fail "trafil /D round $round: unexpected file $base in the destination"
    done < <(ls -A "$pile/b")
done

# One run to the end, into the destination the kills left; dated apart
# from every copy so far, no source is identical with its destination.
set_sources other
touch -d 2001-02-03 "$pile"/c/*
expected=
total=0
for name in "${names[@]}"; do
    expected+=$(printf 'C:\\%s%*s-> B:\\%s%*s  copied\r\n_' "$name" $((14 - ${#name})) '' "$name" $((14 - ${#name})) '')
    expected=${expected%_}
    total=$((total + $(stat -c %s "$pile/other/$name")))
done
expected+=$(printf '%d file(s) copied (%d Kbytes and %d bytes)   \r\n_' ${#names[@]} $((total / 1024)) $((total % 1024)))
expected=${expected%_}
out=$( (run_pile "" "") && echo _) || fail "trafil /D after the kills: exit code not 0"
[[ ${out%_} == "$expected" ]] || fail "trafil /D after the kills: output $(printf %q "${out%_}")"
for name in "${names[@]}"; do
    same "$pile/b/$name" "$pile/other/$name" || fail "trafil /D after the kills: $name is not the copy"
done
left=$(cd "$pile/b" && ls -A)
[[ $left == "$(printf '%s\n' "${names[@]}" | sort)" ]] ||
    fail "trafil /D after the kills: the destination holds $(printf %q "$left")"

echo "crash_consistency: $rounds kills of swaptext, $rounds of trafil /M, $kills of trafil /D; every file whole"
