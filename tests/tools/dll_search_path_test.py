"""The Windows programs take the DLLs that the system loads by name during
a run from the system folder alone, never from their own folder, where
anyone may have put a DLL beside a downloaded program.

Each program runs from a folder of its own that also holds DLLs of ours
under the names of system DLLs loaded by name during a run: uxtheme.dll
(when a window is made) and bcrypt.dll (with the cryptographic provider).
Ours leave a file beside themselves when loaded, and refuse to stay. Wine
is told to prefer a DLL it finds to its own copy of those two, as Windows
takes the first it finds. A host program that leaves the search as it is
must take both; the programs under test must take neither, and Wine's
trace must show them load the system's copy instead (so that each run did
reach the load).

autopack, which packs the payload for autounpack here, loads no DLL by
name during a run under Wine, so there is nothing to plant for it.

Arguments: the runner (Wine with its prefix), the planted DLL, the host,
autounpack, autopack, qvtool.
"""
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import unittest

PLANTED = ("uxtheme.dll", "bcrypt.dll")
# Only a hang is bounded; nothing is measured against it.
HANG_LIMIT = 300


class Paths:
    RUNNER = []
    PLANTED_DLL = HOST = AUTOUNPACK = AUTOPACK = QVTOOL = ""
    WORK = ""


def host(path):
    """A path of this machine as a Windows program under Wine takes it."""
    return "Z:" + path.replace("/", "\\")


def runner(debug, overrides):
    """The runner with Wine's trace channels and DLL preferences replaced."""
    out = []
    for token in Paths.RUNNER:
        if token.startswith("WINEDEBUG="):
            token = "WINEDEBUG=" + debug
        elif token.startswith("WINEDLLOVERRIDES="):
            token = "WINEDLLOVERRIDES=" + overrides
        out.append(token)
    return out


def run(program, args, cwd, planted=False):
    """Runs a program to its end with its output in files (Wine's helper
    processes inherit pipes and keep them open); returns (code, stdout,
    stderr). planted: Wine prefers the planted DLLs and traces every load."""
    if planted:
        command = runner("-all,+pid,+loaddll",
                         "mscoree,mshtml=;" + ",".join(n[:-4] for n in PLANTED) + "=n,b")
    else:
        command = list(Paths.RUNNER)
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        child = subprocess.Popen(command + [program] + args, cwd=cwd, stdin=subprocess.DEVNULL,
                                 stdout=out, stderr=err)
        try:
            code = child.wait(timeout=HANG_LIMIT)
        except subprocess.TimeoutExpired:
            child.kill()
            raise
        out.seek(0)
        err.seek(0)
        return (code, out.read().decode("utf-8", "replace"),
                err.read().decode("utf-8", "replace"))


def loads(trace, program):
    """The DLLs (full Windows paths, lower case) that the process of program
    loaded, from Wine's load trace with process ids."""
    lines = re.findall(r'^([0-9a-f]+):[0-9a-f]+:trace:loaddll:build_module Loaded L"(.*?)"',
                       trace, re.MULTILINE)
    wanted = host(program).lower()
    pids = {pid for pid, path in lines if path.replace("\\\\", "\\").lower() == wanted}
    return [path.replace("\\\\", "\\").lower() for pid, path in lines if pid in pids]


class DllSearchPath(unittest.TestCase):
    maxDiff = None

    def folder_with_plants(self, name, program):
        """A fresh folder holding a copy of program and the planted DLLs;
        the copy's path."""
        folder = os.path.join(Paths.WORK, name)
        os.makedirs(folder)
        copy = os.path.join(folder, os.path.basename(program))
        shutil.copyfile(program, copy)
        for dll in PLANTED:
            shutil.copyfile(Paths.PLANTED_DLL, os.path.join(folder, dll))
        return copy

    def taken(self, program):
        """The planted DLLs that left their mark beside program."""
        folder = os.path.dirname(program)
        return sorted(dll for dll in PLANTED
                      if os.path.exists(os.path.join(folder, dll + ".loaded")))

    def assertSystemCopiesOnly(self, program, trace, expected):
        """Nothing of the program's folder was loaded but the program, and
        the system's copy of expected was."""
        self.assertEqual(self.taken(program), [])
        loaded = loads(trace, program)
        self.assertTrue(loaded, "no load trace for " + program)
        folder = host(os.path.dirname(program)).lower() + "\\"
        self.assertEqual([p for p in loaded if p.startswith(folder)], [host(program).lower()])
        self.assertIn(expected, [os.path.basename(p.replace("\\", "/")) for p in loaded])

    def test_a_host_that_keeps_the_search_takes_the_planted_dlls(self):
        program = self.folder_with_plants("host", Paths.HOST)
        run(program, [], os.path.dirname(program), planted=True)
        self.assertEqual(self.taken(program), sorted(PLANTED))

    def test_autounpack_takes_none(self):
        tree = os.path.join(Paths.WORK, "tree")
        os.makedirs(tree)
        with open(os.path.join(tree, "a.txt"), "wb") as f:
            f.write(b"extracted\n")
        target = os.path.join(Paths.WORK, "extracted")
        package = os.path.join(Paths.WORK, "package.exe")
        code, out, err = run(Paths.AUTOPACK, [
            "-o", host(package), "--stub", host(Paths.AUTOUNPACK),
            "--set", "ShowMain=0", "--set", "ShowProgress=0",
            "--set", "UnzipDir=" + host(target), host(tree)], Paths.WORK)
        self.assertEqual(code, 0, out + err)
        program = self.folder_with_plants("autounpack", package)
        log = os.path.join(Paths.WORK, "run.log")
        code, _, trace = run(program, ["-log", host(log)], os.path.dirname(program), planted=True)
        with open(log, "rb") as f:
            self.assertEqual(code, 0, f.read().decode("utf-8", "replace"))
        with open(os.path.join(target, "tree", "a.txt"), "rb") as f:
            self.assertEqual(f.read(), b"extracted\n")
        self.assertSystemCopiesOnly(program, trace, "uxtheme.dll")

    def test_qvtool_takes_none(self):
        program = self.folder_with_plants("qvtool", Paths.QVTOOL)
        folder = os.path.dirname(program)
        with open(os.path.join(folder, "input.txt"), "wb") as f:
            f.write(b"secret text\n")
        # WinZip AES draws its salt from the provider.
        code, out, trace = run(program, [
            "winzip-aes", "encrypt", "--password", "pw", "--strength", "3",
            "input.txt", "output.bin"], folder, planted=True)
        self.assertEqual(code, 0, out)
        self.assertSystemCopiesOnly(program, trace, "bcrypt.dll")


def main():
    (runner_text, Paths.PLANTED_DLL, Paths.HOST, Paths.AUTOUNPACK, Paths.AUTOPACK,
     Paths.QVTOOL) = sys.argv[1:7]
    Paths.RUNNER = shlex.split(runner_text)
    Paths.WORK = tempfile.mkdtemp(prefix="dll-search-")
    try:
        program = unittest.main(argv=[sys.argv[0]], exit=False, verbosity=2)
    finally:
        shutil.rmtree(Paths.WORK, ignore_errors=True)
    sys.exit(0 if program.result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()
