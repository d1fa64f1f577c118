#!/usr/bin/env python3
"""Generates the library's built-in code-page tables and lower-case table.

Mapping data comes from sources no one here wrote: Python's codec tables
(built from the vendor mapping files published by Microsoft, IBM and the
Unicode Consortium), glibc's IBM870 charmap for code page 870, and Python's
Unicode database for the lower-case pairs. The Windows-specific differences
are applied here, in one place.

Writes:
  lib/text/CodePageTableTexts.cpp       the table texts ('c' + Base64 of the
                                        block header and a bzip2 stream, or
                                        'x' + Base64 when that is shorter)
                                        and the lower-case table
  tests/lib/text/CodePageReference.inc  byte -> code unit of every page with
                                        data, straight from the sources, for
                                        the tests

  gen_codepage_tables.py           rewrite both files
  gen_codepage_tables.py --check   exit 1 when the committed files differ
"""
import base64
import bz2
import gzip
import os
import re
import struct
import sys
import unicodedata

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
TABLES_OUT = os.path.join(ROOT, "lib", "text", "CodePageTableTexts.cpp")
REFERENCE_OUT = os.path.join(ROOT, "tests", "lib", "text", "CodePageReference.inc")
IBM870_CHARMAP = "/usr/share/i18n/charmaps/IBM870.gz"

BLOCK_MAGIC = 0xB394A7E1

# Code page -> Python codec for the one-byte pages that carry mappings.
PYTHON_CODECS = {
    37: "cp037", 437: "cp437", 500: "cp500", 708: "iso8859_6", 720: "cp720",
    737: "cp737", 775: "cp775", 850: "cp850", 852: "cp852", 855: "cp855",
    857: "cp857", 858: "cp858", 860: "cp860", 861: "cp861", 862: "cp862",
    863: "cp863", 864: "cp864", 865: "cp865", 866: "cp866", 869: "cp869",
    874: "cp874", 875: "cp875",
    1250: "cp1250", 1251: "cp1251", 1252: "cp1252", 1253: "cp1253",
    1254: "cp1254", 1255: "cp1255", 1256: "cp1256", 1257: "cp1257",
    1258: "cp1258",
    28592: "iso8859_2", 28593: "iso8859_3", 28594: "iso8859_4",
    28595: "iso8859_5", 28596: "iso8859_6", 28597: "iso8859_7",
    28598: "iso8859_8", 28599: "iso8859_9", 28603: "iso8859_13",
    28605: "iso8859_15",
}
EBCDIC = {37, 500, 870, 875}
SHARED_TEXT = {28591: 1252}  # ISO-8859-1 is served with the table of 1252


def python_mapping(codec):
    mapping = {}
    for b in range(1, 256):
        try:
            mapping[b] = ord(bytes([b]).decode(codec))
        except UnicodeDecodeError:
            pass
    return mapping


def charmap_mapping(path):
    mapping = {}
    with gzip.open(path, "rt", encoding="ascii", errors="replace") as f:
        for line in f:
            m = re.match(r"<U([0-9A-Fa-f]{4})>\s+/x([0-9a-fA-F]{2})\s", line)
            if m and int(m.group(2), 16) != 0:
                mapping[int(m.group(2), 16)] = int(m.group(1), 16)
    return mapping


def windows_mapping(cp):
    """Byte (1..255) -> code unit as Windows maps it, ASCII included."""
    if cp == 20127:
        return {b: b for b in range(1, 128)}
    m = charmap_mapping(IBM870_CHARMAP) if cp == 870 else python_mapping(PYTHON_CODECS[cp])
    if cp == 874:
        for b in range(0x81, 0xA0):
            m.setdefault(b, b)
        for i, b in enumerate([0xDB, 0xDC, 0xDD, 0xDE, 0xFC, 0xFD, 0xFE, 0xFF]):
            m[b] = 0xF8C1 + i
    elif cp == 857:
        for i, b in enumerate([0xD5, 0xE7, 0xF2]):
            m[b] = 0xF8BB + i
    elif cp == 864:
        for i, b in enumerate([0xA6, 0xA7, 0xFF]):
            m[b] = 0xF8BE + i
    elif cp == 875:
        for b in (0xDC, 0xE1, 0xEC, 0xED, 0xFC, 0xFD):
            del m[b]
    elif cp in (28592, 28593, 28594, 28595, 28596, 28598, 28599):
        m[0x80] = 0x20AC
    elif cp == 28597:
        m.pop(0x80, None)
    return m


def table_entries(cp):
    """(ASCII flag, [(byte, unit)]) as stored in the table text."""
    if cp == 20127:
        return True, [(0x20, 0x00A0)]
    m = windows_mapping(cp)
    if cp in EBCDIC:
        return False, sorted(m.items())
    return True, sorted((b, u) for b, u in m.items() if b >= 0x80)


