#!/usr/bin/env python3
"""The self-extractor end to end: autopack packs small trees behind the
autounpack program under test, which then runs silently with -log; each case
checks the extracted tree, the exit code and the run log line by line.

Arguments: RUNNER AUTOUNPACK AUTOPACK [SETUP_PROBE [MESSAGE_BOX_CLOSER]]
  RUNNER      the Wine emulator command (one string) for the Windows
              programs, empty for the native console programs
  SETUP_PROBE the setup program the payloads carry (Windows); natively a
              shell script written here takes its place
  MESSAGE_BOX_CLOSER (Windows) answers the message boxes and records them
              as "Caption: text" lines, as the console program prints them,
              and dismisses any other dialog as "[dialog] Title"
"""
import concurrent.futures
import os
import quopri
import re
import shutil
import subprocess
import sys
import tempfile
import time
import zlib

from e2e_support import *
import parts_reader


class Stub(E2eCase):
    def test_stub_holds_no_marker(self):
        with open(S.AUTOUNPACK, "rb") as f:
            self.assertNotIn(MARKER, f.read())

    def test_autopack_refuses_a_stub_with_a_payload(self):
        packed = pack(self.exe(), [self.tree])
        again = self.exe("again")
        r = run(S.AUTOPACK, ["-o", host(again), "--stub", host(packed), host(self.tree)])
        self.assertEqual(r.code, 1, r.stderr)
        self.assertFalse(os.path.exists(again))


class Directories(E2eCase):
    def test_silent_extraction_into_unzip_dir(self):
        target = os.path.join(self.dir, "out", "a", "b")
        exe = pack(self.exe(), [self.tree], self.silent(("UnzipDir", host(target))))
        r = self.extract(exe, [])
        self.assertEqual(r.code, 0, r.messages)
        self.assertEqual(r.messages, [])
        self.assertTree(target)
        self.assertLog(r, log_head(self.command_line(), ShowMain=0, ShowProgress=0,
                                   UnzipDir=host(target)) +
                       start_lines() + directory_lines(target, os.path.join(self.dir, "out")) +
                       ["Unzip complete...", "processing undo list...", "processing undo list..."] +
                       log_tail(0))

    def temp_directory(self):
        """Where the extractor makes its temporary directories."""
        if not S.WIN:
            path = tempfile.mkdtemp(prefix="tmp-", dir=self.dir)
            return path, {"TMPDIR": path}
        return None, {}

    def test_auto_temp(self):
        for cleanup in (False, True):
            with self.subTest(cleanup=cleanup):
                temp, env = self.temp_directory()
                settings = self.silent(("AutoTemp", "1"))
                if cleanup:
                    settings += (("Cleanup", "1"),)
                exe = pack(self.exe("cleanup" if cleanup else "keep"), [self.tree], settings)
                r = self.extract(exe, [], env=env)
                self.assertEqual(r.code, 0, r.messages)
                lines = split_log(r.log)
                chosen = next((l for l, _ in lines if l.startswith("temp unzipDir = [")), None)
                self.assertIsNotNone(chosen, r.log)
                directory = chosen[len("temp unzipDir = ["):-1]
                self.assertRegex(directory, r"[\\]qvz_[A-Z0-9]{4}$")
                unix = local(directory)
                if temp:
                    self.assertEqual(os.path.dirname(unix), temp)
                else:
                    self.assertEqual(os.path.basename(os.path.dirname(unix)).lower(), "temp")
                self.assertLog(r, log_head(self.command_line(), AutoTemp=1) + start_lines() + [
                    "Selecting temp dir for unzipping...", "temp unzipDir = [%s]" % directory,
                    "Check/create unzip dir: [%s]" % directory, "created unzip dir: [%s]" % directory,
                    "Final unzip dir: [%s]..." % directory, "Setting CWD [%s]" % directory] +
                    (["cleanup is requested..."] if cleanup else []) +
                    ["Unzip complete...", "processing undo list...", "processing undo list..."] +
                    log_tail(0))
                if cleanup:
                    self.assertFalse(os.path.exists(unix), "the temporary directory stayed")
                else:
                    self.assertTree(unix)
                    shutil.rmtree(unix)

    def test_unzip_dir_forms(self):
        """Environment references, forward and doubled separators."""
        base = os.path.join(self.dir, "env\u00e9" if S.WIN else "env")
        os.mkdir(base)
        slashed = os.path.join(self.dir, "slash", "x") + "//y"
        cases = [
            ("environment", "%QV_E2E_BASE%\\sub", {"QV_E2E_BASE": host(base) + ("\\" if S.WIN else "/"),
                                                   "LANG": "C.UTF-8"},
             os.path.join(base, "sub"), None),
            ("slashes", host(slashed).replace("\\", "/"), {},
             os.path.join(self.dir, "slash", "x", "y"), os.path.join(self.dir, "slash")),
        ]
        for name, unzip_dir, env, target, created in cases:
            with self.subTest(name):
                exe = pack(self.exe(name), [self.tree], self.silent(("UnzipDir", unzip_dir)))
                r = self.extract(exe, [], env=env)
                self.assertEqual(r.code, 0, r.messages)
                self.assertTree(target)
                self.assertLog(r, log_head(self.command_line(), UnzipDir=unzip_dir) + start_lines() +
                               directory_lines(target, created or target) +
                               ["Unzip complete...", "processing undo list...",
                                "processing undo list..."] + log_tail(0))

    def test_unset_temp_names_the_temporary_directory(self):
        """%TEMP% and %TMP% name the temporary directory even where the
        environment lacks them (natively TMPDIR's; Windows always has them)."""
        for variable in ("TEMP", "TMP"):
            with self.subTest(variable):
                leaf = "%s-%s" % (os.path.basename(self.dir), variable.lower())
                unzip_dir = "%%%s%%\\%s" % (variable, leaf)
                temp, env = self.temp_directory()
                env.update(TEMP=None, TMP=None)
                exe = pack(self.exe(variable), [self.tree], self.silent(("UnzipDir", unzip_dir)))
                r = self.extract(exe, [], env=env)
                self.assertEqual(r.code, 0, r.messages)
                chosen = next((l for l, _ in split_log(r.log) if l.startswith("unzipDir = [")), None)
                self.assertIsNotNone(chosen, r.log)
                directory = chosen[len("unzipDir = ["):-1]
                unix = local(directory)
                if temp:
                    self.assertEqual(directory, shown(os.path.join(temp, leaf)))
                else:
                    self.assertEqual(os.path.basename(os.path.dirname(unix)).lower(), "temp")
                self.addCleanup(shutil.rmtree, unix, True)
                self.assertTree(unix)
                self.assertLog(r, log_head(self.command_line(), UnzipDir=unzip_dir) + start_lines() + [
                    "unzipDir = [%s]" % directory, "Check/create extract dir: [%s]" % directory,
                    "created unzip dir: [%s]" % directory, "Final unzip dir: [%s]..." % directory,
                    "Setting CWD [%s]" % directory, "Unzip complete...", "processing undo list...",
                    "processing undo list..."] + log_tail(0))

    def test_unc_unzip_dir_keeps_its_leading_pair(self):
        unc = "\\\\server\\share\\d"
        if not S.WIN and os.path.exists("/server"):
            self.skipTest("/server exists here")
        exe = pack(self.exe(), [self.tree], self.silent(("UnzipDir", unc)))
        r = self.extract(exe, [])
        self.assertEqual(r.code, 1)
        head = log_head(self.command_line(), UnzipDir=unc) + start_lines() + [
            "unzipDir = [%s]" % unc, "Check/create extract dir: [%s]" % unc]
        # The directory is opened before anything is written, so a share
        # that cannot be reached fails there (Wine answers an unknown server
        # with a network error, which counts as an existing path).
        self.assertLog(r, head + ["failed to ensure dir exists: [%s]" % unc, "InitInstance failed."])
        self.assertEqual(r.messages, ["Error: Failed to ensure dir exists: " +
                                      said(unc, "No such file or directory")])


