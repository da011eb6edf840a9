#!/usr/bin/env python3
"""Reads multi-volume backup sets from their first volumes, by the container's own tables,
and prints what each holds as a JSON list (one object per set given): the volume headers, the values (list brackets, texts
with their tag, data blocks with kind, count, size and SHA-256 of their data) and the
kinds of pieces that begin a volume after the first.

Independent of the program's reader: struct for the fixed fields, zlib for raw deflate."""

import hashlib
import json
import os
import struct
import sys
import zlib

HEADER = 544
MAGIC = 0x0032A9CE


def name_field(raw):
    return raw[1:1 + raw[0]].decode("cp1252")


class SetReader:
    def __init__(self, first):
        self.folder = os.path.dirname(os.path.abspath(first))
        self.volumes = []
        self.starts = set()
        self.data = b""
        self.pos = 0
        self.open(os.path.basename(first))

    def open(self, name):
        with open(os.path.join(self.folder, name), "rb") as f:
            data = f.read()
        magic, version = struct.unpack_from("<II", data, 0)
        d1, d2, d3 = struct.unpack_from("<IHH", data, 8)
        d4 = data[16:24]
        (number,) = struct.unpack_from("<I", data, 24)
        guid = "{%08X-%04X-%04X-%s-%s}" % (d1, d2, d3, d4[:2].hex().upper(), d4[2:].hex().upper())
        self.volumes.append({
            "file": name, "magic": magic, "version": version, "set": guid, "number": number,
            "first": name_field(data[28:284]), "next": name_field(data[284:540]), "size": len(data),
        })
        self.data = data
        self.pos = HEADER

    def left(self):
        return len(self.data) - self.pos

    def advance(self):
        nxt = self.volumes[-1]["next"]
        if not nxt:
            raise EOFError("read past the last volume")
        self.open(nxt)

    def piece(self, n, kind):
        # A piece that does not fit into what is left lies in the next volume.
        while self.left() < max(n, 1):
            self.advance()
        if self.pos == HEADER and len(self.volumes) > 1:
            self.starts.add(kind)
        out = self.data[self.pos:self.pos + n]
        self.pos += n
        return out

    def block_bytes(self, count):
        out = bytearray()
        while count > 0:
            if self.left() == 0:
                self.advance()
                if not out:
                    # The size field filled its volume exactly.
                    self.starts.add("exactfill")
                else:
                    self.starts.add("chunk")
            n = min(self.left(), count)
            out += self.data[self.pos:self.pos + n]
            self.pos += n
            count -= n
        return bytes(out)

    def values(self):
        result = []
        while True:
            try:
                (tag,) = self.piece(1, "tag")
            except EOFError:
                return result
            if tag == 0:
                result.append({"t": "begin"})
            elif tag == 1:
                result.append({"t": "end"})
            elif tag in (2, 3, 4, 5):
                if tag == 3:
                    (count,) = self.piece(1, "len1")
                else:
                    (count,) = struct.unpack("<I", self.piece(4, "len4"))
                size = count * 2 if tag == 5 else count
                raw = self.piece(size, "text") if size else b""
                text = {2: lambda b: b.decode("utf-8"), 3: lambda b: b.decode("cp1252"),
                        4: lambda b: b.decode("cp1252"), 5: lambda b: b.decode("utf-16-le")}[tag](raw)
                result.append({"t": "text", "tag": tag, "count": count, "value": text})
            elif tag == 6:
                (kind,) = self.piece(1, "kind")
                (count,) = struct.unpack("<q", self.piece(8, "len8"))
                raw = self.block_bytes(count) if count > 0 else b""
                if kind == 7 and raw:
                    z = zlib.decompressobj(-15)
                    data = z.decompress(raw) + z.flush()
                    if not z.eof or z.unused_data:
                        raise ValueError("damaged deflate stream")
                else:
                    data = raw
                result.append({"t": "block", "kind": kind, "count": count, "size": len(data),
                               "sha256": hashlib.sha256(data).hexdigest() if count > 0 else ""})
            else:
                raise ValueError("unknown tag %d" % tag)


def main():
    sets = []
    for first in sys.argv[1:]:
        reader = SetReader(first)
        values = reader.values()
        sets.append({"volumes": reader.volumes, "values": values, "starts": sorted(reader.starts)})
    json.dump(sets, sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    main()
