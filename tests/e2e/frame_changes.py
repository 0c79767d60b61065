# Reads the presents a game saves (ENGINE_GFX_SAVE_FRAME="<first>-<last>:
# <folder>/%u.ppm") while it runs and writes, for each, how many of its
# pixels differ from the present before it by more than 16 in a channel, by
# column ("<present> <width> <column>:<pixels> ..." lines, the columns with
# none left out), removing each file once read: a whole run's presents never
# pile up on the disk. A present is read once the next one is there (it is
# whole then), the last ones once the file "end" is.
#   python3 frame_changes.py FOLDER OUT
import os, re, sys, time

folder, out = sys.argv[1:3]


def read(n):
    data = open(os.path.join(folder, f"{n}.ppm"), "rb").read()
    fields = data.split(maxsplit=4)
    assert fields[0] == b"P6" and fields[3] == b"255", f"present {n}: not an 8-bit binary PPM"
    return int(fields[1]) * 3, fields[4]


def changed(a, b, stride):
    columns = {}
    for row in range(0, min(len(a), len(b)), stride):
        ra, rb = a[row:row + stride], b[row:row + stride]
        if ra != rb:
            for i in range(0, stride, 3):
                if max(abs(ra[i] - rb[i]), abs(ra[i + 1] - rb[i + 1]), abs(ra[i + 2] - rb[i + 2])) > 16:
                    columns[i // 3] = columns.get(i // 3, 0) + 1
    return " ".join(f"{x}:{n}" for x, n in sorted(columns.items()))


previous = None
with open(out, "w") as report:
    # The test's folder removed: the test has ended without this.
    while os.path.isdir(folder):
        ending = os.path.exists(os.path.join(folder, "end"))
        numbers = sorted(int(m.group(1)) for m in map(re.compile(r"(\d+)\.ppm$").fullmatch, os.listdir(folder)) if m)
        ready = numbers if ending else numbers[:-1]
        for n in ready:
            stride, data = read(n)
            if previous is not None and previous[0] == n - 1:
                report.write(f"{n} {stride // 3} {changed(previous[1], data, stride)}".rstrip() + "\n")
                report.flush()
            previous = (n, data)
            os.remove(os.path.join(folder, f"{n}.ppm"))
        if ending:
            break
        if not ready:
            time.sleep(0.05)