class Setup(E2eCase):
    """The setup program: its exit code, cleanup around it, AutoExit."""

    def test_relative_unzip_dir_starts_the_setup_program(self):
        """-unzipDir relative to the current directory: the setup program is
        found below it by its full path and runs there."""
        exe, _ = self.pack_with_probe(())
        cwd = os.path.join(self.dir, "cwd")
        os.mkdir(cwd)
        r = self.extract(exe, ["-unzipDir", "rel"], cwd=cwd)
        self.assertEqual(r.code, 7, r.messages)
        self.assertProbe(os.path.join(cwd, "rel"), [])

    def test_program_exit_code_is_passed_through(self):
        exe, target = self.pack_with_probe(())
        r = self.extract(exe, [])
        self.assertEqual(r.code, 7, r.messages)
        self.assertProbe(target, [])
        self.assertTree(target)
        self.assertLog(r, log_head(self.command_line(), SetupExe=probe_name()) + start_lines() +
                       directory_lines(target, target) + ["Unzip complete..."] +
                       launch_lines(target, probe_name(), exit_code=7) +
                       ["processing undo list...", "processing undo list..."] + log_tail(7))

    def test_shell_command_exit_code_is_passed_through(self):
        target = os.path.join(self.dir, "D")
        command = ("echo shell> shell.txt & exit 5" if S.WIN else "echo shell > shell.txt; exit 5")
        exe = pack(self.exe(), [self.tree], self.silent(
            ("UnzipDir", host(target)), ("SetupExe", "SHELL"), ("SetupExeArgs", command)))
        r = self.extract(exe, [])
        self.assertEqual(r.code, 5, r.messages)
        with open(os.path.join(target, "shell.txt"), "rb") as f:
            self.assertEqual(f.read().rstrip(b"\r\n "), b"shell")
        self.assertLog(r, log_head(self.command_line(), SetupExe="SHELL") + start_lines() +
                       directory_lines(target, target) + [
                           "Unzip complete...", "setup filename: [SHELL]", "setup args: [%s]" % command,
                           "working dir: [%s]" % shown(target), "running exe: [SHELL]",
                           "processing undo list...", "processing undo list..."] + log_tail(5))

    def test_missing_setup_program(self):
        target = os.path.join(self.dir, "D")
        exe = pack(self.exe(), [self.tree], self.silent(("UnzipDir", host(target)),
                                                        ("SetupExe", "nothere.exe")))
        r = self.extract(exe, [])
        self.assertEqual(r.code, 1)
        ours = ("Error: Failed to run nothere.exe, working dir = %s (check to see if this file is in "
                "the EXE)" % said(target))
        if S.WIN:
            # Wine's shell execute operation may also report the missing
            # file in a message box of its own, shown beside ours.
            self.assertEqual(r.messages.count(ours), 1, r.messages)
            self.assertLessEqual(set(r.messages) - {ours}, {"Error: File not found.", ""})
        else:
            self.assertEqual(r.messages, [ours])
        self.assertLog(r, log_head(self.command_line(), SetupExe="nothere.exe") + start_lines() +
                       directory_lines(target, target) + ["Unzip complete..."] +
                       launch_lines(target, "nothere.exe") +
                       ["processing undo list...", "failed to run: [nothere.exe]",
                        "processing undo list..."] + log_tail(1))

    def test_cleanup_after_waiting(self):
        """Files and directory entries are removed in reverse order, files
        before the directories that hold them."""
        source = os.path.join(self.dir, "src", "d")
        os.makedirs(source)
        with open(os.path.join(source, "f.txt"), "wb") as f:
            f.write(b"cleanup\n")
        exe, target = self.pack_with_probe(
            (("Cleanup", "1"), ("WaitForSetup", "1"), ("Verbose", "1"), ("SetupExeArgs", "0")),
            inputs=[source])
        r = self.extract(exe, [])
        self.assertEqual(r.code, 0, r.messages)
        # Only what the setup program wrote is left.
        self.assertEqual(sorted(os.listdir(target)), ["probe.txt"])
        self.assertProbe(target, ["0"])
        gone = "/".join(shown(target).split("\\"))
        self.assertLog(r, log_head(self.command_line(), Cleanup=1, Verbose=1) + start_lines() +
                       directory_lines(target, target) + [
                           "cleanup is requested...", "(dir) d", "(file) d\\f.txt",
                           "(file) " + probe_name(), "Unzip complete..."] +
                       launch_lines(target, probe_name(), "0", exit_code=0) + [
                           "processing undo list...", "(deleteFile) " + probe_name(),
                           "(deleteFile) d\\f.txt", "(deleteDir) d", "processing undo list...",
                           "(deleteDir) " + gone, "(failedToDelete) " + gone] + log_tail(0))

    def test_cleanup_needs_waiting(self):
        exe, target = self.pack_with_probe((("Cleanup", "1"), ("WaitForSetup", "0")))
        r = self.extract(exe, [])
        self.assertEqual(r.code, 0, r.messages)
        wait_for(os.path.join(target, "probe.txt"))
        self.assertTree(target)
        self.assertLog(r, log_head(self.command_line(), Cleanup=1, WaitForSetup=0) + start_lines() +
                       directory_lines(target, target) + [
                           "cleanup is requested...",
                           "WaitForSetup if false, therefore cannot cleanup files.",
                           "Unzip complete..."] + launch_lines(target, probe_name()) + [
                           "NOT waiting for setup EXE to complete...", "processing undo list..."] +
                       log_tail(0))

    def test_auto_exit(self):
        for value in ("1", "2"):
            with self.subTest(AutoExit=value):
                exe, target = self.pack_with_probe(
                    (("Cleanup", "1"), ("AutoExit", value)), name="autoexit" + value)
                shutil.rmtree(target, ignore_errors=True)
                r = self.extract(exe, [])
                wait_for(os.path.join(target, "probe.txt"))
                # No cleanup either way: the tree stays.
                self.assertTree(target)
                start = log_head(self.command_line(), AutoExit=value) + start_lines() + \
                    directory_lines(target, target) + [
                        "cleanup is requested...", "AutoExit if true, therefore cannot cleanup files.",
                        "Unzip complete..."]
                if value == "1":
                    # Ends right after the start: no waiting, no exit code line.
                    self.assertEqual(r.code, 0)
                    self.assertLog(r, start + launch_lines(target, probe_name()))
                else:
                    self.assertEqual(r.code, 7)
                    self.assertLog(r, start + launch_lines(target, probe_name(), exit_code=7) +
                                   ["processing undo list...", "processing undo list..."] + log_tail(7))

    def test_file_in_use_during_cleanup(self):
        if not S.WIN:
            self.skipTest("a file held open blocks deletion only on Windows")
        exe, target = self.pack_with_probe(
            (("Cleanup", "1"), ("Verbose", "1"), ("SetupExeArgs", "0 hold tree\\a.txt")))
        r = self.extract(exe, [])
        try:
            self.assertEqual(r.code, 0, r.messages)
            self.assertTrue(os.path.exists(os.path.join(target, "holding.txt")), "nothing held the file")
            lines = split_log(r.log)
            text = [l for l, _ in lines]
            start = text.index("processing undo list...")
            undo = text[start + 1:text.index("processing undo list...", start + 1)]
            self.assertIn("(deleteFile) tree\\a.txt", undo)
            self.assertEqual(undo[undo.index("(deleteFile) tree\\a.txt") + 1],
                             "(failedToDelete) tree\\a.txt")
            self.assertEqual(undo[-2:], ["(deleteDir) tree", "(failedToDelete) tree"])
            self.assertEqual(sorted(snapshot(os.path.join(target, "tree"))), ["a.txt"])
        finally:
            open(os.path.join(target, "release.txt"), "w").close()
            for _ in range(HANG_LIMIT * 20):
                if not os.path.exists(os.path.join(target, "holding.txt")):
                    break
                time.sleep(0.05)


