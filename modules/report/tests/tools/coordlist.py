#!/usr/bin/env python3
"""Reads a map view's coordinate-list text (hexadecimal tagged values) on standard input and
prints one line per coordinate: latitude, longitude and, with a caption, its fields joined
by '|'. Written from the byte table alone, with the 80-bit floats decoded by hand."""
import struct
import sys


def extended(b):
    mantissa = int.from_bytes(b[0:8], "little")
    se = int.from_bytes(b[8:10], "little")
    sign = -1.0 if se & 0x8000 else 1.0
    exponent = se & 0x7FFF
    if exponent == 0 and mantissa == 0:
        return 0.0 * sign
    return sign * mantissa / (1 << 63) * 2.0 ** (exponent - 16383)


class Reader:
    def __init__(self, data):
        self.data, self.pos = data, 0

    def take(self, n):
        if self.pos + n > len(self.data):
            raise ValueError("truncated")
        part = self.data[self.pos:self.pos + n]
        self.pos += n
        return part

    def tag(self):
        return self.take(1)[0]

    def value(self):
        t = self.tag()
        if t == 5:
            return extended(self.take(10))
        if t in (2, 3, 4):
            size = {2: 1, 3: 2, 4: 4}[t]
            return int.from_bytes(self.take(size), "little", signed=True)
        if t == 6:
            return self.take(self.take(1)[0]).decode("latin-1")
        if t == 12:
            return self.take(struct.unpack("<I", self.take(4))[0]).decode("latin-1")
        if t == 20:
            return self.take(struct.unpack("<I", self.take(4))[0]).decode("utf-8")
        if t in (8, 9):
            return t == 9
        raise ValueError("bad tag %d" % t)


def main():
    text = sys.stdin.read().strip()
    if not text:
        return
    r = Reader(bytes.fromhex(text))
    if r.tag() != 1:
        raise ValueError("no list")
    while r.data[r.pos] != 0:
        lat, lon, has = r.value(), r.value(), r.value()
        fields = ["%.9f" % lat, "%.9f" % lon]
        if has:
            fields += [str(r.value()) for _ in range(11)]
        print("|".join(fields))
    r.tag()


main()
