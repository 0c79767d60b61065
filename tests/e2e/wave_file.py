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


def voice_starts(samples, rate, reference, name):
    """Where (in seconds) each playing of a voice starts in the output, in
    order: a loud window from the middle of its decoding (16-bit samples)
    found sample for sample (but for rounding), then every loud window after
    its first tenth of a second must match there too (a voice may start a
    frame late, a little way in). A quiet decoding ends the test."""
    window = rate // 20
    loud = [i for i in range(0, len(reference) - window, window) if max(map(abs, reference[i:i + window])) > 2000]
    if len(loud) < 10:
        sys.exit("the decoded voice %s is quiet" % name)
    middle = loud[len(loud) // 2]
    probe = [(k, reference[middle + k]) for k in range(0, window, 37)]
    k0, v0 = probe[0]
    starts = []
    for hit in (i for i, v in enumerate(samples) if v0 - 4 <= v <= v0 + 4):
        start = hit - k0
        if 0 <= start and start + window <= len(samples) and all(abs(samples[start + k] - v) <= 4 for k, v in probe) \
                and all(abs(samples[start + k] - reference[middle + k]) <= 4 for k in range(window)):
            starts.append(start - middle)
    for offset in starts:
        for i in loud:
            if i >= rate // 10 and (offset + i + window > len(samples) or
                                    max(abs(samples[offset + i + k] - reference[i + k]) for k in range(window)) > 4):
                sys.exit("the voice %s differs from its decoding at %.2f s" % (name, i / rate))
    return [offset / rate for offset in starts]
