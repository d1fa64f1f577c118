"""The Windows resources autopack writes into a stub (icon, version
information, execution level), read back by readers no one here wrote
(python3-pefile, icoutils' wrestool and icotool); the programs signed with
osslsigncode; broken inputs refused.

Arguments as for autounpack_e2e.py: the runner (Wine), autounpack.exe,
autopack.exe, the setup program and the message box closer. The
environment variable QV_OTHER_STUBS names further Windows stubs (the i686
one beside an x86_64 build), separated by ";": their resources are checked
too; only this build's own stub runs.
"""
import os
import subprocess
import sys
import unittest

import pefile

from e2e_support import S, E2eCase, MARKER, host, main, run, snapshot

USAGE = "usage: autopack_resources.py RUNNER AUTOUNPACK AUTOPACK PROBE CLOSER [unittest options]\n"

RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24
SUPPORTED_OS = ("{35138b9a-5d96-4fbd-8e2d-a2440225f93a}", "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",
                "{1f676c76-80e1-4239-95bb-83d0f6d0da78}", "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}")
VERSION_INFO = (("FileVersion", "1.2.3"), ("ProductVersion", "4.5"), ("ProductName", "Hello Setup"),
                ("CompanyName", "Example Ltd."), ("FileDescription", "Installs Hello \u00e9t\u00e9"),
                ("LegalCopyright", "\u00a9 2026 Example Ltd."), ("OriginalFilename", "hello-setup.exe"))


