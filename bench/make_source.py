#!/usr/bin/env python3
"""Generates a large assembler source for the text-tool benchmarks.

usage: make_source.py DIR SIZE_MB

DIR/SRC.ASM pulls in three insert files (IO.INC, MATH.INC, TABLES.INC) with
.INS directives; together the four files hold about SIZE_MB megabytes of
CR LF lines of about 30 characters, one line in a thousand holding RARE.
"""
import os
import random
import sys

OPCODES = ["MOV", "ADD", "SUB", "CMP", "JNZ", "JMP", "PUSH", "POP", "INC", "DEC", "AND", "OR"]
REGISTERS = ["AX", "BX", "CX", "DX", "SI", "DI", "BP"]


def block(seed: int) -> bytes:
    """1000 lines, one of them with RARE in it."""
    rng = random.Random(seed)
    lines = []
    for i in range(1000):
        op = rng.choice(OPCODES)
        a, b = rng.choice(REGISTERS), rng.choice(REGISTERS)
        comment = "RARE case here" if i == 500 else "loop step %04d" % rng.randrange(10000)
        lines.append("\t%s\t%s,%s\t; %s" % (op, a, b, comment))
    return ("\r\n".join(lines) + "\r\n").encode("ascii")


def write_file(path: str, size: int, chunk: bytes, head: bytes = b"", tail: bytes = b"") -> None:
    with open(path, "wb") as out:
        out.write(head)
        written = len(head)
        while written + len(chunk) <= size:
            out.write(chunk)
            written += len(chunk)
        out.write(tail)


def main() -> None:
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    directory, size_mb = sys.argv[1], float(sys.argv[2])
    os.makedirs(directory, exist_ok=True)
    total = int(size_mb * 1024 * 1024)
    chunk = block(1) + block(2) + block(3) + block(4)
    insert_size = total // 20
    for name in ("IO.INC", "MATH.INC", "TABLES.INC"):
        write_file(os.path.join(directory, name), insert_size, chunk)
    head = b"; generated benchmark source\r\n\t.INS IO.INC\r\n"
    tail = b"\t.INS MATH.INC\r\n\t.ins tables.inc ; last\r\n\tEND\r\n"
    write_file(os.path.join(directory, "SRC.ASM"), total - 3 * insert_size, chunk, head, tail)


if __name__ == "__main__":
    main()
