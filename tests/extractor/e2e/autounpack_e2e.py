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
              as "Caption: text" lines, as the console program prints them

Under Wine the programs need an X display (DISPLAY) and take their prefix
from the runner's WINEPREFIX=, else from the environment; paths handed to
them are Z:\\ paths of this machine's files.
"""
import concurrent.futures
import os
import quopri
import re
import shlex
import shutil
import stat
import subprocess
import sys
import tempfile
import threading
import time
import unittest

SPAWN_LOCK = threading.Lock()
RUNNER = []
AUTOUNPACK = AUTOPACK = PROBE = CLOSER = ""
WIN = False
WORK = ""
PREFIX = ""
CLOSER_LOG = ""
CLOSER_STOP = ""

MARKER = bytes.fromhex("07D26CBF2159ABAA")
BUILD_DATE = "Nov 24 2012"
SANITIZER_SIGNS = ("Sanitizer", "runtime error:")
# A setup program that never ends would stall the suite; this only bounds
# a hang, nothing is measured against it.
HANG_LIMIT = 300

NATIVE_PROBE = """#!/bin/sh
{ printf 'cwd: %s\\n' "$(pwd)"; for a in "$@"; do printf 'arg: %s\\n' "$a"; done; } > probe.txt
exit "${1:-7}"
"""


# ---------------------------------------------------------------- paths

def host(path):
    """A path of this machine as the program under test takes it."""
    if not WIN:
        return path
    return "Z:" + path.replace("/", "\\")


def shown(path):
    """A directory as the run log shows it after the extractor turned every
    separator into a backslash."""
    return host(path).replace("/", "\\")


def local(path):
    """A path that the program under test printed, on this machine."""
    if not WIN:
        return path.replace("\\", "/")
    drive, rest = path[:2].upper(), path[2:].replace("\\", "/")
    if drive == "Z:":
        return rest
    if drive == "C:":
        return os.path.join(PREFIX, "drive_c") + rest
    raise AssertionError("no local path for " + path)


def probe_name():
    return "setup_probe.exe" if WIN else "probe.sh"


# ---------------------------------------------------------------- running

class Result:
    def __init__(self, code, stdout, stderr, messages, log):
        self.code, self.stdout, self.stderr = code, stdout, stderr
        self.messages, self.log = messages, log


def run(program, args, cwd=None, env=None, log=None):
    """Runs a program (under the runner when there is one) with its output
    in files: Wine's helper processes inherit pipes and keep them open."""
    full_env = dict(os.environ)
    full_env.update(env or {})
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        offset = os.path.getsize(CLOSER_LOG) if WIN else 0
        # Linux refuses to start a program file that any process holds open
        # for writing, also a child between fork and exec: program files are
        # changed and children started under one lock.
        with SPAWN_LOCK:
            child = subprocess.Popen(RUNNER + [program] + args, cwd=cwd or WORK, env=full_env,
                                     stdin=subprocess.DEVNULL, stdout=out, stderr=err)
        try:
            code = child.wait(timeout=HANG_LIMIT)
        except subprocess.TimeoutExpired:
            child.kill()
            raise
        out.seek(0)
        err.seek(0)
        stdout = out.read().decode("utf-8", "replace")
        stderr = err.read().decode("utf-8", "replace")
    if WIN:
        with open(CLOSER_LOG, "rb") as f:
            f.seek(offset)
            messages = f.read().decode("utf-8", "replace").splitlines()
    else:
        messages = stderr.splitlines()
    text = None
    if log and os.path.exists(log):
        with open(log, "rb") as f:
            text = f.read().decode("utf-8", "replace")
    return Result(code, stdout, stderr, messages, text)


def pack(out, inputs, settings=(), password=None, key_bits=None, config=None, env=None):
    args = ["-o", host(out), "--stub", host(AUTOUNPACK)]
    if config:
        args += ["--config", host(config)]
    for key, value in settings:
        args += ["--set", "%s=%s" % (key, value)]
    if password:
        args += ["--password", password]
    if key_bits:
        args += ["--key-bits", str(key_bits)]
    r = run(AUTOPACK, args + [host(p) for p in inputs], env=env)
    if r.code != 0:
        raise AssertionError("autopack failed (%d): %s %s" % (r.code, r.stdout, r.stderr))
    return out


def wait_for(path):
    """A setup program that the extractor did not wait for finishes on its
    own; its files are awaited before the test goes on."""
    for _ in range(HANG_LIMIT * 20):
        if os.path.exists(path):
            return
        time.sleep(0.05)
    raise AssertionError("never appeared: " + path)


# ---------------------------------------------------------------- run log

class Lf(str):
    """An option-text line: ends in a bare line feed."""