def table_bytes(ascii_flag, entries):
    out = bytearray(b"a" if ascii_flag else b"x")
    out += b"u"
    prev_b = prev_u = 0
    for b, u in entries:
        out += struct.pack("<BH", (b - prev_b) % 256, (u - prev_u) % 65536)
        prev_b, prev_u = b, u
    out += b"\x00"       # end of the one-byte run
    out += b"\x00\x00"   # the two-byte run is empty
    return bytes(out)


def table_text(raw):
    packed = struct.pack("<II", BLOCK_MAGIC, len(raw)) + bz2.compress(raw, 1)
    compressed = "c" + base64.b64encode(packed).decode("ascii")
    plain = "x" + base64.b64encode(raw).decode("ascii")
    return plain if len(plain) <= len(compressed) else compressed


def lower_case_buckets():
    pairs = []
    for u in range(1, 0x10000):
        if 0xD800 <= u < 0xE000:
            continue
        lower = chr(u).lower()
        if u == 0x130:
            lower = "i"   # simple mapping; the full one adds U+0307
        if len(lower) == 1 and lower != chr(u):
            pairs.append((u, ord(lower)))
    buckets = [[] for _ in range(100)]
    for u, l in pairs:
        buckets[u % 100].append((u, l))
    if max(len(b) for b in buckets) > 50:
        sys.exit("lower-case bucket overflow")
    return len(pairs), buckets


def c_string(text, indent="    "):
    pieces = [text[i:i + 72] for i in range(0, len(text), 72)] or [""]
    return "\n".join(indent + '"' + p + '"' for p in pieces)


def generate_tables():
    lines = [
        "// Generated by tools/codepages/gen_codepage_tables.py; do not edit.",
        "// Mappings: Python " + sys.version.split()[0] + " codec tables, glibc's IBM870",
        "// charmap (870), Unicode " + unicodedata.unidata_version + " (lower case).",
        '#include "text/CodePageTableTexts.h"',
        "",
        "namespace {",
        "",
    ]
    for cp in sorted(PYTHON_CODECS.keys() | {870, 20127}):
        flag, entries = table_entries(cp)
        lines.append("const char kCp%d[] =" % cp)
        lines.append(c_string(table_text(table_bytes(flag, entries))) + ";")
        lines.append("")
    lines.append("}  // namespace")
    lines.append("")
    lines.append("const CodePageTableText kCodePageTableTexts[] = {")
    pages = sorted(PYTHON_CODECS.keys() | {870, 20127} | SHARED_TEXT.keys())
    for cp in pages:
        lines.append("    {%d, kCp%d}," % (cp, SHARED_TEXT.get(cp, cp)))
    lines.append("};")
    lines.append("const int kCodePageTableTextCount = %d;" % len(pages))
    lines.append("")
    count, buckets = lower_case_buckets()
    lines.append("// %d pairs (upper, lower); bucket u %% 100; a zero upper ends a bucket." % count)
    lines.append("const uint16_t kLowerCaseTable[100][50][2] = {")
    for bucket in buckets:
        cells = ", ".join("{0x%04X, 0x%04X}" % p for p in bucket)
        lines.append("    {" + cells + "},")
    lines.append("};")
    lines.append("const int kLowerCasePairCount = %d;" % count)
    return "\n".join(lines) + "\n"


def generate_reference():
    lines = [
        "// Generated by tools/codepages/gen_codepage_tables.py; do not edit.",
        "// Windows mapping of every one-byte code page with data, taken directly",
        "// from the mapping sources: {code page, {unit of byte 0..255}}, 0 = none.",
    ]
    for cp in sorted(PYTHON_CODECS.keys() | {870, 20127} | SHARED_TEXT.keys()):
        m = windows_mapping(SHARED_TEXT.get(cp, cp))
        units = [0] + [m.get(b, 0) for b in range(1, 256)]
        body = ",".join("0x%X" % u for u in units)
        lines.append("{%d, {%s}}," % (cp, body))
    return "\n".join(lines) + "\n"


def main():
    outputs = {TABLES_OUT: generate_tables(), REFERENCE_OUT: generate_reference()}
    if "--check" in sys.argv[1:]:
        stale = [p for p, text in outputs.items()
                 if not os.path.exists(p) or open(p, encoding="ascii").read() != text]
        for p in stale:
            print("out of date: " + os.path.relpath(p, ROOT))
        return 1 if stale else 0
    for p, text in outputs.items():
        with open(p, "w", encoding="ascii", newline="\n") as f:
            f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