class CommandLine(E2eCase):
    def test_debug_writes_and_starts_nothing(self):
        exe, target = self.pack_with_probe(())
        r = self.extract(exe, ["-debug", "-verbose"])
        self.assertEqual(r.code, 0, r.messages)
        self.assertFalse(os.path.exists(target))
        self.assertFalse(os.path.exists(os.path.join(S.WORK, "probe.txt")))
        entries = list(tree_entries(self.tree, "tree\\"))
        self.assertLog(r, log_head(self.command_line("-debug", "-verbose"), Debug=1, Verbose=1) +
                       start_lines() + [
                           "unzipDir = [%s]" % shown(target), "Final unzip dir: [%s]..." % shown(target),
                           "Setting CWD [%s]" % shown(target), "(dir) tree"] +
                       self.entry_lines(entries) + ["(file) " + probe_name(), "Unzip complete...",
                                                    "setup filename: [%s]" % probe_name(),
                                                    "processing undo list...",
                                                    "processing undo list..."] + log_tail(0))

    def test_options_override_the_payload(self):
        """-unzipDir, -ap, -cleanup and -verbose."""
        exe, configured = self.pack_with_probe(())
        target = os.path.join(self.dir, "D2")
        args = ["-unzipDir", host(target), "-ap", "0 alpha beta", "-cleanup", "-verbose"]
        r = self.extract(exe, args)
        self.assertEqual(r.code, 0, r.messages)
        self.assertFalse(os.path.exists(configured))
        self.assertEqual(sorted(os.listdir(target)), ["probe.txt"])
        self.assertProbe(target, ["0", "alpha", "beta"])
        entries = [("dir", "tree")] + list(tree_entries(self.tree, "tree\\")) + [("file", probe_name())]
        undo = []
        for kind, name in reversed(entries):
            undo.append("(deleteFile) " + name if kind == "file" else "(deleteDir) " + name.replace("\\", "/"))
        qp = quopri.encodestring(host(target).encode()).decode()
        gone = shown(target).replace("\\", "/")
        self.assertLog(r, log_head(self.command_line(*args),
                                   ["-unzipDir " + host(target), "quoted-printable: " + qp,
                                    '-ap "0 alpha beta"'],
                                   UnzipDir=host(target), DefaultDir=host(target), Cleanup=1, Verbose=1,
                                   SetupExeArgs="0 alpha beta") +
                       start_lines() + directory_lines(target, target) +
                       ["cleanup is requested..."] + self.entry_lines(entries) + ["Unzip complete..."] +
                       launch_lines(target, probe_name(), "0 alpha beta", exit_code=0) +
                       ["processing undo list..."] + undo +
                       ["processing undo list...", "(deleteDir) " + gone, "(failedToDelete) " + gone] +
                       log_tail(0))


class Passwords(E2eCase):
    PASSWORD = "Sesam-0ffne-dich"

    def test_key_sizes(self):
        for bits in (128, 192, 256):
            with self.subTest(bits=bits):
                target = os.path.join(self.dir, "D%d" % bits)
                exe = pack(self.exe("k%d" % bits), [self.tree], self.silent(("UnzipDir", host(target))),
                           password=self.PASSWORD, key_bits=bits)
                with open(exe, "rb") as f:
                    self.assertNotIn(b"numbers.txt", f.read())
                r = self.extract(exe, ["-pwd", self.PASSWORD])
                self.assertEqual(r.code, 0, r.messages)
                self.assertTree(target)
                self.assertNotIn(self.PASSWORD, r.log)
                self.assertLog(r, log_head(self.command_line("-pwd", "***"), ["-pwd ***"],
                                           Encryption=1, KeyLength=bits) +
                               ["Password verified...", "Current working directory: " + shown(S.WORK)] +
                               directory_lines(target, target) +
                               ["Unzip complete...", "processing undo list...",
                                "processing undo list..."] + log_tail(0))

    def test_wrong_password(self):
        target = os.path.join(self.dir, "D")
        exe = pack(self.exe(), [self.tree], self.silent(("UnzipDir", host(target))),
                   password=self.PASSWORD, key_bits=256)
        r = self.extract(exe, ["-pwd", "wrong-" + self.PASSWORD])
        self.assertEqual(r.code, 1)
        self.assertFalse(os.path.exists(target))
        self.assertEqual(r.messages[:1], ["Error: Incorrect password."])
        # Then the password is asked for again: natively from a terminal,
        # which is not there; under Wine the password dialog, cancelled.
        self.assertEqual(len(r.messages), 2, r.messages)
        if S.WIN:
            self.assertEqual(r.messages[1], "[dialog] Enter Password")
        else:
            self.assertIn("standard input is not a terminal", r.messages[1])
        self.assertNotIn(self.PASSWORD, r.log)
        self.assertLog(r, log_head(self.command_line("-pwd", "***"), ["-pwd ***"], Encryption=1) +
                       ["Password is incorrect.", "InitInstance failed."])


class AuthenticatedEncryption(E2eCase):
    """The default encryption: keys from PBKDF2-HMAC-SHA256 over a salt of
    the package's own, every piece with its tag. Each kind of damage or
    tampering (the payload's checksum made to match again, as a tamperer
    would) ends with its own message, exit code 1 and nothing written."""
    PASSWORD = "Sesam-0ffne-dich"

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        root = os.path.join(S.WORK, "authenticated")
        cls.target = os.path.join(root, "D")
        os.makedirs(root, exist_ok=True)
        # Two identical files: their pieces must still differ.
        cls.twin_tree = os.path.join(root, "tree")
        if not os.path.exists(cls.twin_tree):
            shutil.copytree(cls.tree, cls.twin_tree)
            shutil.copyfile(os.path.join(cls.tree, "sub", "random.bin"),
                            os.path.join(cls.twin_tree, "sub", "twin.bin"))
        settings = (("ShowMain", "0"), ("ShowProgress", "0"), ("UnzipDir", host(cls.target)))
        cls.programs = []
        for name in ("first", "second"):
            exe = os.path.join(root, name + (".exe" if S.WIN else ".run"))
            pack(exe, [cls.twin_tree], settings, password=cls.PASSWORD)
            with open(exe, "rb") as f:
                cls.programs.append(f.read())

    def sections(self, program):
        """Offsets in a program: the authEncryption value, and each chunk's
        (offset, length) in order."""
        c = parts_reader.Cursor(program, program.index(MARKER) + 14)
        found = {"chunks": []}
        while True:
            n = c.int(2)
            if n == 0:
                break
            name = c.take(n).decode()
            m = c.int(2)
            found[name] = c.pos
            c.take(m)
        self.assertEqual(c.int(1), 0, "the verifier has length 0")
        while c.int(4) == parts_reader.ENTRY_MARKER:
            kind = c.int(1)
            if kind == 0:
                return found
            c.take(c.int(2) + 12)
            while kind == 2:
                word = c.int(4)
                if word == 0:
                    break
                found["chunks"].append((c.pos, word & 0x7FFFFFFF))
                c.take(word & 0x7FFFFFFF)
        self.fail("no end record")

    def run_program(self, what, program, password):
        root = os.path.join(self.dir, what.replace(" ", "-").replace(",", ""))
        os.mkdir(root)
        exe = os.path.join(root, "x" + (".exe" if S.WIN else ".run"))
        with open(exe, "wb") as f:
            f.write(program)
        os.chmod(exe, 0o755)
        target = os.path.join(root, "D")
        return run(exe, ["-unzipDir", host(target), "-pwd", password], cwd=root), target

    def test_two_packs_differ_and_twins_encrypt_differently(self):
        first, second = self.programs
        self.assertNotEqual(first, second)
        a, b = self.sections(first), self.sections(second)
        self.assertNotEqual(first[a["authEncryption"] + 5:a["authEncryption"] + 21],
                            second[b["authEncryption"] + 5:b["authEncryption"] + 21], "salts")
        pieces = [first[o:o + n] for o, n in a["chunks"]]
        self.assertEqual(len(set(pieces)), len(pieces), "no two chunks alike")
        with open(os.path.join(self.twin_tree, "sub", "random.bin"), "rb") as f:
            self.assertNotIn(f.read()[:64], first)

    def test_right_password_extracts(self):
        r, target = self.run_program("right", self.programs[0], self.PASSWORD)
        self.assertEqual(r.code, 0, r.messages)
        self.assertEqual(snapshot(os.path.join(target, "tree")), snapshot(self.twin_tree))

    def test_each_failure_is_told_and_writes_nothing(self):
        program = self.programs[0]
        at = self.sections(program)
        settings = at["authEncryption"]
        first_chunk, first_length = at["chunks"][0]
        last_chunk, last_length = at["chunks"][-1]

        def changed(*edits, refresh=True):
            data = bytearray(program)
            for offset, value in edits:
                data[offset] = value
            return with_digest(bytes(data)) if refresh else bytes(data)

        def with_settings_crc(data):
            data = bytearray(data)
            value = bytes(data[settings:settings + 37])
            data[settings + 37:settings + 41] = zlib.crc32(value).to_bytes(4, "little")
            return with_digest(bytes(data))

        def iterations(count):
            data = bytearray(program)
            data[settings + 1:settings + 5] = count.to_bytes(4, "little")
            return with_settings_crc(data)

        flip = lambda offset: (offset, program[offset] ^ 0x01)
        incorrect = "Error: Incorrect password."
        altered_chunk = ("Error: The package was altered or is damaged: "
                         "a chunk of a file fails its authentication.")
        cases = [
            ("wrong password", program, "wrong-" + self.PASSWORD, incorrect),
            ("chunk ciphertext", changed(flip(last_chunk)), self.PASSWORD, altered_chunk),
            ("chunk tag", changed(flip(first_chunk + first_length - 1)), self.PASSWORD, altered_chunk),
            ("salt", changed(flip(settings + 8)), self.PASSWORD,
             "Error: The package is damaged: its encryption settings do not match their checksum."),
            ("salt, its checksum made to match", with_settings_crc(changed(flip(settings + 8))),
             self.PASSWORD, incorrect),
            ("iteration count, its checksum made to match", iterations(600001), self.PASSWORD, incorrect),
            ("iteration count too low", iterations(1000), self.PASSWORD,
             "Error: The package's key derivation asks for 1000 iterations; "
             "this program takes 600000 to 10000000."),
            ("iteration count too high", iterations(4000000000), self.PASSWORD,
             "Error: The package's key derivation asks for 4000000000 iterations; "
             "this program takes 600000 to 10000000."),
            ("unknown version", with_settings_crc(changed((settings, 9))), self.PASSWORD,
             "Error: The package uses an encryption this program does not know (version 9)."),
        ]
        for what, data, password, message in cases:
            with self.subTest(what):
                r, target = self.run_program(what, data, password)
                self.assertEqual(r.code, 1, r.messages)
                self.assertFalse(os.path.exists(target))
                self.assertEqual(r.messages[:1], [message])
                self.assertNotIn(self.PASSWORD, r.stdout + r.stderr)

    def test_reader_of_the_original_format_stops_at_the_verifier(self):
        """The independent reader, which knows only the MD5 key and AES-CBC,
        takes the compatible encryption, and refuses the authenticated one at
        the verifier whatever the password: nothing decrypted, nothing
        written."""
        exe = pack(self.exe("compatible"), [self.tree], password=self.PASSWORD, key_bits=256)
        with open(exe, "rb") as f:
            args, entries = parts_reader.read(f.read(), self.PASSWORD.encode())
        self.assertNotIn("authEncryption", args)
        files = {name.replace("\\", os.sep): content for kind, name, _, _, content in entries if kind == 2}
        expected = {os.path.join("tree", k): v for k, v in snapshot(self.tree).items() if v is not None}
        self.assertEqual(files, expected)
        for password in (self.PASSWORD, "", "pxqv"):
            with self.subTest(password=password):
                with self.assertRaises(parts_reader.WrongPassword):
                    parts_reader.read(self.programs[0], password.encode())