class Re:
    """A line matched by a regular expression (whole line)."""
    def __init__(self, pattern):
        self.pattern = re.compile(pattern)


class Settings:
    """The settings document: XML text holding these key values."""
    def __init__(self, **values):
        self.values = values


def split_log(text):
    """The run log as (line, ending) pairs; the settings document, which
    spans lines of its own, becomes one pair."""
    pieces = re.findall(r"[^\n]*\n|[^\n]+$", text)
    lines = []
    for p in pieces:
        if p.endswith("\r\n"):
            lines.append((p[:-2], "\r\n"))
        elif p.endswith("\n"):
            lines.append((p[:-1], "\n"))
        else:
            lines.append((p, ""))
    for i, (line, _) in enumerate(lines):
        if line == BUILD_DATE:
            end = i + 1
            while end < len(lines) and not lines[end][0].startswith("Log opened from internal point"):
                end += 1
            xml = "\n".join(l for l, _ in lines[i + 1:end])
            return lines[:i + 1] + [(xml, "xml")] + lines[end:]
    return lines


def match_line(expected, line, ending):
    """None when the line is as expected, otherwise what differs."""
    if isinstance(expected, Settings):
        if ending != "xml" or not line.startswith("<?xml") or "<SfxConfig>" not in line:
            return "not the settings document"
        for key, value in expected.values.items():
            if "<%s>%s</%s>" % (key, value, key) not in line:
                return "settings lack <%s>%s</%s>" % (key, value, key)
        return None
    if isinstance(expected, Re):
        if ending != "\r\n" or not expected.pattern.fullmatch(line):
            return "does not match " + expected.pattern.pattern
        return None
    want_ending = "\n" if isinstance(expected, Lf) else "\r\n"
    if line != expected or ending != want_ending:
        return "expected %r" % (expected + want_ending)
    return None


def log_head(command_line, options=(), **settings):
    """The lines every silent run begins with."""
    return (["command line: " + command_line] + [Lf(o) for o in options] +
            [Re(r"Created by version \d+\.\d+\.\d+"), BUILD_DATE, Settings(**settings),
             "Log opened from internal point 2", "Automatically unzipping..."])


def log_tail(exit_code):
    return ["Return from WinMain without entering message loop...", "exitCode = %d" % exit_code]


def directory_lines(directory, created=None):
    """unzipDir to Setting CWD for a configured directory."""
    lines = ["unzipDir = [%s]" % shown(directory), "Check/create extract dir: [%s]" % shown(directory)]
    if created:
        lines.append("created unzip dir: [%s]" % shown(created))
    return lines + ["Final unzip dir: [%s]..." % shown(directory), "Setting CWD [%s]" % shown(directory)]


def start_lines(cwd=None):
    return ["Not encrypted.", "Current working directory: " + shown(cwd or WORK)]


def launch_lines(directory, setup, args=None, exit_code=None):
    """From "setup filename" to the setup program's exit code."""
    lines = ["setup filename: [%s]" % setup]
    if args:
        lines.append("setup args: [%s]" % args)
    lines += ["working dir: [%s]" % shown(directory), "running exe: [%s]" % setup,
              "Current working directory: " + shown(directory),
              "full path to auto-run EXE: [%s\\%s]" % (shown(directory), setup),
              "unzipDir: [%s]" % shown(directory)]
    if exit_code is not None:
        lines += ["waiting for setup EXE to complete...",
                  "GetExitCodeProcess: exitCode = %d" % exit_code]
    return lines


# ---------------------------------------------------------------- trees

def make_tree(root):
    """A small tree: text, compressible and incompressible files, an empty
    file and an empty directory."""
    os.makedirs(os.path.join(root, "sub", "empty-dir"))
    with open(os.path.join(root, "a.txt"), "wb") as f:
        f.write(b"hello\n")
    with open(os.path.join(root, "sub", "numbers.txt"), "wb") as f:
        f.write("".join("%d\n" % i for i in range(20000)).encode())
    with open(os.path.join(root, "sub", "random.bin"), "wb") as f:
        f.write(os.urandom(70000))
    open(os.path.join(root, "zz-empty"), "wb").close()
    return root


def tree_entries(root, prefix=""):
    """The payload's entries for a packed directory, in packing order."""
    for name in sorted(os.listdir(root)):
        path = os.path.join(root, name)
        if os.path.isdir(path):
            yield "dir", prefix + name
            yield from tree_entries(path, prefix + name + "\\")
        else:
            yield "file", prefix + name


