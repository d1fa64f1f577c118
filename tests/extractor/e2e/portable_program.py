#!/usr/bin/env python3
"""The Linux self-extractor as a portable program: statically linked (no
program interpreter, no shared libraries), it lists, checks and extracts a
package in an empty root, a chroot holding only the package and an empty
/tmp, with no /proc, no /etc and no libraries. The chroot needs root (as in
CI); without it only the file's form is checked.

Arguments: AUTOUNPACK AUTOPACK (a build without sanitizers)
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

AUTOUNPACK = AUTOPACK = ""


def program_headers(path):
    """The types of an ELF64 little-endian program's program headers."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"\x7fELF" or data[4] != 2 or data[5] != 1:
        raise AssertionError("not a 64-bit little-endian ELF file: " + path)
    phoff, = struct.unpack_from("<Q", data, 0x20)
    phentsize, phnum = struct.unpack_from("<HH", data, 0x36)
    return [struct.unpack_from("<I", data, phoff + i * phentsize)[0] for i in range(phnum)]


PT_DYNAMIC, PT_INTERP = 2, 3


class PortableProgram(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="qv-portable-")
        self.addCleanup(shutil.rmtree, self.dir, True)

    def test_needs_no_interpreter_and_no_shared_library(self):
        types = program_headers(AUTOUNPACK)
        self.assertNotIn(PT_INTERP, types, "the program asks for a dynamic loader")
        # A static position-independent program relocates itself: it may
        # carry a dynamic section, but it names no library.
        out = subprocess.run(["readelf", "-d", AUTOUNPACK], capture_output=True, text=True).stdout
        self.assertNotIn("(NEEDED)", out)

    def test_lists_checks_and_extracts_in_an_empty_root(self):
        if os.geteuid() != 0:
            self.skipTest("chroot needs root")
        tree = os.path.join(self.dir, "src", "pkg")
        os.makedirs(os.path.join(tree, "sub"))
        with open(os.path.join(tree, "sub", "data.bin"), "wb") as f:
            f.write(os.urandom(100000) + b"text " * 50000)
        with open(os.path.join(tree, "run.sh"), "w") as f:
            f.write("#!/bin/sh\n")
        os.chmod(os.path.join(tree, "run.sh"), 0o755)
        os.symlink("sub/data.bin", os.path.join(tree, "data"))
        root = os.path.join(self.dir, "root")
        os.makedirs(os.path.join(root, "tmp"))
        package = os.path.join(root, "package.run")
        subprocess.run([AUTOPACK, "-o", package, "--stub", AUTOUNPACK, "--set", "ShowMain=0", tree],
                       check=True, capture_output=True)
        self.assertEqual(sorted(os.listdir(root)), ["package.run", "tmp"])

        def in_root(*args):
            return subprocess.run(["chroot", root, "/package.run"] + list(args), capture_output=True,
                                  text=True, timeout=120)

        listed = in_root("--list")
        self.assertEqual(listed.returncode, 0, listed.stderr)
        self.assertIn("pkg\\sub\\data.bin", listed.stdout)
        self.assertIn("pkg\\data -> sub/data.bin", listed.stdout)
        checked = in_root("--check")
        self.assertEqual((checked.returncode, checked.stdout), (0, "OK\n"), checked.stderr)
        extracted = in_root("--quiet", "--noexec", "--target", "/tmp/out")
        self.assertEqual(extracted.returncode, 0, extracted.stderr)
        out = os.path.join(root, "tmp", "out", "pkg")
        with open(os.path.join(tree, "sub", "data.bin"), "rb") as a, \
                open(os.path.join(out, "sub", "data.bin"), "rb") as b:
            self.assertTrue(a.read() == b.read())
        self.assertEqual(os.readlink(os.path.join(out, "data")), "sub/data.bin")
        self.assertEqual(os.stat(os.path.join(out, "run.sh")).st_mode & 0o111, 0o111)


if __name__ == "__main__":
    AUTOUNPACK, AUTOPACK = sys.argv[1:3]
    unittest.main(argv=sys.argv[:1] + sys.argv[3:], verbosity=2)
