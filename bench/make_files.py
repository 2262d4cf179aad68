#!/usr/bin/env python3
"""Generates the file-tool data of bench/compare.sh, always the same for a
given scale (fixed seeds).

usage: make_files.py DIR BIG_MIB SMALL_COUNT MIXED_COUNT

DIR/BIG/BIG.DAT    one file of BIG_MIB MiB: a 1 MiB block of seeded bytes,
                   each copy with its own number in its first 8 bytes
DIR/SMALL/         SMALL_COUNT files named F0000000.DAT ... of 0 to 16 KiB,
                   dated over 1990-2020
DIR/MIX/           MIXED_COUNT entries: plain files of all sizes (sparse, so
                   they cost no disk), one in twenty hidden (a leading dot),
                   one in ten with a blank in its name, one in fifty a
                   directory, dates spread over 1975-2030
"""
import os
import random
import sys


def make_big(directory: str, mib: int) -> None:
    path = os.path.join(directory, "BIG.DAT")
    block = bytearray(random.Random(1).randbytes(1 << 20))
    with open(path, "wb") as out:
        for number in range(mib):
            block[0:8] = number.to_bytes(8, "little")
            out.write(block)


def make_small(directory: str, count: int) -> None:
    rng = random.Random(2)
    pool = rng.randbytes(1 << 16)
    low, high = 631152000, 1577836800  # 1990-01-01 .. 2020-01-01
    for number in range(count):
        path = os.path.join(directory, "F%07d.DAT" % number)
        size = rng.randrange(16 * 1024 + 1)
        start = rng.randrange(len(pool) - size + 1)
        with open(path, "wb") as out:
            out.write(pool[start:start + size])
        stamp = rng.randrange(low, high)
        os.utime(path, (stamp, stamp))


def make_mixed(directory: str, count: int) -> None:
    rng = random.Random(3)
    low, high = 157766400, 1893456000  # 1975-01-01 .. 2030-01-01
    stamps = []
    for number in range(count):
        kind = rng.randrange(100)
        stem = "%s%06d" % (rng.choice(["DATA", "prog", "Note", "x", "LONG_NAME_"]), number)
        if kind < 5:
            name = "." + stem.lower()
        elif kind < 15:
            name = stem[:4] + " " + stem[4:] + ".txt"
        else:
            name = stem + rng.choice([".DAT", ".ASM", ".txt", ".BAK", ""])
        path = os.path.join(directory, name)
        if kind >= 98:
            os.mkdir(path)
        else:
            with open(path, "wb") as out:
                out.truncate(rng.choice([0, 17, 1023, 1024, 4096, 70000, 1 << 20, 5 << 26]))
        stamps.append((path, rng.randrange(low, high)))
    for path, stamp in stamps:
        os.utime(path, (stamp, stamp))


def main() -> None:
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    directory = sys.argv[1]
    big_mib, small_count, mixed_count = (int(value) for value in sys.argv[2:])
    for part, make, amount in (("BIG", make_big, big_mib), ("SMALL", make_small, small_count),
                               ("MIX", make_mixed, mixed_count)):
        os.makedirs(os.path.join(directory, part))
        make(os.path.join(directory, part), amount)


if __name__ == "__main__":
    main()