def snapshot(root):
    """Relative path -> file content, or None for a directory."""
    result = {}
    for dirpath, dirnames, filenames in os.walk(root):
        rel = os.path.relpath(dirpath, root)
        if rel != ".":
            result[rel] = None
        for name in filenames:
            with open(os.path.join(dirpath, name), "rb") as f:
                result[os.path.normpath(os.path.join(rel, name))] = f.read()
    return result


class E2eCase(unittest.TestCase):
    maxDiff = None

    @classmethod
    def setUpClass(cls):
        fixtures = os.path.join(WORK, "fixtures")
        cls.tree = os.path.join(fixtures, "tree")
        cls.probe = os.path.join(fixtures, probe_name())
        if os.path.exists(fixtures):
            return
        make_tree(cls.tree)
        if WIN:
            shutil.copyfile(PROBE, cls.probe)
        else:
            with open(cls.probe, "w") as f:
                f.write(NATIVE_PROBE)

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix=self.id().split(".")[-1][:20] + "-", dir=WORK)
        self.log = os.path.join(self.dir, "run.log")

    def exe(self, name="setup"):
        return os.path.join(self.dir, name + (".exe" if WIN else ".run"))

    def extract(self, exe, args, env=None, cwd=None):
        r = run(exe, args + ["-log", host(self.log)], env=env, cwd=cwd, log=self.log)
        for sign in SANITIZER_SIGNS:
            self.assertNotIn(sign, r.stderr)
        return r

    def command_line(self, *args):
        quoted = ['"%s"' % a if " " in a else a for a in args]
        return " ".join(quoted + ["-log", host(self.log)])

    def assertLog(self, result, expected):
        self.assertIsNotNone(result.log, "no run log was written")
        lines = split_log(result.log)
        problems = []
        for i in range(max(len(lines), len(expected))):
            got = lines[i] if i < len(lines) else None
            want = expected[i] if i < len(expected) else None
            if got is None or want is None:
                problems.append("line %d: got %r, expected %r" % (
                    i + 1, got and got[0], want if not isinstance(want, (Re, Settings)) else "a line"))
                continue
            problem = match_line(want, *got)
            if problem:
                problems.append("line %d: %r %s" % (i + 1, got[0], problem))
        if problems:
            self.fail("run log differs:\n  " + "\n  ".join(problems) + "\n--- log:\n" + result.log)

    def assertTree(self, root, source=None):
        self.assertEqual(snapshot(os.path.join(root, "tree")), snapshot(source or self.tree))

    def assertProbe(self, directory, args):
        with open(os.path.join(directory, "probe.txt"), encoding="utf-8") as f:
            lines = f.read().splitlines()
        self.assertEqual(lines, ["cwd: " + host(directory)] + ["arg: " + a for a in args])

    def silent(self, *settings):
        return (("ShowMain", "0"), ("ShowProgress", "0")) + settings

    def pack_with_probe(self, settings, inputs=None, name="setup"):
        target = os.path.join(self.dir, "D")
        settings = self.silent(("UnzipDir", host(target)), ("SetupExe", probe_name())) + settings
        return pack(self.exe(name), (inputs or [self.tree]) + [self.probe], settings), target

    def entry_lines(self, entries):
        return ["(%s) %s" % entry for entry in entries]


# ---------------------------------------------------------------- cases

