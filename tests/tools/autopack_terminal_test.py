"""autopack's report: on a terminal (a pseudo-terminal here) a progress
line redrawn in place on standard error while it packs, cleared at the end,
and moving while a single chunk is being compressed; without one, no
progress at all. Either way a one-line summary on standard
output with the counts and sizes, and nothing at all with -q or --quiet.

Arguments: autopack, the extractor stub.
"""
import os
import pty
import random
import re
import subprocess
import sys
import tempfile
import time

AUTOPACK, STUB = sys.argv[1], sys.argv[2]
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)


def size_in_bytes(text):
    """'343.8 KiB' and the like, as bytes (within the rounding)."""
    value, unit = text.split()
    return float(value) * {"B": 1, "KiB": 1 << 10, "MiB": 1 << 20, "GiB": 1 << 30}[unit]


def progress_lines(err):
    return [part for part in err.split("\r") if part.startswith("packing ")]


def run(arguments, terminal):
    """Exit code, standard output, standard error, seconds taken."""
    command = [AUTOPACK] + arguments
    start = time.monotonic()
    if not terminal:
        done = subprocess.run(command, capture_output=True)
        return done.returncode, done.stdout.decode(), done.stderr.decode(), time.monotonic() - start
    master, slave = pty.openpty()
    process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=slave)
    os.close(slave)
    seen = b""
    while True:
        try:
            data = os.read(master, 65536)
        except OSError:  # EIO: the last writer closed the terminal
            break
        if not data:
            break
        seen += data
    out = process.stdout.read().decode()
    process.wait()
    os.close(master)
    return process.returncode, out, seen.decode(), time.monotonic() - start


with tempfile.TemporaryDirectory() as work:
    tree = os.path.join(work, "tree")
    os.makedirs(os.path.join(tree, "sub"))
    # Text that deflate at level 9 works on for a while, in a few files.
    words = [b"alpha", b"beta", b"gamma", b"delta", b"epsilon", b"zeta", b"eta", b"theta"]
    generator = random.Random(7)
    for i in range(4):
        with open(os.path.join(tree, "sub" if i % 2 else "", "part%d.txt" % i), "wb") as f:
            f.write(b" ".join(generator.choice(words) for _ in range(200_000)))
    total = sum(os.path.getsize(os.path.join(d, n)) for d, _, names in os.walk(tree) for n in names)
    output = os.path.join(work, "out.exe")
    pack = ["-o", output, "--stub", STUB, "--level", "9", "--threads", "1", tree]

    code, out, err, seconds = run(pack, terminal=True)
    check(code == 0, "pack on a terminal: exit %d" % code)
    summary = re.fullmatch(
        r"packed 4 files, 2 directories: (\S+ \S+) in, (\S+ \S+) out \((\d+)%\) in \d+\.\d s\n", out)
    check(summary is not None, "summary on a terminal: %r" % out)
    if summary:
        size = os.path.getsize(output)
        check(summary.group(1) == "%.1f MiB" % (total / 1048576), "input size %s" % summary.group(1))
        check(summary.group(2) == "%.1f MiB" % (size / 1048576) or size < 1048576,
              "output size %s, file %d" % (summary.group(2), size))
        check(int(summary.group(3)) == round(100 * size / total), "ratio %s" % summary.group(3))
    progress = progress_lines(err)
    # The first line comes half a second in; a run that long must show one.
    if seconds >= 1.5:
        check(len(progress) > 0, "no progress line in %.1f s: %r" % (seconds, err))
        # At most four redraws a second.
        check(len(progress) <= 4 * seconds + 1, "%d lines in %.1f s" % (len(progress), seconds))
    for line in progress:
        check(re.fullmatch(r"packing \d+/4 files: \S+ \S+ in, \S+ \S+ out"
                           r"(, \S+ \S+/s(, \d+:\d\d left)?)?\x1b\[K", line) is not None,
              "progress line %r" % line)
    check(err == "" or err.endswith("\r\x1b[K"), "the progress line is not cleared: %r" % err[-80:])
    print("terminal run: %.1f s, %d progress lines" % (seconds, len(progress)))

    code, out, err, _ = run(pack, terminal=False)
    check(code == 0 and err == "", "without a terminal: exit %d, stderr %r" % (code, err))
    check(out.startswith("packed 4 files, 2 directories: ") and out.count("\n") == 1,
          "summary without a terminal: %r" % out)

    # One file whose last chunk is one large chunk (after the four small
    # ones) that deflate at level 9 works on for seconds: random letters of
    # a four-letter alphabet fill every hash chain. The counts must move
    # while that chunk is compressed, not only when it is done.
    small_part, large_chunk = 4 * 90000, 1048576
    slow = os.path.join(work, "slow")
    os.makedirs(slow)
    with open(os.path.join(slow, "letters.txt"), "wb") as f:
        f.write(bytes(small_part) + bytes(generator.choice(b"acgt") for _ in range(large_chunk)))
    code, out, err, seconds = run(["-o", output, "--stub", STUB, "--level", "9", "--threads", "1", slow],
                                  terminal=True)
    check(code == 0, "slow pack on a terminal: exit %d" % code)
    inside = set()
    for line in progress_lines(err):
        counts = re.match(r"packing \d+/1 file: (\S+ \S+) in", line)
        check(counts is not None, "progress line %r" % line)
        # Strictly between the small chunks' end and the file's end, allowing
        # for the rounding to a tenth of a unit.
        if counts and small_part + 0.06 * (1 << 20) < size_in_bytes(counts.group(1)) < \
                small_part + large_chunk - 0.06 * (1 << 20):
            inside.add(counts.group(1))
    # Redrawn every quarter of a second from the first half second on.
    if seconds >= 2.5:
        check(len(inside) >= 2, "%.1f s, input counts within the large chunk: %s in %r"
              % (seconds, sorted(inside), err))
    print("slow chunk: %.1f s, %d counts within it" % (seconds, len(inside)))

    small = os.path.join(work, "small")
    os.makedirs(small)
    with open(os.path.join(small, "a.txt"), "w") as f:
        f.write("a few bytes\n")
    for quiet in ("-q", "--quiet"):
        for terminal in (True, False):
            code, out, err, _ = run([quiet, "-o", output, "--stub", STUB, small], terminal)
            check(code == 0 and out == "" and err == "",
                  "%s (terminal: %s): exit %d, %r, %r" % (quiet, terminal, code, out, err))

for failure in failures:
    print("FAIL", failure)
sys.exit(1 if failures else 0)
