#!/usr/bin/env python3
"""Checks every picture of a recorded Motion JPEG AVI through the file's own
index: the chunk an entry names is there with the size it says, and each
field of each picture is a whole JPEG (its AVI1 sizes add up, it begins with
SOI and ends with EOI, and libjpeg-turbo decodes it without a warning: a scan
cut short, or bytes left over after it, are warnings there).

    tools/testing/avi-pictures.py FILE.avi

Prints one line ("N pictures, all whole" or the damaged ones) and exits 0
when every picture is whole, 1 when one is not, 2 when the file is no AVI
this can read. ffmpeg warns "EOI missing, emulating" / "No JPEG data found in
image" for some whole pictures (a flat field, as a card without input sends,
when a decoder meets it first): this tells those apart from damage.
"""
import ctypes
import ctypes.util
import hashlib
import struct
import sys


def le32(b, at):
    return struct.unpack_from("<I", b, at)[0]


def chunks(b, at, end):
    """(id, position, size) of the chunks from 'at' to 'end', lists entered."""
    while at + 8 <= end:
        cid, size = b[at:at + 4], le32(b, at + 4)
        if cid in (b"RIFF", b"LIST"):
            yield cid + b[at + 8:at + 12], at, size
            yield from chunks(b, at + 12, min(len(b), at + 8 + size))
        else:
            yield cid, at, size
        at += 8 + size + (size & 1)


def picture_entries(b):
    """Payload position and size of every picture entry, repeats included,
    from the OpenDML index where the file has one, else from 'idx1'."""
    found = list(chunks(b, 0, len(b)))
    video_indx = None
    stream = -1
    for cid, at, size in found:
        if cid == b"strh":
            stream += 1
            if b[at + 8:at + 12] == b"vids" and video_indx is None:
                video_stream = stream
                video_indx = -1
        elif cid == b"indx" and video_indx == -1:
            video_indx = at
    entries = []
    if video_indx and video_indx > 0:
        count = le32(b, video_indx + 12)
        for i in range(count):
            e = video_indx + 32 + 16 * i
            offset = struct.unpack_from("<Q", b, e)[0]
            n, base = le32(b, offset + 12), struct.unpack_from("<Q", b, offset + 20)[0]
            for k in range(n):
                entries.append((base + le32(b, offset + 32 + 8 * k), le32(b, offset + 36 + 8 * k) & 0x7FFFFFFF))
        return entries
    tag = b"%02ddc" % video_stream, b"%02ddb" % video_stream
    movi = next((at for cid, at, _ in found if cid == b"LISTmovi"), None)
    for cid, at, size in found:
        if cid == b"idx1" and movi is not None:
            rows = [at + 8 + 16 * k for k in range(size // 16)]
            rows = [e for e in rows if b[e:e + 4] in tag]
            # Offsets count from the file's start or from the 'movi' id: the
            # first entry tells which.
            relative = 0
            if rows and b[le32(b, rows[0] + 8):le32(b, rows[0] + 8) + 4] not in tag:
                relative = movi + 8
            for e in rows:
                entries.append((relative + le32(b, e + 8) + 8, le32(b, e + 12)))
    return entries


class Decoder:
    TJPF_GRAY = 6

    def __init__(self):
        name = ctypes.util.find_library("turbojpeg") or "libturbojpeg.so.0"
        self.tj = ctypes.CDLL(name)
        self.tj.tjInitDecompress.restype = ctypes.c_void_p
        self.tj.tjGetErrorStr2.restype = ctypes.c_char_p
        self.handle = ctypes.c_void_p(self.tj.tjInitDecompress())

    def problem(self, jpeg):
        """None for a field libjpeg-turbo decodes cleanly, else its complaint."""
        w, h, ss, cs = (ctypes.c_int() for _ in range(4))
        if self.tj.tjDecompressHeader3(self.handle, jpeg, ctypes.c_ulong(len(jpeg)), ctypes.byref(w),
                                       ctypes.byref(h), ctypes.byref(ss), ctypes.byref(cs)) != 0:
            return self.tj.tjGetErrorStr2(self.handle).decode()
        out = ctypes.create_string_buffer(w.value * h.value)
        if self.tj.tjDecompress2(self.handle, jpeg, ctypes.c_ulong(len(jpeg)), out, w, 0, h, self.TJPF_GRAY, 0) != 0:
            return self.tj.tjGetErrorStr2(self.handle).decode()
        return None


def fields(picture):
    """The picture's fields as its AVI1 segment gives their sizes; the whole
    picture as one field without one."""
    if picture[2:4] == b"\xff\xe0" and picture[6:10] == b"AVI1" and len(picture) >= 20:
        first = struct.unpack_from(">I", picture, 16)[0]
        if 0 < first < len(picture):
            return [picture[:first], picture[first:]]
    return [picture]


def check(picture, decoder):
    for n, field in enumerate(fields(picture)):
        if field[:2] != b"\xff\xd8":
            return "field %d does not begin with SOI" % (n + 1)
        if field[-2:] != b"\xff\xd9":
            return "field %d does not end with EOI" % (n + 1)
        said = decoder.problem(field)
        if said:
            return "field %d: %s" % (n + 1, said)
    return None


def main():
    if len(sys.argv) != 2:
        print("usage: avi-pictures.py FILE.avi")
        return 2
    with open(sys.argv[1], "rb") as f:
        b = f.read()
    if b[:4] != b"RIFF" or b[8:12] != b"AVI ":
        print("not an AVI file")
        return 2
    entries = picture_entries(b)
    if not entries:
        print("no picture index")
        return 2
    decoder = Decoder()
    verdicts = {}
    damaged = []
    for i, (payload, size) in enumerate(entries):
        if size == 0:
            continue  # an empty chunk repeats the picture before it
        if payload < 8 or payload + size > len(b) or le32(b, payload - 4) != size or b[payload - 6:payload - 4] not in (b"db", b"dc"):
            damaged.append("picture %d at %d: the index names no chunk of %d bytes there" % (i, payload, size))
            continue
        picture = bytes(b[payload:payload + size])
        key = hashlib.md5(picture).digest()
        if key not in verdicts:
            verdicts[key] = check(picture, decoder)
        if verdicts[key]:
            damaged.append("picture %d at %d (%d bytes): %s" % (i, payload, size, verdicts[key]))
    if damaged:
        print("%d of %d pictures damaged: %s" % (len(damaged), len(entries), "; ".join(damaged[:5])))
        return 1
    print("%d pictures, all whole" % len(entries))
    return 0


if __name__ == "__main__":
    sys.exit(main())
