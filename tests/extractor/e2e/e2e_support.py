"""What the self-extractor's end-to-end suites share: the session (the
runner, the programs, a work directory), running a program with its output
in files, packing with autopack, reading and matching the run log, and the
test case base with a small packed tree.

Under Wine the programs need an X display (DISPLAY) and take their prefix
from the runner's WINEPREFIX=, else from the environment; paths handed to
them are Z:\\ paths of this machine's files.
"""
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import zlib

SPAWN_LOCK = threading.Lock()


class Session:
    """What the run under test is: the runner, the programs, the work
    directory; set once by main(). HELPER is the suite's own Windows helper
    program (the message box closer or the dialog driver)."""
    RUNNER = []
    AUTOUNPACK = AUTOPACK = PROBE = HELPER = CLOSER = ""
    WIN = False
    WORK = ""
    PREFIX = ""
    CLOSER_LOG = ""
    CLOSER_STOP = ""


S = Session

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
    if not S.WIN:
        return path
    return "Z:" + path.replace("/", "\\")


def shown(path):
    """A directory as the run log shows it after the extractor turned every
    separator into a backslash."""
    return host(path).replace("/", "\\")


def said(path, reason=None):
    """A path as the program's messages show it: the Windows program's with
    backslashes, the console program's with this system's separator, and
    then (console only) the system's reason for the failure, when given."""
    if S.WIN:
        return shown(path) if path.startswith("/") else path
    return path.replace("\\", "/") + (": " + reason if reason else "")


def local(path):
    """A path that the program under test printed, on this machine."""
    if not S.WIN:
        return path.replace("\\", "/")
    drive, rest = path[:2].upper(), path[2:].replace("\\", "/")
    if drive == "Z:":
        return rest
    if drive == "C:":
        return os.path.join(S.PREFIX, "drive_c") + rest
    raise AssertionError("no local path for " + path)


def probe_name():
    return "setup_probe.exe" if S.WIN else "probe.sh"


# ---------------------------------------------------------------- running

class Result:
    def __init__(self, code, stdout, stderr, messages, log):
        self.code, self.stdout, self.stderr = code, stdout, stderr
        self.messages, self.log = messages, log


class Started:
    """A program started by start(), with its output going to files."""
    def __init__(self, child, out, err, offset, log):
        self.child, self.out, self.err, self.offset, self.log = child, out, err, offset, log


def start(program, args, cwd=None, env=None, log=None, stdin=None):
    """Starts a program (under the runner when there is one) with its output
    in files: Wine's helper processes inherit pipes and keep them open.
    stdin: bytes for its standard input, a file descriptor to read from, or
    None for none. env: variables to set; a value of None removes one."""
    full_env = dict(os.environ)
    full_env.update(env or {})
    full_env = {name: value for name, value in full_env.items() if value is not None}
    out, err = tempfile.TemporaryFile(), tempfile.TemporaryFile()
    source = subprocess.DEVNULL if stdin is None else stdin
    if isinstance(stdin, bytes):
        source = tempfile.TemporaryFile()
        source.write(stdin)
        source.seek(0)
    offset = os.path.getsize(S.CLOSER_LOG) if S.CLOSER_LOG else 0
    # Linux refuses to start a program file that any process holds open
    # for writing, also a child between fork and exec: program files are
    # changed and children started under one lock.
    with SPAWN_LOCK:
        child = subprocess.Popen(S.RUNNER + [program] + args, cwd=cwd or S.WORK, env=full_env,
                                 stdin=source, stdout=out, stderr=err)
    if isinstance(stdin, bytes):
        source.close()
    return Started(child, out, err, offset, log)


def finish(started):
    """Waits for a started program; its Result."""
    try:
        code = started.child.wait(timeout=HANG_LIMIT)
    except subprocess.TimeoutExpired:
        started.child.kill()
        raise
    with started.out as out, started.err as err:
        out.seek(0)
        err.seek(0)
        stdout = out.read().decode("utf-8", "replace")
        stderr = err.read().decode("utf-8", "replace")
    if S.CLOSER_LOG:
        with open(S.CLOSER_LOG, "rb") as f:
            f.seek(started.offset)
            messages = f.read().decode("utf-8", "replace").splitlines()
    else:
        messages = stderr.splitlines()
    text = None
    if started.log and os.path.exists(started.log):
        with open(started.log, "rb") as f:
            text = f.read().decode("utf-8", "replace")
    return Result(code, stdout, stderr, messages, text)


def run(program, args, cwd=None, env=None, log=None, stdin=None):
    """Runs a program to its end; its Result."""
    return finish(start(program, args, cwd, env, log, stdin))


def pack(out, inputs, settings=(), password=None, key_bits=None, config=None, env=None, extra=()):
    """A key size packs with the compatible encryption (MD5 key, AES-CBC);
    a password alone with authenticated encryption."""
    args = ["-o", host(out), "--stub", host(S.AUTOUNPACK)] + list(extra)
    if config:
        args += ["--config", host(config)]
    for key, value in settings:
        args += ["--set", "%s=%s" % (key, value)]
    if password:
        args += ["--password", password]
    if key_bits:
        args += ["--encryption", "compatible", "--key-bits", str(key_bits)]
    r = run(S.AUTOPACK, args + [host(p) for p in inputs], env=env)
    if r.code != 0:
        raise AssertionError("autopack failed (%d): %s %s" % (r.code, r.stdout, r.stderr))
    return out


