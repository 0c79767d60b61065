"""The end-to-end sound tests' reader of OpenAL Soft's wave output."""
import array
import struct
import sys


def read(path):
    """(channels, rate, 16-bit samples) of a wave file; a file that is not
    one ends the test."""
    data = open(path, "rb").read()
    channels = rate = 0
    samples = None
    at = 12
    while at + 8 <= len(data):
        kind, size = data[at:at + 4], struct.unpack("<I", data[at + 4:at + 8])[0]
        if kind == b"fmt ":
            channels, rate = struct.unpack("<HI", data[at + 10:at + 16])
        if kind == b"data":
            body = data[at + 8:at + 8 + size] if 0 < size <= len(data) - at - 8 else data[at + 8:]
            samples = array.array("h", body[:len(body) // 2 * 2])
            break
        at += 8 + size + (size & 1)
    if samples is None or channels == 0:
        sys.exit("not a wave file")
    return channels, rate, samples
