#!/usr/bin/env python3
"""Appends a payload to a copy of the loader, as the packing tool outside the system does.

build_payload.py LOADER OUT --title T --run N [--header-size N] [--count N]
                 [--size I:N] NAME=PATH ...

--header-size, --count and --size write those fields as given, over a header of the
real size (for refused payloads)."""
import argparse
import os
import shutil
import struct


def short_string(text):
    raw = text.encode("latin-1")
    if len(raw) > 255:
        raise ValueError("name too long")
    return bytes([len(raw)]) + raw + b"\0" * (255 - len(raw))


def main():
    p = argparse.ArgumentParser()
    p.add_argument("loader")
    p.add_argument("out")
    p.add_argument("--title", default="")
    p.add_argument("--run", type=int, default=0)
    p.add_argument("--header-size", type=int)
    p.add_argument("--count", type=int)
    p.add_argument("--size", action="append", default=[])
    p.add_argument("files", nargs="*")
    a = p.parse_args()
    names, contents = [], []
    for item in a.files:
        name, path = item.split("=", 1)
        names.append(name)
        with open(path, "rb") as f:
            contents.append(f.read())
    sizes = [len(c) for c in contents]
    for item in a.size:
        i, n = item.split(":")
        sizes[int(i)] = int(n)
    header_size = 268 + 260 * len(names) if a.header_size is None else a.header_size
    count = len(names) if a.count is None else a.count
    header = struct.pack("<III", header_size, count, a.run) + short_string(a.title)
    for name, size in zip(names, sizes):
        header += short_string(name) + struct.pack("<I", size)
    shutil.copyfile(a.loader, a.out)
    with open(a.out, "ab") as f:
        f.write(header)
        for c in contents:
            f.write(c)
    os.chmod(a.out, 0o700)


if __name__ == "__main__":
    main()