def with_digest(program):
    """A program whose payload was changed on purpose, with the payload's
    digest (its length and CRC-32, the digest's own bytes counted as zeros)
    made to match again, so that what the change tests is reached."""
    start = program.index(MARKER)
    pos = start + 14
    while True:
        n = int.from_bytes(program[pos:pos + 2], "little")
        if n == 0:
            raise AssertionError("the payload has no digest")
        m = int.from_bytes(program[pos + 2 + n:pos + 4 + n], "little")
        if program[pos + 2:pos + 2 + n] == b"payloadCrc32":
            at = pos + 4 + n
            break
        pos += 4 + n + m
    length = int.from_bytes(program[at:at + 8], "little")
    zeroed = program[start:at] + bytes(12) + program[at + 12:start + length]
    crc = zlib.crc32(zeroed).to_bytes(4, "little")
    return program[:at + 8] + crc + program[at + 12:]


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
    return ["Not encrypted.", "Current working directory: " + shown(cwd or S.WORK)]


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


def road_args():
    """The extraction road the suite runs, from QV_E2E_THREADS: "1" the
    single-threaded road, a larger count the decoding pool, empty or unset
    the program's default. Every case expects the same tree, run log and
    exit code of each."""
    threads = os.environ.get("QV_E2E_THREADS")
    return ["-threads", threads] if threads else []


class E2eCase(unittest.TestCase):
    maxDiff = None

    @classmethod
    def setUpClass(cls):
        fixtures = os.path.join(S.WORK, "fixtures")
        cls.tree = os.path.join(fixtures, "tree")
        cls.probe = os.path.join(fixtures, probe_name())
        if os.path.exists(fixtures):
            return
        make_tree(cls.tree)
        if S.WIN:
            shutil.copyfile(S.PROBE, cls.probe)
        else:
            with open(cls.probe, "w") as f:
                f.write(NATIVE_PROBE)

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix=self.id().split(".")[-1][:20] + "-", dir=S.WORK)
        self.log = os.path.join(self.dir, "run.log")

    def exe(self, name="setup"):
        return os.path.join(self.dir, name + (".exe" if S.WIN else ".run"))

    def extract(self, exe, args, env=None, cwd=None):
        r = run(exe, args + road_args() + ["-log", host(self.log)], env=env, cwd=cwd, log=self.log)
        for sign in SANITIZER_SIGNS:
            self.assertNotIn(sign, r.stderr)
        return r

    def command_line(self, *args):
        quoted = ['"%s"' % a if " " in a else a for a in args]
        return " ".join(quoted + road_args() + ["-log", host(self.log)])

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


# ---------------------------------------------------------------- session

def wine_prefix():
    for token in S.RUNNER:
        if token.startswith("WINEPREFIX="):
            return token[len("WINEPREFIX="):]
    return os.environ.get("WINEPREFIX") or os.path.expanduser("~/.wine")


def start_closer():
    S.CLOSER = S.HELPER
    S.CLOSER_LOG = os.path.join(S.WORK, "message-boxes.txt")
    S.CLOSER_STOP = os.path.join(S.WORK, "message-boxes.stop")
    open(S.CLOSER_LOG, "wb").close()
    full_env = dict(os.environ)
    return subprocess.Popen(S.RUNNER + [S.CLOSER, host(S.CLOSER_LOG), host(S.CLOSER_STOP)], cwd=S.WORK,
                            env=full_env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)


def main(argv, usage, with_closer):
    """Runs the unittest cases of __main__ in a fresh work directory; under
    Wine with the message box closer running when with_closer is set."""
    if len(argv) < 4:
        sys.stderr.write(usage)
        return 2
    S.RUNNER = shlex.split(argv[1])
    S.AUTOUNPACK, S.AUTOPACK = os.path.abspath(argv[2]), os.path.abspath(argv[3])
    S.WIN = bool(S.RUNNER)
    if S.WIN:
        if len(argv) < 6 or not argv[4] or not argv[5]:
            sys.stderr.write(usage)
            return 2
        S.PROBE, S.HELPER = os.path.abspath(argv[4]), os.path.abspath(argv[5])
        if not os.environ.get("DISPLAY"):
            sys.stderr.write("DISPLAY is not set; the Windows programs need an X "
                             "display under Wine (start Xvfb and export DISPLAY)\n")
            return 1
        S.PREFIX = wine_prefix()
    # Under Wine the files live in /tmp, which is Z:\tmp there.
    S.WORK = os.path.realpath(tempfile.mkdtemp(prefix="qv-e2e-", dir="/tmp"))
    closer = start_closer() if S.WIN and with_closer else None
    try:
        program = unittest.main(argv=[argv[0], "-v"] + argv[6:], exit=False)
        ok = program.result.wasSuccessful()
    finally:
        if closer:
            open(S.CLOSER_STOP, "w").close()
            try:
                closer.wait(timeout=30)
            except subprocess.TimeoutExpired:
                closer.kill()
        shutil.rmtree(S.WORK, ignore_errors=True)
    return 0 if ok else 1