class Stub(E2eCase):
    def test_stub_holds_no_marker(self):
        with open(AUTOUNPACK, "rb") as f:
            self.assertNotIn(MARKER, f.read())

    def test_autopack_refuses_a_stub_with_a_payload(self):
        packed = pack(self.exe(), [self.tree])
        again = self.exe("again")
        r = run(AUTOPACK, ["-o", host(again), "--stub", host(packed), host(self.tree)])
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
        if not WIN:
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
        base = os.path.join(self.dir, "env\u00e9" if WIN else "env")
        os.mkdir(base)
        slashed = os.path.join(self.dir, "slash", "x") + "//y"
        cases = [
            ("environment", "%QV_E2E_BASE%\\sub", {"QV_E2E_BASE": host(base) + ("\\" if WIN else "/"),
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

    def test_unc_unzip_dir_keeps_its_leading_pair(self):
        unc = "\\\\server\\share\\d"
        if not WIN and os.path.exists("/server"):
            self.skipTest("/server exists here")
        exe = pack(self.exe(), [self.tree], self.silent(("UnzipDir", unc)))
        r = self.extract(exe, [])
        self.assertEqual(r.code, 1)
        head = log_head(self.command_line(), UnzipDir=unc) + start_lines() + [
            "unzipDir = [%s]" % unc, "Check/create extract dir: [%s]" % unc]
        if WIN:
            # Wine answers an unknown server with a network error, which
            # counts as an existing path; the directory change then fails.
            self.assertLog(r, head + ["Final unzip dir: [%s]..." % unc, "Setting CWD [%s]" % unc,
                                      "failed to set current dir: [%s]" % unc, "InitInstance failed."])
            self.assertEqual(r.messages, ["Error: Failed to set current dir: " + unc])
        else:
            self.assertLog(r, head + ["failed to ensure dir exists: [%s]" % unc, "InitInstance failed."])
            self.assertEqual(r.messages, ["Error: Failed to ensure dir exists: " + unc])


class Setup(E2eCase):
    """The setup program: its exit code, cleanup around it, AutoExit."""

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
        command = ("echo shell> shell.txt & exit 5" if WIN else "echo shell > shell.txt; exit 5")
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
                "the EXE)" % shown(target))
        if WIN:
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
        if not WIN:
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
        self.assertFalse(os.path.exists(os.path.join(WORK, "probe.txt")))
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
                               ["Password verified...", "Current working directory: " + shown(WORK)] +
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
        # Then the password is asked for again, which nobody can answer here.
        self.assertEqual(len(r.messages), 2, r.messages)
        self.assertNotIn(self.PASSWORD, r.log)
        self.assertLog(r, log_head(self.command_line("-pwd", "***"), ["-pwd ***"], Encryption=1) +
                       ["Password is incorrect.", "InitInstance failed."])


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
        base = os.path.join(WORK, "damage")
        source = os.path.join(base, "d")
        os.makedirs(source)
        cls.contents = {b"compressible content " * 6, bytes(range(7, 40, 3))}
        for name, data in zip(("f", "g"), sorted(cls.contents)):
            with open(os.path.join(source, name), "wb") as f:
                f.write(data)
        config = os.path.join(base, "settings.xml")
        with open(config, "w") as f:
            f.write("<SfxConfig><ShowMain>0</ShowMain><ShowProgress>0</ShowProgress></SfxConfig>")
        packed = pack(os.path.join(base, "packed" + (".exe" if WIN else ".run")), [source], config=config)
        with open(packed, "rb") as f:
            cls.packed = f.read()
        cls.start = cls.packed.index(MARKER)
        cls.base = base

    def sandbox(self, name):
        root = os.path.join(self.dir, name)
        os.mkdir(root)
        exe = os.path.join(root, "x" + (".exe" if WIN else ".run"))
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
        if not WIN:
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


# ---------------------------------------------------------------- session

def wine_prefix():
    for token in RUNNER:
        if token.startswith("WINEPREFIX="):
            return token[len("WINEPREFIX="):]
    return os.environ.get("WINEPREFIX") or os.path.expanduser("~/.wine")


def start_closer():
    global CLOSER_LOG, CLOSER_STOP
    CLOSER_LOG = os.path.join(WORK, "message-boxes.txt")
    CLOSER_STOP = os.path.join(WORK, "message-boxes.stop")
    open(CLOSER_LOG, "wb").close()
    full_env = dict(os.environ)
    return subprocess.Popen(RUNNER + [CLOSER, host(CLOSER_LOG), host(CLOSER_STOP)], cwd=WORK,
                            env=full_env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)


def main(argv):
    global RUNNER, AUTOUNPACK, AUTOPACK, PROBE, CLOSER, WIN, WORK, PREFIX
    if len(argv) < 4:
        sys.stderr.write(__doc__)
        return 2
    RUNNER = shlex.split(argv[1])
    AUTOUNPACK, AUTOPACK = os.path.abspath(argv[2]), os.path.abspath(argv[3])
    WIN = bool(RUNNER)
    if WIN:
        if len(argv) < 6 or not argv[4] or not argv[5]:
            sys.stderr.write("under Wine the setup probe and the message box closer are needed\n")
            return 2
        PROBE, CLOSER = os.path.abspath(argv[4]), os.path.abspath(argv[5])
        if not os.environ.get("DISPLAY"):
            sys.stderr.write("autounpack_e2e: DISPLAY is not set; the Windows programs need an X "
                             "display under Wine (start Xvfb and export DISPLAY)\n")
            return 1
        PREFIX = wine_prefix()
    # Under Wine the files live in /tmp, which is Z:\tmp there.
    WORK = os.path.realpath(tempfile.mkdtemp(prefix="qv-e2e-", dir="/tmp"))
    closer = start_closer() if WIN else None
    try:
        program = unittest.main(argv=[argv[0], "-v"] + argv[6:], exit=False)
        ok = program.result.wasSuccessful()
    finally:
        if closer:
            open(CLOSER_STOP, "w").close()
            try:
                closer.wait(timeout=30)
            except subprocess.TimeoutExpired:
                closer.kill()
        shutil.rmtree(WORK, ignore_errors=True)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
