#!/usr/bin/env python3
"""Decodes a list file (01, string values 06/0C/14, 00) on its own and prints
"<tag> <name>" per name, so that the writer is judged by a reader that shares no code
with it."""
import struct
import sys


def decode(data):
    if not data or data[0] != 0x01:
        raise ValueError("no list begin")
    pos, out = 1, []
    while True:
        tag = data[pos]
        pos += 1
        if tag == 0x00:
            break
        if tag == 0x06:
            n = data[pos]
            pos += 1
            text = data[pos:pos + n].decode("latin-1")
        elif tag in (0x0C, 0x14):
            (n,) = struct.unpack_from("<I", data, pos)
            pos += 4
            raw = data[pos:pos + n]
            text = raw.decode("utf-8" if tag == 0x14 else "latin-1")
        else:
            raise ValueError("unknown tag %02X" % tag)
        pos += n
        out.append((tag, text))
    if pos != len(data):
        raise ValueError("bytes after the list end")
    return out


if __name__ == "__main__":
    with open(sys.argv[1], "rb") as f:
        for tag, name in decode(f.read()):
            sys.stdout.buffer.write(("%02X %s\n" % (tag, name)).encode("utf-8"))