def tool(*args, cwd=None):
    r = subprocess.run(list(args), cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if r.returncode != 0:
        raise AssertionError("%s failed: %s" % (args[0], r.stderr.decode(errors="replace")))
    return r.stdout.decode(errors="replace")


def resources(pe):
    """{(type, name): (language, data)} of a parsed program."""
    found = {}
    for type_entry in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        for name_entry in type_entry.directory.entries:
            key = (type_entry.id if type_entry.id is not None else str(type_entry.name),
                   name_entry.id if name_entry.id is not None else str(name_entry.name))
            for language in name_entry.directory.entries:
                d = language.data.struct
                found[key] = (language.id, pe.get_data(d.OffsetToData, d.Size))
    return found


def section_data(pe, name):
    for s in pe.sections:
        if s.Name.rstrip(b"\0").decode() == name:
            return s.get_data()
    raise AssertionError("no section " + name)


def relocations(pe):
    return [(e.rva, e.type) for block in pe.DIRECTORY_ENTRY_BASERELOC for e in block.entries]


class Resources(E2eCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.stubs = [S.AUTOUNPACK] + [p for p in os.environ.get("QV_OTHER_STUBS", "").split(";") if p]
        # An icon made by standard tools: two bitmap images and a PNG one.
        cls.icons = os.path.join(S.WORK, "icons")
        os.makedirs(cls.icons, exist_ok=True)
        for size, colour in ((16, "red"), (32, "blue"), (256, "green")):
            tool("convert", "-size", "%dx%d" % (size, size), "xc:" + colour, "-alpha", "on",
                 os.path.join(cls.icons, "%d.png" % size))
        cls.icon = os.path.join(cls.icons, "app.ico")
        tool("icotool", "-c", "-o", cls.icon, "16.png", "32.png", "-r", "256.png", cwd=cls.icons)

    def autopack(self, *args):
        return run(S.AUTOPACK, list(args))

    def pack(self, stub, out, *options):
        r = self.autopack("-o", host(out), "--stub", host(stub), *options, host(self.tree))
        self.assertEqual(r.code, 0, r.stderr)
        return out

    def version_options(self):
        options = []
        for key, value in VERSION_INFO:
            options += ["--version-info", "%s=%s" % (key, value)]
        return options

    def assertImageKept(self, stub, out):
        """Every section but the resources and the relocations (which move)
        is the stub's, byte for byte; the relocations are the same ones;
        the payload follows the image; the checksum is right."""
        original, written = pefile.PE(stub), pefile.PE(out)
        self.assertTrue(written.verify_checksum(), "the header checksum is wrong")
        self.assertEqual([s.Name for s in written.sections], [s.Name for s in original.sections])
        for s in original.sections:
            name = s.Name.rstrip(b"\0").decode()
            if name not in (".rsrc", ".reloc"):
                self.assertEqual(section_data(written, name), s.get_data(), name)
        self.assertEqual(relocations(written), relocations(original))
        self.assertEqual(written.OPTIONAL_HEADER.AddressOfEntryPoint, original.OPTIONAL_HEADER.AddressOfEntryPoint)
        last = written.sections[-1]
        self.assertEqual(written.OPTIONAL_HEADER.SizeOfImage,
                         (last.VirtualAddress + last.Misc_VirtualSize + 0xFFF) & ~0xFFF)
        with open(out, "rb") as f:
            data = f.read()
        self.assertEqual(written.get_overlay_data_start_offset(), data.index(MARKER))
        return written

    def test_icon_version_and_level_in_each_stub(self):
        for stub in self.stubs:
            with self.subTest(stub=stub):
                out = self.pack(stub, os.path.join(self.dir, "with-resources.exe"), "--icon", host(self.icon),
                                "--execution-level", "requireAdministrator", *self.version_options())
                pe = self.assertImageKept(stub, out)
                found = resources(pe)

                # The icon: wrestool puts the group and its images back
                # together; icotool lists them as in the original file.
                extracted = os.path.join(self.dir, "extracted.ico")
                tool("wrestool", "-x", "--type=14", "-o", extracted, out)
                self.assertEqual(tool("icotool", "-l", extracted).replace(extracted, "F"),
                                 tool("icotool", "-l", self.icon).replace(self.icon, "F"))
                for n, size in ((1, 16), (2, 32), (3, 256)):
                    got = os.path.join(self.dir, "got-%d.png" % n)
                    tool("icotool", "-x", "-i", str(n), "-o", got, extracted)
                    want = os.path.join(self.dir, "want-%d.png" % n)
                    tool("icotool", "-x", "-i", str(n), "-o", want, self.icon)
                    with open(got, "rb") as g, open(want, "rb") as w:
                        self.assertEqual(g.read(), w.read(), "image %d (%d pixels)" % (n, size))
                self.assertEqual(sorted(k for k in found if k[0] in (RT_ICON, RT_GROUP_ICON)),
                                 [(RT_ICON, 1), (RT_ICON, 2), (RT_ICON, 3), (RT_GROUP_ICON, 1)])

                # The version information.
                strings = {}
                for info in pe.FileInfo[0]:
                    if info.Key == b"StringFileInfo":
                        for table in info.StringTable:
                            self.assertEqual(table.LangID, b"040904B0")
                            strings.update({k.decode(): v.decode() for k, v in table.entries.items()})
                self.assertEqual(strings, dict(VERSION_INFO))
                fixed = pe.VS_FIXEDFILEINFO[0]
                self.assertEqual((fixed.FileVersionMS, fixed.FileVersionLS), (0x00010002, 0x00030000))
                self.assertEqual((fixed.ProductVersionMS, fixed.ProductVersionLS), (0x00040005, 0))
                self.assertEqual(fixed.Signature, 0xFEEF04BD)

                # The manifest: the level asked for, the rest as the stub's.
                manifest = found[(RT_MANIFEST, 1)][1].decode()
                self.assertIn('<requestedExecutionLevel level="requireAdministrator" uiAccess="false"/>',
                              manifest)
                stub_manifest = resources(pefile.PE(stub))[(RT_MANIFEST, 1)][1].decode()
                self.assertEqual(manifest.replace("requireAdministrator", "asInvoker"), stub_manifest)

                # Everything else the stub holds is still there, unchanged.
                for key, value in resources(pefile.PE(stub)).items():
                    if key[0] != RT_MANIFEST:
                        self.assertEqual(found[key], value, key)

                r = self.autopack("-l", host(out))
                self.assertEqual(r.code, 0, r.stderr)
                self.assertEqual(r.stdout.splitlines()[-1], "signature: none")
                self.assertEqual(self.autopack("-t", host(out)).code, 0)

    def test_stub_manifest_and_plain_output(self):
        """Without resource options the program is the stub's image with
        the checksum made right for the whole file; the stubs' manifest asks
        for no elevation and names the Windows versions they were written
        for."""
        for stub in self.stubs:
            with self.subTest(stub=stub):
                out = self.pack(stub, os.path.join(self.dir, "plain.exe"))
                written = self.assertImageKept(stub, out)
                self.assertEqual(section_data(written, ".rsrc"), section_data(pefile.PE(stub), ".rsrc"))
                manifest = resources(written)[(RT_MANIFEST, 1)][1].decode()
                self.assertIn('<requestedExecutionLevel level="asInvoker" uiAccess="false"/>', manifest)
                for guid in SUPPORTED_OS:
                    self.assertIn('<supportedOS Id="%s"/>' % guid, manifest)
                self.assertNotIn("dpiAware", manifest)
                with open(stub, "rb") as f:
                    size = len(f.read())
                self.assertLessEqual(size, 400000)

    def test_levels_and_resource_file(self):
        """Each execution level; a resource file, whose values the command
        line outranks and whose icon path is taken from its own folder."""
        stub = S.AUTOUNPACK
        for level in ("asInvoker", "highestAvailable", "requireAdministrator"):
            with self.subTest(level=level):
                out = self.pack(stub, os.path.join(self.dir, level + ".exe"), "--execution-level", level)
                manifest = resources(pefile.PE(out))[(RT_MANIFEST, 1)][1].decode()
                self.assertIn('level="%s"' % level, manifest)
        listing = os.path.join(self.icons, "resources.txt")
        with open(listing, "w", encoding="utf-8") as f:
            f.write("# the demo's resources\r\nIcon = app.ico\r\nExecutionLevel=highestAvailable\r\n\r\n"
                    "fileversion=2.0\r\nProductName=From the file\r\nCompanyName=Example Ltd.\r\n")
        out = self.pack(stub, os.path.join(self.dir, "listed.exe"), "--resources", host(listing),
                        "--version-info", "ProductName=From the command line")
        pe = pefile.PE(out)
        found = resources(pe)
        self.assertIn('level="highestAvailable"', found[(RT_MANIFEST, 1)][1].decode())
        self.assertIn((RT_GROUP_ICON, 1), found)
        strings = {k.decode(): v.decode() for k, v in pe.FileInfo[0][0].StringTable[0].entries.items()}
        self.assertEqual(strings, {"FileVersion": "2.0", "ProductName": "From the command line",
                                   "CompanyName": "Example Ltd."})
        fixed = pe.VS_FIXEDFILEINFO[0]
        self.assertEqual((fixed.FileVersionMS, fixed.ProductVersionMS), (0x00020000, 0x00020000))

    def test_signed_program_lists_tests_and_extracts(self):
        """Signed with osslsigncode and a certificate made here: the
        signature verifies, autopack sees it, the program still finds its
        payload and extracts; one changed payload byte breaks the signature."""
        out = self.pack(S.AUTOUNPACK, os.path.join(self.dir, "unsigned.exe"), "--icon", host(self.icon),
                        "--set", "ShowMain=0", "--set", "ShowProgress=0",
                        "--set", "UnzipDir=" + host(os.path.join(self.dir, "D")), *self.version_options())
        key, cert = os.path.join(self.dir, "key.pem"), os.path.join(self.dir, "cert.pem")
        tool("openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
             "-days", "2", "-subj", "/CN=autopack test signer")
        signed = os.path.join(self.dir, "signed.exe")
        tool("osslsigncode", "sign", "-certs", cert, "-key", key, "-n", "Hello Setup", "-in", out, "-out", signed)
        tool("osslsigncode", "verify", "-CAfile", cert, "-in", signed)
        pe = pefile.PE(signed)
        security = pe.OPTIONAL_HEADER.DATA_DIRECTORY[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_SECURITY"]]
        with open(signed, "rb") as f:
            data = f.read()
        self.assertEqual(security.VirtualAddress + security.Size, len(data))
        self.assertLess(data.index(MARKER), security.VirtualAddress, "the payload lies inside what is signed")

        r = self.autopack("-l", host(signed))
        self.assertEqual(r.code, 0, r.stderr)
        self.assertEqual(r.stdout.splitlines()[-1],
                         "signature: Authenticode, %d bytes (not checked here: osslsigncode verify checks it)"
                         % security.Size)
        self.assertEqual(r.stdout.splitlines()[:-1], self.autopack("-l", host(out)).stdout.splitlines()[:-1])
        self.assertEqual(self.autopack("-t", host(signed)).code, 0)
        r = self.extract(signed, ["-silent"])
        self.assertEqual(r.code, 0, r.stderr)
        self.assertTree(os.path.join(self.dir, "D"))

        # A signed file cannot serve as a stub.
        r = self.autopack("-o", host(os.path.join(self.dir, "again.exe")), "--stub", host(signed), host(self.tree))
        self.assertEqual(r.code, 1)

        damaged = bytearray(data)
        damaged[data.index(MARKER) + 200] ^= 0x01
        with open(signed, "wb") as f:
            f.write(damaged)
        r = subprocess.run(["osslsigncode", "verify", "-CAfile", cert, "-in", signed],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.assertNotEqual(r.returncode, 0, "a changed payload byte still verifies")

    def test_bad_inputs(self):
        with open(self.icon, "rb") as f:
            good = f.read()
        count = int.from_bytes(good[4:6], "little")
        entry = lambda i: 6 + 16 * i  # noqa: E731

        def patched(at, value):
            icon = bytearray(good)
            icon[at:at + len(value)] = value
            return bytes(icon)

        bmp_at = int.from_bytes(good[entry(0) + 12:entry(0) + 16], "little")
        icons = [
            # name, the file, what the error says
            ("empty", b"", "no icon header"),
            ("cut header", good[:5], "no icon header"),
            ("a cursor", patched(2, b"\x02\x00"), "no icon header"),
            ("no image", patched(4, b"\x00\x00"), "it holds no image"),
            ("directory cut short", good[:6 + 16 * count - 1], "the directory is cut short"),
            ("image past the end", patched(entry(1) + 8, len(good).to_bytes(4, "little")),
             "image 2: its data lies outside the file"),
            ("image inside the directory", patched(entry(0) + 12, (6).to_bytes(4, "little")),
             "image 1: its data lies outside the file"),
            ("images overlap", patched(entry(1), good[entry(0):entry(0) + 16]), "two images overlap"),
            ("bitmap width differs", patched(bmp_at + 4, (17).to_bytes(4, "little")),
             "image 1: the bitmap's size differs from its directory entry"),
            ("bitmap depth unknown", patched(bmp_at + 14, (7).to_bytes(2, "little")),
             "image 1: the bitmap's colour depth is not 1, 4, 8, 16, 24 or 32 bits"),
            ("bitmap compressed", patched(bmp_at + 16, (1).to_bytes(4, "little")), "image 1: the bitmap is not plain"),
            ("bitmap pixels cut short", patched(entry(0) + 8, (60).to_bytes(4, "little")),
             "image 1: the bitmap's pixels and mask are cut short"),
            ("png size differs", patched(entry(2), b"\x80\x80"), "image 3: the PNG image's size differs"),
            ("neither png nor bitmap", patched(bmp_at, bytes(8)), "image 1: neither a PNG image nor a bitmap header"),
            ("reserved byte set", patched(entry(0) + 3, b"\x01"), "image 1: bad directory entry"),
        ]
        text_stub = os.path.join(self.dir, "not-a-program.exe")
        with open(text_stub, "wb") as f:
            f.write(b"#!/bin/sh\nexit 0\n")
        cut_stub = os.path.join(self.dir, "cut.exe")
        with open(S.AUTOUNPACK, "rb") as f:
            stub = f.read()
        with open(cut_stub, "wb") as f:
            f.write(stub[:len(stub) // 2])
        listing = os.path.join(self.dir, "bad-resources.txt")

        def stub_variant(name, change):
            """The stub with its data directory (index, rva) changed, or with
            bytes appended."""
            data = bytearray(stub)
            if isinstance(change, bytes):
                data += change
            else:
                pe = pefile.PE(data=bytes(stub))
                index, rva = change
                at = pe.OPTIONAL_HEADER.DATA_DIRECTORY[index].get_file_offset()
                data[at:at + 4] = rva.to_bytes(4, "little")
            path = os.path.join(self.dir, name)
            with open(path, "wb") as f:
                f.write(data)
            return path

        rsrc_rva = pefile.PE(data=stub).OPTIONAL_HEADER.DATA_DIRECTORY[2].VirtualAddress
        # Without its relocation directory .reloc is just a section after the resources.
        unrelocated = stub_variant("unrelocated.exe", (5, 0))
        debug_in_resources = stub_variant("debug-in-resources.exe", (6, rsrc_rva))
        trailing = stub_variant("trailing.exe", b"extra")

        rows = [
            # name, autopack options, resource file text, exit code, a text standard error holds
            ("version text with a letter", ["--version-info", "FileVersion=1.2.x"], None, 1,
             "FileVersion '1.2.x' is not a version number"),
            ("version text of five parts", ["--version-info", "ProductVersion=1.2.3.4.5"], None, 1,
             "is not a version number"),
            ("version part above 65535", ["--version-info", "FileVersion=1.65536"], None, 1,
             "is not a version number"),
            ("empty version part", ["--version-info", "FileVersion=1..2"], None, 1, "is not a version number"),
            ("unknown version key", ["--version-info", "Fileversionn=1"], None, 2,
             "unknown version information key 'Fileversionn'"),
            ("version text without =", ["--version-info", "FileVersion"], None, 2, "needs KEY=VALUE"),
            ("unknown execution level", ["--execution-level", "asAdministrator"], None, 2,
             "--execution-level takes asInvoker, highestAvailable or requireAdministrator"),
            ("missing icon", ["--icon", host(os.path.join(self.dir, "none.ico"))], None, 1, "cannot open"),
            ("icon on a stub that is no program", ["--icon", host(self.icon), "--stub", host(text_stub)], None,
             1, "is not a Windows program"),
            ("cut stub", ["--stub", host(cut_stub)], None, 1, "out of the file"),
            ("stub with another section after its resources", ["--stub", host(unrelocated), "--icon", host(self.icon)],
             None, 1, "section '.reloc' follows the resources (only the relocations may follow them)"),
            ("stub with a directory in its resources",
             ["--stub", host(debug_in_resources), "--execution-level", "highestAvailable"], None, 1,
             "data directory 6 points into the resources or after them"),
            ("stub with data after its image", ["--stub", host(trailing)], None, 1,
             "has data after its last section"),
            ("resource file: unknown level", [], "ExecutionLevel=sometimes\n", 1,
             "unknown execution level 'sometimes'"),
            ("resource file: line without =", [], "FileVersion 1.2\n", 1, "bad-resources.txt:1: expected KEY=VALUE"),
            ("resource file: key twice", [], "ProductName=a\nproductname=b\n", 1,
             "bad-resources.txt:2: productname is given twice"),
            ("resource file: unknown key", [], "# c\nColour=red\n", 1, "bad-resources.txt:2: unknown version"),
            ("resource file: bad version", [], "ProductVersion=v2\n", 1, "ProductVersion 'v2' is not"),
        ]
        for n, (name, data, message) in enumerate(icons):
            bad = os.path.join(self.dir, "bad-%d.ico" % n)
            with open(bad, "wb") as f:
                f.write(data)
            rows.append(("icon: " + name, ["--icon", host(bad)], None, 1, "bad icon file: " + message))
        for name, options, listed, code, message in rows:
            with self.subTest(name):
                if listed is not None:
                    with open(listing, "w") as f:
                        f.write(listed)
                    options = options + ["--resources", host(listing)]
                out = os.path.join(self.dir, "refused.exe")
                if "--stub" not in options:
                    options = options + ["--stub", host(S.AUTOUNPACK)]
                r = self.autopack("-o", host(out), *options, host(self.tree))
                self.assertEqual(r.code, code, r.stderr)
                lines = r.stderr.splitlines()
                self.assertIn(message, lines[0] if lines else "")
                if code == 1:
                    self.assertEqual(len(lines), 1, r.stderr)
                self.assertFalse(os.path.exists(out) or os.path.exists(out + ".tmp"), "output left behind")


if __name__ == "__main__":
    sys.exit(main(sys.argv, USAGE, True))