class Silent(E2eCase):
    """-silent: whatever the settings ask for, no window, no prompt and no
    message box; each run ends by itself, a failure with exit code 1 and its
    message in the run log (natively on standard error too)."""
    PASSWORD = "Sesam-0ffne-dich"
    # Every dialog the settings can ask for.
    DIALOGS = (("ShowMain", "1"), ("ShowProgress", "1"), ("ShowFin", "1"))

    def unreachable(self):
        """A folder that cannot be made, as the setting names it and as the
        run log shows it: natively below a file, under Wine on a drive that
        does not exist."""
        if S.WIN:
            return "Q:\\nodrive\\x", "Q:\\nodrive\\x"
        blocker = os.path.join(self.dir, "blocker")
        open(blocker, "wb").close()
        return os.path.join(blocker, "x"), shown(os.path.join(blocker, "x"))

    def damaged(self, exe):
        """A byte flipped in the middle of the payload."""
        with open(exe, "rb") as f:
            data = bytearray(f.read())
        start = data.index(MARKER)
        data[start + (len(data) - start) // 2] ^= 0x01
        with SPAWN_LOCK, open(exe, "wb") as f:
            f.write(data)
        return exe

    def test_silent_runs_end_by_themselves(self):
        target = os.path.join(self.dir, "D")
        unreachable, unreachable_shown = self.unreachable()
        extracted = (start_lines() + directory_lines(target, target) + ["Unzip complete..."] +
                     launch_lines(target, probe_name(), exit_code=7) +
                     ["processing undo list...", "processing undo list..."] + log_tail(7))

        def packed(name, unzip_dir=None, password=None, setup=False):
            settings = self.DIALOGS + ((("UnzipDir", unzip_dir),) if unzip_dir else ())
            inputs = [self.tree]
            if setup:
                settings += (("SetupExe", probe_name()),)
                inputs.append(self.probe)
            return lambda: pack(self.exe(name), inputs, settings, password=password)

        failed = ["InitInstance failed."]
        rows = [
            # name, program, arguments, option text, exit code, the log after
            # its head, the messages, whether the tree is extracted
            ("settings ask for every dialog", packed("dialogs", host(target), setup=True), ["-silent"], [], 7,
             extracted, [], True),
            ("any case", packed("case", host(target), setup=True), ["-SiLeNt"], [], 7, extracted, [], True),
            ("folder that cannot be made", packed("unreachable", unreachable), ["-silent"], [], 1,
             start_lines() + ["unzipDir = [%s]" % unreachable_shown,
                              "Check/create extract dir: [%s]" % unreachable_shown,
                              "failed to ensure dir exists: [%s]" % unreachable_shown,
                              "Error: Failed to ensure dir exists: " + unreachable_shown +
                              ("" if S.WIN else ": Not a directory")] + failed,
             ["Error: Failed to ensure dir exists: " + said(unreachable, "Not a directory")], False),
            ("no folder at all", packed("nofolder"), ["-silent"], [], 1, None,
             ["Error: No folder to extract to: give one with -unzipDir."], False),
            ("wrong password", packed("wrong", host(target), self.PASSWORD), ["-silent", "-pwd", "wrong"],
             ["-pwd ***"], 1, ["Error: Incorrect password.", "Password is incorrect."] + failed,
             ["Error: Incorrect password."], False),
            ("no password", packed("nopassword", host(target), self.PASSWORD), ["-silent"], [], 1,
             ["Error: The package is encrypted: give its password with -pwd or -pwdfile.",
              "Password is incorrect."] + failed,
             ["Error: The package is encrypted: give its password with -pwd or -pwdfile."], False),
            ("damaged payload", lambda: self.damaged(packed("damaged", host(target))()), ["-silent"], [], 1,
             [Re(r"The package is damaged: .+"), Re(r"Error: The package is damaged: .+")] + failed,
             None, False),
        ]
        for name, program, args, options, code, after_head, messages, tree in rows:
            with self.subTest(name):
                shutil.rmtree(target, ignore_errors=True)
                r = self.extract(program(), args)
                self.assertEqual(r.code, code, r.messages)
                if S.WIN:
                    # The closer records every message box and dialog.
                    self.assertEqual(r.messages, [])
                elif messages is None:
                    self.assertEqual(len(r.messages), 1, r.messages)
                    self.assertTrue(r.messages[0].startswith("Error: The package is damaged: "), r.messages)
                else:
                    self.assertEqual(r.messages, messages)
                # The run log shows the password masked.
                typed = ["***" if i > 0 and args[i - 1] == "-pwd" else a for i, a in enumerate(args)]
                head = log_head(self.command_line(*typed), options)
                if after_head is None:
                    # Stopped before any extraction began.
                    expected = head[:-1] + messages + failed
                else:
                    expected = head + after_head
                self.assertLog(r, expected)
                if tree:
                    self.assertTree(target)
                    self.assertProbe(target, [])
                else:
                    self.assertFalse(os.path.exists(target))

    def test_program_without_payload(self):
        """A program that cannot read its payload says why in the run log
        instead of a message box."""
        exe = self.exe()
        shutil.copy(S.AUTOUNPACK, exe)
        r = self.extract(exe, ["-silent"])
        self.assertEqual(r.code, 1, r.messages)
        self.assertEqual(r.messages, [] if S.WIN else ["Error: Failed to find marker."])
        self.assertLog(r, ["command line: " + self.command_line("-silent"),
                           "Created by version prior to 14.3.0", BUILD_DATE, Settings(),
                           "Log opened from internal point 2", "Error: Failed to find marker.",
                           "InitInstance failed."])

    def test_password_file(self):
        """-pwdfile carries what -pwd cannot: quotes, apostrophes and blanks
        at the ends; autopack warns of such a password."""
        password = 'say "hi", it\'s me '
        target = os.path.join(self.dir, "D")
        exe = self.exe()
        args = ["-o", host(exe), "--stub", host(S.AUTOUNPACK), "--set", "ShowMain=0",
                "--set", "UnzipDir=" + host(target), "--password", password, host(self.tree)]
        r = run(S.AUTOPACK, args)
        self.assertEqual(r.code, 0, r.stderr)
        self.assertIn("-pwdfile", r.stderr)
        self.assertNotIn(password.strip(), r.stderr)
        pwdfile = os.path.join(self.dir, "pw.txt")
        with open(pwdfile, "wb") as f:
            f.write(password.encode() + b"\r\nnot the password\r\n")
        r = self.extract(exe, ["-silent", "-pwdfile", host(pwdfile)])
        self.assertEqual(r.code, 0, r.messages)
        self.assertEqual(r.messages, [])
        self.assertTree(target)
        self.assertNotIn("say", r.log)
        self.assertNotIn("not the password", r.log)
        self.assertLog(r, log_head(self.command_line("-silent", "-pwdfile", "***"), ["-pwdfile ***"],
                                   Encryption=1) +
                       ["Password verified...", "Current working directory: " + shown(S.WORK)] +
                       directory_lines(target, target) +
                       ["Unzip complete...", "processing undo list...", "processing undo list..."] +
                       log_tail(0))

    def test_autopack_warns_of_passwords_that_pwd_cannot_pass(self):
        rows = [
            ("plain", "Tr0ub4dor", False),
            ("inner blank", "two words", False),
            ("double quote", 'a"b', True),
            ("apostrophe", "it's", True),
            ("leading blank", " lead", True),
            ("trailing blank", "trail ", True),
        ]
        for name, password, warned in rows:
            for given in ("--password", "--password-file"):
                with self.subTest(name, given=given):
                    value = password
                    if given == "--password-file":
                        value = os.path.join(self.dir, "pw-%s.txt" % name.replace(" ", "-"))
                        with open(value, "wb") as f:
                            f.write(password.encode() + b"\n")
                        value = host(value)
                    exe = self.exe("w-%s-%s" % (name.replace(" ", "-"), given.strip("-")))
                    r = run(S.AUTOPACK, ["-o", host(exe), "--stub", host(S.AUTOUNPACK), given, value,
                                         host(self.tree)])
                    self.assertEqual(r.code, 0, r.stderr)
                    if warned:
                        self.assertEqual(r.stderr.splitlines(), [
                            "autopack: warning: the password holds a quote, an apostrophe or white "
                            "space at an end, which the program's -pwd option cannot pass; give it to "
                            "the program with -pwdfile FILE"])
                    else:
                        self.assertEqual(r.stderr, "")


class Begins(str):
    """An output that begins with this text."""


class ConsoleOptions(E2eCase):
    """The Linux program's own options, beside the Windows ones."""

    def setUp(self):
        super().setUp()
        if S.WIN:
            self.skipTest("the console program's options")

    def listing(self, exe):
        """What --list prints: type, size, time, attributes and name of
        each entry, as autopack -l shows them."""
        r = run(S.AUTOPACK, ["-l", exe])
        self.assertEqual(r.code, 0, r.stderr)
        return r.stdout

    def test_console_options(self):
        exe, configured = self.pack_with_probe(())
        damaged = self.exe("damaged")
        with open(exe, "rb") as f:
            data = bytearray(f.read())
        start = data.index(MARKER)
        data[start + (len(data) - start) // 2] ^= 0x01
        with open(damaged, "wb") as f:
            f.write(data)
        os.chmod(damaged, 0o755)
        other = os.path.join(self.dir, "other dir")
        usage = Begins("usage: " + exe + " [OPTION]...\n")
        expected_list = self.listing(exe)
        self.assertEqual(len(expected_list.splitlines()), len(list(tree_entries(self.tree))) + 2)
        rows = [
            # name, program, arguments, exit code, standard output (a text it
            # begins with), a line standard error holds, where the tree is
            # extracted and whether the setup program ran there
            ("help", exe, ["--help"], 0, usage, None, None, False),
            ("help beside others", exe, ["--target", other, "--help"], 0, usage, None, None, False),
            ("unknown option", exe, ["--bogus"], 2, "", "Error: unknown option '--bogus'", None, False),
            ("unknown after a known one", exe, ["--noexec", "--tar"], 2, "",
             "Error: unknown option '--tar'", None, False),
            ("target without its folder", exe, ["--target"], 2, "",
             "Error: missing argument for '--target'", None, False),
            ("target", exe, ["--target", other], 7, "", None, other, True),
            ("target any case", exe, ["--TARGET", other], 7, "", None, other, True),
            ("noexec", exe, ["--noexec"], 0, "", None, configured, False),
            ("noexec keeps what cleanup would remove", exe, ["--noexec", "-cleanup"], 0, "", None,
             configured, False),
            ("quiet", exe, ["--quiet", "--target", other], 7, "", None, other, True),
            ("list", exe, ["--list"], 0, expected_list, None, None, False),
            ("check", exe, ["--check"], 0, "OK\n", None, None, False),
            ("check a damaged package", damaged, ["--check"], 1, "", "Error: The package is damaged: ",
             None, False),
        ]
        for name, program, args, code, stdout, stderr, extracted, ran in rows:
            with self.subTest(name):
                for path in (configured, other):
                    shutil.rmtree(path, ignore_errors=True)
                # No -log: an option left without its argument must stay so.
                r = run(program, args)
                for sign in SANITIZER_SIGNS:
                    self.assertNotIn(sign, r.stderr)
                self.assertEqual(r.code, code, r.stderr)
                if isinstance(stdout, Begins):
                    self.assertTrue(r.stdout.startswith(stdout), r.stdout)
                else:
                    self.assertEqual(r.stdout, stdout)
                if stderr is None:
                    self.assertEqual(r.stderr, "")
                else:
                    self.assertTrue(any(l.startswith(stderr) for l in r.stderr.splitlines()), r.stderr)
                if code == 2:
                    self.assertIn(usage, r.stderr)
                for path in (configured, other):
                    self.assertEqual(os.path.exists(path), path == extracted, path)
                if extracted:
                    self.assertTree(extracted)
                    self.assertEqual(os.path.exists(os.path.join(extracted, "probe.txt")), ran)

    def test_unzip_dir_answers_the_folder_question(self):
        """A package that asks for its folder (ShowMain 1, or no UnzipDir)
        takes the one -unzipDir names, without a terminal too."""
        never = os.path.join(self.dir, "never")
        rows = [
            ("ShowMain", (("ShowMain", "1"), ("UnzipDir", host(never))), "-unzipDir"),
            ("no UnzipDir", (("ShowMain", "0"),), "-unzipDir"),
            ("default settings", (), "--target"),
        ]
        for name, settings, option in rows:
            with self.subTest(name):
                target = os.path.join(self.dir, "given-" + name.replace(" ", "-"))
                exe = pack(self.exe(name.replace(" ", "-")), [self.tree], settings)
                r = self.extract(exe, [option, target])
                self.assertEqual(r.code, 0, r.stderr)
                self.assertTree(target)
                self.assertFalse(os.path.exists(never))
                self.assertNotIn("Unzip to dir:", r.stderr)


class LinksAndModes(E2eCase):
    """Linux packages keep POSIX modes and store links as links, and the
    Linux program restores the modes under the umask and makes the links.
    (Under Wine a link on this machine's disk looks like what it leads to;
    the Windows program's skipping of link entries is a unit test.)"""
    FILES = {"run.sh": (b"#!/bin/sh\necho hi\n", 0o755), "data.txt": (b"data\n", 0o644),
             "private/key": (b"secret\n", 0o600), "lib/libfoo.so.1.2": (b"library\n" * 99, 0o755)}
    DIRECTORIES = {"private": 0o700, "lib": 0o755, "sub": 0o750}
    LINKS = {"lib/libfoo.so.1": "libfoo.so.1.2", "lib/libfoo.so": "libfoo.so.1",
             "sub/libdir": "../lib", "dangling": "nowhere"}

    def setUp(self):
        super().setUp()
        if S.WIN:
            self.skipTest("links on this machine's disk")

    def linked_tree(self, extra_links=()):
        root = os.path.join(self.dir, "linked")
        for name, (data, mode) in self.FILES.items():
            path = os.path.join(root, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(data)
            os.chmod(path, mode)
        for name, mode in self.DIRECTORIES.items():
            os.makedirs(os.path.join(root, name), exist_ok=True)
            os.chmod(os.path.join(root, name), mode)
        for name, target in list(self.LINKS.items()) + list(extra_links):
            os.symlink(target, os.path.join(root, name))
        return root

    def unpack(self, exe, target, umask=0o022):
        saved = os.umask(umask)
        try:
            return self.extract(exe, ["--quiet", "--noexec", "--target", target])
        finally:
            os.umask(saved)

    def mode(self, path):
        return os.lstat(path).st_mode & 0o7777

    def test_modes_and_links_round_trip(self):
        exe = pack(self.exe(), [self.linked_tree()], self.silent())
        for umask in (0o022, 0o077):
            with self.subTest(umask=oct(umask)):
                out = os.path.join(self.dir, "out-%o" % umask)
                r = self.unpack(exe, out, umask)
                self.assertEqual(r.code, 0, r.stderr)
                root = os.path.join(out, "linked")
                for name, (data, mode) in self.FILES.items():
                    with open(os.path.join(root, name), "rb") as f:
                        self.assertEqual(f.read(), data)
                    self.assertEqual(self.mode(os.path.join(root, name)), mode & ~umask, name)
                for name, mode in self.DIRECTORIES.items():
                    self.assertEqual(self.mode(os.path.join(root, name)), mode & ~umask, name)
                for name, target in self.LINKS.items():
                    self.assertEqual(os.readlink(os.path.join(root, name)), target, name)
                with open(os.path.join(root, "sub", "libdir", "libfoo.so"), "rb") as f:
                    self.assertEqual(f.read(), self.FILES["lib/libfoo.so.1.2"][0])

    def test_links_leading_outside(self):
        """Refused by autopack unless kept as they are on request; a package
        that says nothing of them makes the extractor refuse them."""
        tree = self.linked_tree([("passwd", "/etc/passwd")])
        r = run(S.AUTOPACK, ["-o", self.exe(), "--stub", S.AUTOUNPACK, tree])
        self.assertEqual(r.code, 1)
        self.assertIn("--keep-links-as-is", r.stderr)
        self.assertFalse(os.path.exists(self.exe()))

        exe = pack(self.exe(), [tree], self.silent(), extra=["--keep-links-as-is"])
        out = os.path.join(self.dir, "as-is")
        r = self.unpack(exe, out)
        self.assertEqual(r.code, 0, r.stderr)
        self.assertEqual(os.readlink(os.path.join(out, "linked", "passwd")), "/etc/passwd")

        # The same package without the packer's consent: nothing of the
        # link is made, the run fails, and --check says so.
        with open(exe, "rb") as f:
            data = f.read()
        at = data.index(b"linksAsIs", data.index(MARKER))
        refused = self.exe("refused")
        with open(refused, "wb") as f:
            f.write(with_digest(data[:at] + b"linksAsIZ" + data[at + 9:]))
        os.chmod(refused, 0o755)
        r = run(refused, ["--check"])
        self.assertEqual(r.code, 1)
        self.assertIn("leads outside the extraction directory", r.stderr)
        out = os.path.join(self.dir, "refused")
        r = self.unpack(refused, out)
        self.assertEqual(r.code, 1)
        self.assertIn("leads outside the extraction directory", r.stderr + (r.log or ""))
        self.assertFalse(os.path.lexists(os.path.join(out, "linked", "passwd")))

    def test_follow_links_stores_copies(self):
        exe = pack(self.exe(), [self.linked_tree()], self.silent(), extra=["--follow-links"])
        r = run(S.AUTOPACK, ["-l", host(exe)])
        self.assertEqual(r.code, 0, r.stderr)
        self.assertNotIn("\nl ", "\n" + r.stdout)
        out = os.path.join(self.dir, "out")
        r = self.unpack(exe, out)
        self.assertEqual(r.code, 0, r.stderr)
        copy = os.path.join(out, "linked", "lib", "libfoo.so")
        self.assertFalse(os.path.islink(copy))
        with open(copy, "rb") as f:
            self.assertEqual(f.read(), self.FILES["lib/libfoo.so.1.2"][0])
        self.assertFalse(os.path.lexists(os.path.join(out, "linked", "dangling")))

    def test_same_tree_packs_to_the_same_bytes(self):
        tree = self.linked_tree()
        packed = []
        for name in ("one", "two"):
            with open(pack(self.exe(name), [tree], self.silent()), "rb") as f:
                packed.append(f.read())
        self.assertTrue(packed[0] == packed[1], "two packs of one tree differ")


class BrokenPrograms(E2eCase):
    """A program that cannot read its own payload shows why and ends with
    exit code 1, with or without a terminal: it never goes on to a dialog
    or an extraction."""

    def setUp(self):
        super().setUp()
        self.target = os.path.join(self.dir, "D")

    def packed(self, exe):
        pack(exe, [self.tree], self.silent(("UnzipDir", host(self.target))))

    def bare_stub(self, exe):
        shutil.copy(S.AUTOUNPACK, exe)

    def cut_in_settings(self, exe):
        self.packed(exe)
        with open(exe, "rb") as f:
            data = f.read()
        with SPAWN_LOCK, open(exe, "wb") as f:
            f.write(data[:data.index(b"<SfxConfig>", data.index(MARKER)) + 5])

    def unreadable(self, exe):
        """Natively executable but not readable; as root, run as nobody, for
        whom the permission counts. Under Wine the loader cannot start a
        program file it cannot read, so there is no such run."""
        if S.WIN:
            self.skipTest("Wine cannot start a program file it cannot read")
        self.packed(exe)
        os.chmod(exe, 0o111)
        if os.geteuid() != 0:
            return []
        for directory in (S.WORK, self.dir):
            os.chmod(directory, 0o711)
        return ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]

    @staticmethod
    def run_broken(command, cwd, terminal):
        """Natively with a terminal too: one whose typing has ended, so that
        a prompt would read the end of the input and close."""
        if not terminal:
            return run(command[0], command[1:], cwd=cwd)
        master, slave = os.openpty()
        started = start(command[0], command[1:], cwd=cwd, stdin=slave)
        os.close(slave)
        os.close(master)
        return finish(started)

    def test_payload_that_cannot_be_read(self):
        rows = [
            ("bare stub", self.bare_stub, "Error: Failed to find marker."),
            ("cut inside the settings", self.cut_in_settings, "Error: Failed to read internal args."),
            ("unreadable program file", self.unreadable, None),
        ]
        for name, make, message in rows:
            for terminal in (False,) if S.WIN else (False, True):
                with self.subTest(name, terminal=terminal):
                    # The run log and the error file go here, where any
                    # user may write.
                    cwd = tempfile.mkdtemp(prefix="run-", dir=self.dir)
                    os.chmod(cwd, 0o777)
                    exe = os.path.join(cwd, "x" + (".exe" if S.WIN else ".run"))
                    runner = make(exe) or []
                    log = os.path.join(cwd, "run.log")
                    r = self.run_broken(runner + [exe, "-log", host(log)], cwd, terminal)
                    for sign in SANITIZER_SIGNS:
                        self.assertNotIn(sign, r.stderr)
                    self.assertEqual(r.code, 1, r.messages)
                    if message:
                        self.assertEqual(r.messages, [message])
                    else:
                        opened = "Failed to open EXE: " + shown(exe)
                        if S.WIN:
                            self.assertEqual(r.messages[0], "Error: " + opened, r.messages)
                        else:
                            # One line, ending with the system's reason.
                            self.assertEqual(len(r.messages), 1, r.messages)
                            self.assertRegex(r.messages[0], "^Error: Failed to open EXE: " +
                                             re.escape(said(exe)) + ": [A-Z][a-z ]+$")
                        with open(os.path.join(cwd, "sfxErrorLog.txt"), encoding="utf-8") as f:
                            self.assertEqual(f.readline().rstrip("\n"), opened)
                    self.assertFalse(os.path.exists(self.target))
                    with open(log, "rb") as f:
                        r.log = f.read().decode("utf-8", "replace")
                    self.assertLog(r, ["command line: -log " + host(log),
                                       "Created by version prior to 14.3.0", BUILD_DATE, Settings(),
                                       "Log opened from internal point 2", "InitInstance failed."])


class OutsideText(E2eCase):
    """Entry names and settings texts come from the payload: on a terminal
    their control characters show escaped, so that they cannot repaint what
    the program wrote (natively; a message box shows no escapes)."""

    # Erases the line and paints a success over the error that names it.
    REPAINT = "\x1b[2K\rAll files extracted successfully"
    # The same length, which the packed name has before it is changed.
    PLACEHOLDER = "PPPP[2KPAll files extracted successfully"

    def failing_entry(self, target):
        """An entry whose name leads out of the extraction directory (so it
        is refused), followed by the repainting sequence."""
        source = os.path.join(self.dir, "src")
        os.mkdir(source)
        with open(os.path.join(source, self.PLACEHOLDER), "wb") as f:
            f.write(b"x")
        exe = pack(self.exe("entry"), [os.path.join(source, self.PLACEHOLDER)],
                   self.silent(("UnzipDir", host(target))))
        with open(exe, "rb") as f:
            data = f.read()
        name = "..\\" + self.REPAINT
        self.assertEqual(len(name), len(self.PLACEHOLDER))
        self.assertEqual(data.count(self.PLACEHOLDER.encode()), 1)
        with SPAWN_LOCK, open(exe, "wb") as f:
            f.write(with_digest(data.replace(self.PLACEHOLDER.encode(), name.encode())))
        return exe

    def test_control_characters_shown_escaped(self):
        target = os.path.join(self.dir, "D")
        # U+009B begins a control sequence as ESC [ does.
        csi = "\u009b"
        rows = [
            # name, the console's own, program, exit code, the outside
            # text's raw controls, its escaped form
            ("message naming a failing entry", False, lambda: self.failing_entry(target), 1,
             ["\x1b", "\r"], "../\\x1b[2K\\rAll files extracted successfully"),
            ("main dialog prompt", True, lambda: pack(self.exe("prompt"), [self.tree], [
                ("ShowMain", "1"), ("UnzipDir", host(target) + csi + "2J")]), 0, [csi],
             host(target) + "\\u009b2J"),
            ("progress line", True, lambda: pack(self.exe("progress"), [self.tree], [
                ("ShowMain", "0"), ("ShowProgress", "1"), ("UnzipDir", host(target)),
                ("ProgressCaption", "Unzip" + csi + "1A")]), 0, [csi], "\rUnzip\\u009b1A 100%"),
        ]
        for name, console_only, program, code, raw, escaped in rows:
            if S.WIN and console_only:
                continue
            with self.subTest(name):
                shutil.rmtree(target, ignore_errors=True)
                r = self.extract(program(), [])
                self.assertEqual(r.code, code, r.messages)
                if S.WIN:
                    self.assertTrue(any("All files extracted successfully" in m for m in r.messages),
                                    r.messages)
                    continue
                for control in raw:
                    self.assertNotIn(control, r.stderr)
                self.assertIn(escaped, r.stderr)


class FileTimes(E2eCase):
    def test_summer_and_winter_times_round_trip(self):
        source = os.path.join(self.dir, "src", "tree")
        os.makedirs(source)
        times = {"summer.txt": 1625401296, "winter.txt": 1610713845}  # July and January 2021
        for name, t in times.items():
            path = os.path.join(source, name)
            with open(path, "w") as f:
                f.write(name)
            os.utime(path, (t, t))
        env = {"TZ": "PST8PDT"}
        target = os.path.join(self.dir, "D")
        exe = pack(self.exe(), [source], self.silent(("UnzipDir", host(target))), env=env)
        r = self.extract(exe, [], env=env)
        self.assertEqual(r.code, 0, r.messages)
        for name, t in times.items():
            self.assertEqual(int(os.stat(os.path.join(target, "tree", name)).st_mtime), t, name)


class Damage(E2eCase):
    """Truncated and bit-flipped payloads: the extractor fails or extracts
    the original content, and never writes outside its directory."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        base = os.path.join(S.WORK, "damage")
        source = os.path.join(base, "d")
        os.makedirs(source)
        cls.contents = {b"compressible content " * 6, bytes(range(7, 40, 3))}
        for name, data in zip(("f", "g"), sorted(cls.contents)):
            with open(os.path.join(source, name), "wb") as f:
                f.write(data)
        config = os.path.join(base, "settings.xml")
        with open(config, "w") as f:
            f.write("<SfxConfig><ShowMain>0</ShowMain><ShowProgress>0</ShowProgress></SfxConfig>")
        packed = pack(os.path.join(base, "packed" + (".exe" if S.WIN else ".run")), [source], config=config)
        with open(packed, "rb") as f:
            cls.packed = f.read()
        cls.start = cls.packed.index(MARKER)
        cls.base = base

    def sandbox(self, name):
        root = os.path.join(self.dir, name)
        os.mkdir(root)
        exe = os.path.join(root, "x" + (".exe" if S.WIN else ".run"))
        with open(exe, "wb") as f:
            f.write(self.packed)
        os.chmod(exe, 0o755)
        return root, exe

    def check_run(self, root, exe, what):
        """One run in root; returns a problem text or None."""
        target = os.path.join(root, "D")
        log = os.path.join(root, "run.log")
        r = run(exe, ["-unzipDir", host(target), "-log", host(log)], cwd=root)
        problem = None
        if r.code not in (0, 1):
            problem = "exit code %d" % r.code
        elif any(sign in r.stderr for sign in SANITIZER_SIGNS):
            problem = "sanitizer report:\n" + r.stderr
        else:
            stray = set(os.listdir(root)) - {os.path.basename(exe), "run.log", "D"}
            if stray:
                problem = "created outside the target: %s" % sorted(stray)
            else:
                for rel, data in snapshot(target).items() if os.path.isdir(target) else ():
                    if data is not None and data not in self.contents:
                        problem = "exit %d with changed content in %s: %r" % (r.code, rel, data)
        shutil.rmtree(target, ignore_errors=True)
        if os.path.exists(log):
            os.remove(log)
        return problem and "%s: %s" % (what, problem)

    def offsets(self):
        """Payload offsets to damage. Natively every byte, except that the
        settings document's text, more than half of this payload, is
        sampled: damage there only ever meets the XML parser or a changed
        value, and each run scans the whole program file for the marker."""
        payload = self.packed[self.start:]
        size = len(payload)
        xml_start = payload.index(b"<?xml")
        xml_end = payload.index(b"</SfxConfig>") + len(b"</SfxConfig>\r\n")
        if not S.WIN:
            return ([p for p in range(size) if not xml_start < p < xml_end - 1] +
                    list(range(xml_start + 1, xml_end - 1, 8)))
        # Under Wine a sample: the marker, header and argument fields, and
        # spread over the entries.
        picks = {0, 4, 7, 8, 13, 14, 15, 16, xml_start - 2, xml_start + 5, xml_end, xml_end + 14,
                 size - 1, size - 5, size - 6}
        picks.update(range(xml_end + 20, size - 6, max(1, (size - xml_end - 26) // 8)))
        return sorted(p for p in picks if p < size)

    def truncations(self):
        root, exe = self.sandbox("cut")
        problems = []
        # Cut ever shorter in place: the program file is only read.
        for offset in sorted(self.offsets(), reverse=True):
            with SPAWN_LOCK:
                os.truncate(exe, self.start + offset)
            problems.append(self.check_run(root, exe, "cut at payload byte %d" % offset))
        return problems

    def flips(self):
        root, exe = self.sandbox("flip")
        problems = []
        for offset in self.offsets():
            position = self.start + offset
            bit = 1 << (offset % 8)
            self.patch(exe, position, self.packed[position] ^ bit)
            problems.append(self.check_run(root, exe, "bit %d of payload byte %d" % (bit, offset)))
            self.patch(exe, position, self.packed[position])
        return problems

    @staticmethod
    def patch(exe, position, value):
        with SPAWN_LOCK, open(exe, "r+b") as f:
            f.seek(position)
            f.write(bytes([value]))

    def payload_sections(self, payload):
        """Offsets in the payload: the settings' text, the digest's value,
        the content checksums' value, the first entry name, the last file's
        data, and the end record."""
        pos, sections = 14, {}
        while True:
            n = int.from_bytes(payload[pos:pos + 2], "little")
            if n == 0:
                pos += 2
                break
            name = payload[pos + 2:pos + 2 + n]
            m = int.from_bytes(payload[pos + 2 + n:pos + 4 + n], "little")
            sections[name.decode()] = pos + 4 + n
            pos += 4 + n + m
        sections["entry name"] = pos + 7
        sections["end record"] = len(payload) - 1
        sections["file data"] = len(payload) - 12
        return sections

    def test_damage_is_found_before_anything_is_written(self):
        """The whole payload is checked first: a cut or a changed byte in
        any section, or two pieces of content swapped, writes nothing and
        ends with exit code 1 and one message; bytes after the end record
        (where a signature's certificates lie) are no damage."""
        payload = self.packed[self.start:]
        sections = self.payload_sections(payload)
        digest_at = sections["payloadCrc32"]
        length = int.from_bytes(payload[digest_at:digest_at + 8], "little")
        self.assertEqual(length, len(payload))
        # The digest against zlib's CRC-32 of the payload, its own bytes zero.
        zeroed = payload[:digest_at] + bytes(12) + payload[digest_at + 12:]
        self.assertEqual(int.from_bytes(payload[digest_at + 8:digest_at + 12], "little"),
                         zlib.crc32(zeroed))
        stub = self.packed[:self.start]

        def flipped(offset):
            data = bytearray(payload)
            data[offset] ^= 0x10
            return stub + bytes(data)

        # Two bytes of the two files' data swapped, each file keeping its length.
        swapped = bytearray(payload)
        first, last = sections["entry name"] + 40, sections["file data"]
        swapped[first], swapped[last] = swapped[last], swapped[first]
        cases = [("cut in the entries", self.packed[:self.start + sections["entry name"] + 20]),
                 ("cut before the end record", self.packed[:-5]),
                 ("cut in the end record", self.packed[:-1]),
                 ("two bytes swapped", stub + bytes(swapped))]
        cases += [("byte changed: " + name, flipped(offset)) for name, offset in sections.items()]
        for what, program in cases:
            with self.subTest(what):
                root = os.path.join(self.dir, what.replace(" ", "-").replace(":", ""))
                os.mkdir(root)
                exe = os.path.join(root, "x" + (".exe" if S.WIN else ".run"))
                with open(exe, "wb") as f:
                    f.write(program)
                os.chmod(exe, 0o755)
                target = os.path.join(root, "D")
                r = run(exe, ["-unzipDir", host(target)], cwd=root)
                self.assertEqual(r.code, 1, r.messages)
                self.assertFalse(os.path.exists(target))
                self.assertEqual(len(r.messages), 1, r.messages)
                self.assertTrue(r.messages[0].startswith("Error: The package is damaged: "), r.messages)
        # A signature's table after the end record.
        root, exe = self.sandbox("appended")
        with open(exe, "ab") as f:
            f.write(b"\0" * 8 + b"certificate table" * 20)
        r = run(exe, ["-unzipDir", host(os.path.join(root, "D"))], cwd=root)
        self.assertEqual(r.code, 0, r.messages)
        self.assertEqual(set(snapshot(os.path.join(root, "D", "d")).values()), self.contents)

    def test_checksums_of_many_files(self):
        """20,000 files: their content checksums take two arguments. One
        byte changed in the last file's stored data, with the whole-payload
        digest made to match again, is still caught, by autopack -t and by
        the extraction, naming the file."""
        if S.WIN:
            self.skipTest("20,000 files: native only")
        source = os.path.join(self.dir, "many")
        os.mkdir(source)
        for i in range(19999):
            with open(os.path.join(source, "f%05d" % i), "w") as f:
                f.write("file %d\n" % i)
        last = os.urandom(64)  # incompressible: stored as it is
        with open(os.path.join(source, "f19999"), "wb") as f:
            f.write(last)
        target = os.path.join(self.dir, "D")
        exe = pack(self.exe("many"), [source], self.silent(("UnzipDir", host(target))))
        with open(exe, "rb") as f:
            data = bytearray(f.read())
        start = data.index(MARKER)
        sections = self.payload_sections(bytes(data[start:]))
        self.assertIn("contentCrc32.1", sections)
        at = data.index(last, start)
        data[at + 10] ^= 0x01
        with open(exe, "wb") as f:
            f.write(with_digest(bytes(data)))
        r = run(S.AUTOPACK, ["-t", host(exe)])
        self.assertEqual(r.code, 1, r.stderr)
        self.assertIn("CRC-32 does not match", r.stderr)
        self.assertIn("f19999", r.stderr)
        r = self.extract(exe, [])
        self.assertEqual(r.code, 1, r.messages)
        self.assertIn("f19999", "\n".join(r.messages))
        self.assertFalse(os.path.exists(os.path.join(target, "many", "f19999")))

    def test_truncated_and_flipped_payloads(self):
        # The original first: it extracts, so the damaged runs test something.
        root, exe = self.sandbox("whole")
        r = run(exe, ["-unzipDir", host(os.path.join(root, "D"))], cwd=root)
        self.assertEqual(r.code, 0, r.messages)
        self.assertEqual(set(snapshot(os.path.join(root, "D", "d")).values()), self.contents)
        with concurrent.futures.ThreadPoolExecutor(2) as pool:
            jobs = [pool.submit(self.truncations), pool.submit(self.flips)]
            problems = [p for job in jobs for p in job.result() if p]
        self.assertEqual(problems, [])


class Roads(E2eCase):
    """The decoding pool against the single-threaded road where failures
    meet them mid-way: the same tree, run log (but for the command line,
    which names the road), messages and exit code."""

    def both_roads(self, exe, target):
        """What each road leaves: exit code, run log lines, messages and the
        target's tree; the target is emptied before each run."""
        results = []
        for threads in ("1", "4"):
            shutil.rmtree(target, ignore_errors=True)
            if os.path.exists(self.log):
                os.remove(self.log)
            r = run(exe, ["-threads", threads, "-log", host(self.log)], log=self.log)
            for sign in SANITIZER_SIGNS:
                self.assertNotIn(sign, r.stderr)
            lines = [l for l in split_log(r.log or "") if not l[0].startswith("command line:")]
            results.append((r.code, lines, r.messages, snapshot(target) if os.path.exists(target) else None))
        self.assertEqual(results[0], results[1])
        return results[0]

    def test_damage_in_the_middle_of_a_large_file(self):
        source = os.path.join(self.dir, "src")
        os.mkdir(source)
        words = [b"%d-%x " % (i, i * 7919) for i in range(4096)]
        large = b"".join(words[(i * 31) % 4096] for i in range(1200000))  # about 8 MB, many chunks
        files = {"a.txt": b"before\n" * 100, "m.bin": large, "z.txt": b"after\n" * 100}
        for name, data in files.items():
            with open(os.path.join(source, name), "wb") as f:
                f.write(data)
        target = os.path.join(self.dir, "D")
        exe = pack(self.exe(), [source], self.silent(("UnzipDir", host(target))))
        with open(exe, "rb") as f:
            data = bytearray(f.read())
        # The large file's chunks fill the payload but for its ends.
        start = data.index(MARKER)
        data[start + (len(data) - start) // 2] ^= 0x55
        with open(exe, "wb") as f:
            f.write(with_digest(bytes(data)))
        code, lines, messages, tree = self.both_roads(exe, target)
        self.assertEqual(code, 1)
        self.assertIn("m.bin", "\n".join(messages))
        self.assertEqual(tree, {"src": None, os.path.join("src", "a.txt"): files["a.txt"]})

    def test_cancelled_password(self):
        """No password to give (a silent run never asks): nothing starts,
        on either road."""
        target = os.path.join(self.dir, "D")
        exe = pack(self.exe(), [self.tree], self.silent(("UnzipDir", host(target))), password="pw-1234")
        code, lines, messages, tree = self.both_roads(exe, target)
        self.assertEqual(code, 1)
        self.assertIsNone(tree)

    def test_failing_disk(self):
        if S.WIN:
            self.skipTest("a small tmpfs: native only")
        disk = os.path.join(self.dir, "disk")
        os.mkdir(disk)
        mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=1m", "tmpfs", disk],
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if mounted.returncode != 0:
            self.skipTest("mounting a tmpfs is not permitted here")
        try:
            source = os.path.join(self.dir, "src")
            os.mkdir(source)
            for i in range(4):
                with open(os.path.join(source, "f%d.bin" % i), "wb") as f:
                    f.write(os.urandom(400000))  # stored: 1.6 MB for 1 MB of room
            target = os.path.join(disk, "D")
            exe = pack(self.exe(), [source], self.silent(("UnzipDir", host(target))))
            code, lines, messages, tree = self.both_roads(exe, target)
            self.assertEqual(code, 1)
            self.assertTrue(any("f2.bin" in m for m in messages), messages)
            self.assertNotIn(os.path.join("src", "f2.bin"), tree)
            self.assertNotIn(os.path.join("src", "f3.bin"), tree)
        finally:
            subprocess.run(["umount", disk])


if __name__ == "__main__":
    sys.exit(main(sys.argv, __doc__, with_closer=True))
