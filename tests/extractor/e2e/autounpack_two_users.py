#!/usr/bin/env python3
"""The native self-extractor against a second local user. Run as root: setpriv
gives a victim, who runs the package, and an attacker, who prepares the
shared places it writes into. Each case checks that nothing the attacker
prepared makes the victim write outside the target, overwrite a file through
a link, or run the attacker's program.

Arguments: AUTOUNPACK AUTOPACK (the native programs)
"""
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest

VICTIM = 61001
ATTACKER = 61002


def as_user(uid, argv, **kwargs):
    return subprocess.run(["setpriv", "--reuid=%d" % uid, "--regid=%d" % uid, "--clear-groups"] + argv,
                          capture_output=True, text=True, timeout=120, **kwargs)


class TwoUsers(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if os.geteuid() != 0 or not shutil.which("setpriv"):
            raise unittest.SkipTest("needs root and setpriv to act as two users")

    def setUp(self):
        # A shared place like /tmp: everyone may create, the sticky bit
        # keeps each one's entries their own.
        self.shared = tempfile.mkdtemp(prefix="qv-two-users-")
        os.chmod(self.shared, 0o1777)
        # What the victim owns outside any target.
        self.home = os.path.join(self.shared, "victim-home")
        os.mkdir(self.home, 0o700)
        self.secret = os.path.join(self.home, ".bashrc")
        with open(self.secret, "w") as f:
            f.write("the victim's own file\n")
        os.chown(self.home, VICTIM, VICTIM)
        os.chown(self.secret, VICTIM, VICTIM)
        os.utime(self.secret, (1000000000, 1000000000))
        # The package, readable by the victim.
        tree = os.path.join(self.shared, "tree")
        os.makedirs(os.path.join(tree, "dir"))
        with open(os.path.join(tree, "dir", "inner.txt"), "w") as f:
            f.write("inner")
        with open(os.path.join(tree, ".bashrc"), "w") as f:
            f.write("packed")
        with open(os.path.join(tree, "install.sh"), "w") as f:
            f.write("#!/bin/sh\necho installed > \"$1\"\n")
        self.tree = tree
        self.ran = os.path.join(self.shared, "ran")  # what a setup program writes

    def tearDown(self):
        shutil.rmtree(self.shared, ignore_errors=True)

    def pack(self, name, settings):
        out = os.path.join(self.shared, name)
        args = [AUTOPACK, "-o", out, "--stub", AUTOUNPACK]
        for key, value in settings:
            args += ["--set", "%s=%s" % (key, value)]
        inputs = [os.path.join(self.tree, n) for n in sorted(os.listdir(self.tree))]
        r = subprocess.run(args + inputs, capture_output=True, text=True)
        self.assertEqual(r.returncode, 0, r.stderr)
        os.chmod(out, 0o755)
        return out

    def victim_runs(self, exe, args=()):
        return as_user(VICTIM, [exe] + list(args), stdin=subprocess.DEVNULL, cwd=self.shared)

    def attacker(self, script):
        r = as_user(ATTACKER, ["sh", "-c", script], cwd=self.shared)
        self.assertEqual(r.returncode, 0, r.stderr)

    def assert_secret_untouched(self):
        with open(self.secret) as f:
            self.assertEqual(f.read(), "the victim's own file\n")
        st = os.lstat(self.secret)
        self.assertTrue(stat.S_ISREG(st.st_mode))
        self.assertEqual(int(st.st_mtime), 1000000000)
        self.assertEqual(stat.S_IMODE(st.st_mode) & 0o200, 0o200)

    def test_target_prepared_by_another_user_is_refused(self):
        """A fixed UnzipDir in a shared place that the attacker made first
        (theirs, or writable by everyone) is refused before anything is
        written, so nothing can be planted in it or swapped; the setup
        program does not run."""
        for mode in ("777", "755", "1777"):
            with self.subTest(mode=mode):
                target = os.path.join(self.shared, "myapp-" + mode)
                self.attacker("mkdir %s && chmod %s %s" % (target, mode, target))
                exe = self.pack("setup-" + mode, [("ShowMain", "0"), ("ShowProgress", "0"),
                                                  ("UnzipDir", target), ("SetupExe", "install.sh"),
                                                  ("SetupExeArgs", self.ran)])
                r = self.victim_runs(exe)
                self.assertEqual(r.returncode, 1, r.stderr)
                self.assertIn("can be changed by other users", r.stderr)
                self.assertEqual(os.listdir(target), [])
                self.assertFalse(os.path.exists(self.ran))

    def test_links_in_a_target_named_on_the_command_line_are_not_followed(self):
        """The victim names the attacker's folder with -unzipDir, so it is
        used; the links planted in it are not followed: the file link is
        replaced by a file of the victim's, the directory link refuses its
        entry, and nothing outside changes, content or times."""
        target = os.path.join(self.shared, "prepared")
        outside = os.path.join(self.shared, "attacker-outside")
        self.attacker("mkdir -m 777 %s %s && ln -s %s %s/.bashrc && ln -s %s %s/dir"
                      % (target, outside, self.secret, target, outside, target))
        outside_time = os.stat(outside).st_mtime_ns
        exe = self.pack("setup-links", [("ShowMain", "0"), ("ShowProgress", "0"),
                                        ("UnzipDir", os.path.join(self.shared, "unused"))])
        r = self.victim_runs(exe, ["-unzipDir", target])
        self.assertEqual(r.returncode, 1, r.stderr)
        self.assertIn("dir", r.stderr)
        self.assert_secret_untouched()
        self.assertEqual(os.listdir(outside), [])
        self.assertEqual(os.stat(outside).st_mtime_ns, outside_time)
        self.assertTrue(os.path.islink(os.path.join(target, "dir")))

    def test_file_link_is_replaced_not_written_through(self):
        target = os.path.join(self.shared, "prepared-file")
        self.attacker("mkdir -m 777 %s && ln -s %s %s/.bashrc" % (target, self.secret, target))
        exe = self.pack("setup-file-link", [("ShowMain", "0"), ("ShowProgress", "0"),
                                            ("UnzipDir", os.path.join(self.shared, "unused"))])
        r = self.victim_runs(exe, ["-unzipDir", target])
        self.assertEqual(r.returncode, 0, r.stderr)
        placed = os.path.join(target, ".bashrc")
        self.assertFalse(os.path.islink(placed))
        with open(placed) as f:
            self.assertEqual(f.read(), "packed")
        self.assertEqual(os.lstat(placed).st_uid, VICTIM)
        self.assert_secret_untouched()

    def test_temporary_directory_is_private(self):
        """AutoTemp makes a new directory only the victim can enter; the
        setup program, run there, reports its mode and owner, and the
        attacker cannot read what was extracted while it runs."""
        tmp = os.path.join(self.shared, "tmp")
        os.mkdir(tmp)
        os.chmod(tmp, 0o1777)
        report = os.path.join(self.shared, "report")
        with open(os.path.join(self.tree, "install.sh"), "w") as f:
            f.write("#!/bin/sh\nstat -c '%%a %%u' . > %s\n"
                    "setpriv --reuid=%d --regid=%d --clear-groups cat .bashrc >> %s 2>&1 || echo denied >> %s\n"
                    % (report, ATTACKER, ATTACKER, report, report))
        exe = self.pack("setup-temp", [("ShowMain", "0"), ("ShowProgress", "0"), ("AutoTemp", "1"),
                                       ("SetupExe", "install.sh"), ("Cleanup", "1")])
        # The victim is root here only to let the probe switch users.
        r = subprocess.run([exe], env=dict(os.environ, TMPDIR=tmp), capture_output=True, text=True,
                           stdin=subprocess.DEVNULL, cwd=self.shared)
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(report) as f:
            lines = f.read().split("\n")
        self.assertEqual(lines[0], "700 0")
        self.assertNotIn("packed", lines[1:])
        self.assertEqual(os.listdir(tmp), [])  # cleaned up


if __name__ == "__main__":
    AUTOUNPACK, AUTOPACK = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1] + sys.argv[3:], verbosity=2)
