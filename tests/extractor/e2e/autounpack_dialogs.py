#!/usr/bin/env python3
"""autounpack's dialogs. In the Windows build they are real windows, run
under Wine's virtual display and driven by the dialog driver the way a user
would: find a dialog by its title, read and set its controls, press its
buttons; each dialog is also photographed (QV_DIALOG_SHOTS names the
directory for the PNG files; none are kept without it). Natively the
console program's stand-ins are checked instead: the main dialog's prompt
on the terminal and the progress line on standard error.

Arguments: RUNNER AUTOUNPACK AUTOPACK [SETUP_PROBE DIALOG_DRIVER]
"""
import os
import re
import subprocess
import sys
import time
import unittest

from e2e_support import *

MAIN = "Quiver Zip Self-Extractor"
CYRILLIC = "Распаковать в папку:"
JAPANESE = "すべてのファイルを解凍します。"


def wine_setting(key, name, value, kind="REG_SZ"):
    r = run("reg", ["add", key, "/v", name, "/t", kind, "/d", value, "/f"])
    if r.code != 0:
        raise AssertionError("reg add %s %s failed: %s" % (key, name, r.stderr))


def setUpModule():
    if S.WIN:
        # Without a window manager on the virtual display nobody draws the
        # windows' title bars and frames; Wine then draws its own, as the
        # screenshots should show them.
        wine_setting("HKCU\\Software\\Wine\\X11 Driver", "Decorated", "N")
        # The dialogs' font has no Japanese letters: as on Windows, a font
        # that has them is linked to it.
        wine_setting("HKLM\\Software\\Microsoft\\Windows NT\\CurrentVersion\\FontLink\\SystemLink",
                     "MS Sans Serif", "wqy-microhei.ttc,WenQuanYi Micro Hei", "REG_MULTI_SZ")


class WindowsOnly:
    """Real windows exist in the Windows build only (known once main() has
    looked at its arguments, after the classes were made)."""
    def setUp(self):
        if not S.WIN:
            self.skipTest("real windows exist in the Windows build only")
        super().setUp()


class ConsoleOnly:
    def setUp(self):
        if S.WIN:
            self.skipTest("the console stand-ins are the native program's")
        super().setUp()


def config_file(path, **values):
    """A settings document with these values, written as UTF-8."""
    with open(path, "w", encoding="utf-8") as f:
        f.write('<?xml version="1.0" encoding="utf-8"?>\n<SfxConfig>')
        for key, value in values.items():
            f.write("<%s>%s</%s>" % (key, value, key))
        f.write("</SfxConfig>\n")
    return path


class Driven:
    """What the dialog driver answered: the values of each kind of step, in
    the order asked."""
    def __init__(self, lines):
        self.lines = lines
        self.values = {}
        for line in lines:
            m = re.match(r"(text|item|position|enabled|rect)( \d+)?: ?(.*)$", line)
            if m:
                self.values.setdefault(m.group(1) + (m.group(2) or ""), []).append(m.group(3))

    def value(self, key, nth=0):
        return self.values[key][nth]

    def text(self, id, nth=0):
        return self.value("text %d" % id, nth)

    def numbers(self, key):
        return [int(n) for n in self.value(key).split()]


class DialogCase(E2eCase):
    def pack_settings(self, name="setup", password=None, **values):
        """A packed tree with these settings (written to a UTF-8 document);
        the main dialog shows unless ShowMain says otherwise."""
        values.setdefault("ShowMain", 1)
        config = config_file(os.path.join(self.dir, name + ".xml"), **values)
        return pack(self.exe(name), [self.tree], config=config, password=password,
                    key_bits=256 if password else None)

    def target(self, name="D"):
        return os.path.join(self.dir, name)

    def unpack_log(self):
        return ["-log", host(self.log)]

    # ------------------------------------------------------------ windows

    def drive(self, exe, steps, args=()):
        """Starts exe with -log and runs the driver's steps against its
        windows; then waits for exe. The driver's answers and exe's Result.
        A step "shot NAME" photographs the current window as NAME.png."""
        shots, script = [], []
        for i, step in enumerate(steps):
            if i > 0 and steps[i - 1] == "shot":
                shots.append(step)
                step = host(os.path.join(self.dir, step + ".bmp"))
            script.append(step)
        started = start(exe, list(args) + self.unpack_log(), log=self.log)
        try:
            driver = subprocess.run(S.RUNNER + [S.HELPER] + script, cwd=self.dir,
                                    stdin=subprocess.DEVNULL, capture_output=True,
                                    timeout=HANG_LIMIT)
        except subprocess.TimeoutExpired:
            started.child.kill()
            raise
        lines = driver.stdout.decode("utf-8", "replace").splitlines()
        if driver.returncode != 0:
            started.child.kill()
            finish(started)
            self.fail("the dialog driver stopped (%d): %s" % (driver.returncode, lines))
        self.keep_shots(shots)
        return Driven(lines), finish(started)

    def keep_shots(self, names):
        keep = os.environ.get("QV_DIALOG_SHOTS")
        for name in names:
            bmp = os.path.join(self.dir, name + ".bmp")
            self.assertGreater(os.path.getsize(bmp), 54, name)
            if keep:
                os.makedirs(keep, exist_ok=True)
                subprocess.run(["convert", bmp, os.path.join(keep, name + ".png")], check=True)

    # ------------------------------------------------------------ console

    def answer(self, exe, stdin, args=()):
        """Runs the console program with stdin as the user's typing."""
        r = run(exe, list(args) + self.unpack_log(), log=self.log, stdin=stdin.encode())
        for sign in SANITIZER_SIGNS:
            self.assertNotIn(sign, r.stderr)
        return r


class MainDialog(WindowsOnly, DialogCase):
    def test_defaults_then_unzip(self):
        target = self.target()
        exe = self.pack_settings(UnzipDir=host(target), ShowFin=1)
        d, r = self.drive(exe, [
            "find", MAIN, "text", "0", "text", "1003", "text", "1014", "text", "1017", "text", "1001",
            "text", "2", "text", "1004", "text", "1013", "rect", "item", "1001", "item", "2",
            "shot", "main-dialog",
            "press", "1001", "find", "Finished.", "text", "1014", "shot", "finish-dialog",
            "press", "1015", "gone"])
        self.assertEqual(r.code, 0, d.lines)
        self.assertEqual([d.text(i) for i in (0, 1003, 1014, 1017, 1001, 2, 1004, 1013)], [
            MAIN, host(target), "To unzip all files to the specified folder, press the Unzip button.",
            "Unzip to dir:", "Unzip", "Close", "Browse", ""])
        self.assertEqual(d.text(1014, 1), "Finished.")  # the finish dialog's
        self.assertTree(target)
        self.assertIn("Showing main dialog...\r\n", r.log)
        self.assertTrue(r.log.endswith("Closing log from WinMain.\r\nexitCode = 0\r\n"), r.log)

    def test_result_label_and_bar_after_unzip(self):
        target = self.target()
        exe = self.pack_settings(UnzipDir=host(target))
        d, r = self.drive(exe, [
            "find", MAIN, "press", "1001", "waittext", "1013", "Finished!", "position", "1008",
            "enabled", "1001", "press", "2", "gone"])
        self.assertEqual(r.code, 0, d.lines)
        self.assertEqual(d.value("position 1008"), "100")
        self.assertEqual(d.value("enabled 1001"), "0")
        self.assertTree(target)

    def test_null_unzip_dir_warns_then_typed_directory(self):
        typed = self.target("typed")
        exe = self.pack_settings(UnzipDir="null")
        d, r = self.drive(exe, [
            "find", MAIN, "text", "1003", "press", "1001",
            "find", "Warning", "text", "65535", "shot", "warning", "press", "1", "gone",
            "find", MAIN, "set", "1003", host(typed), "press", "1001", "waittext", "1013", "Finished!",
            "press", "2", "gone"])
        self.assertEqual(r.code, 0, d.lines)
        self.assertEqual(d.text(1003), "")
        self.assertEqual(d.text(65535), "Please enter an unzip directory.")
        self.assertTree(typed)
        self.assertEqual(os.listdir(self.dir).count("D"), 0)

    def test_unzip_dir_fills_the_field(self):
        """-unzipDir answers the folder question: the dialog still shows,
        its field holding the folder given, and Unzip extracts there."""
        configured, given = self.target(), self.target("given")
        exe = self.pack_settings(UnzipDir=host(configured))
        d, r = self.drive(exe, ["find", MAIN, "text", "1003", "press", "1001", "waittext", "1013",
                                "Finished!", "press", "2", "gone"], args=["-unzipDir", host(given)])
        self.assertEqual(r.code, 0, d.lines)
        self.assertEqual(d.text(1003), host(given))
        self.assertTree(given)
        self.assertFalse(os.path.exists(configured))

    def test_auto_temp_names_a_directory_and_creates_nothing(self):
        exe = self.pack_settings(AutoTemp=1)
        d, r = self.drive(exe, ["find", MAIN, "text", "1003", "press", "2", "gone"])
        self.assertEqual(r.code, 0, d.lines)
        field = d.text(1003)
        self.assertRegex(field, r"\\qvz_[A-Z0-9]{4}$")
        self.assertFalse(os.path.exists(local(field)), field)

    def test_every_text_setting_and_size(self):
        texts = dict(MainTitle="Установка", MainCaption=JAPANESE, MainUnzipLabel=CYRILLIC,
                     MainUnzipBtn="Entpacken", MainCloseBtn="Schließen", MainBrowseBtn="参照…")
        exe = self.pack_settings(UnzipDir=host(self.target()), MainWidth=600, MainHeight=200, **texts)
        d, r = self.drive(exe, [
            "find", "Установка", "text", "1014", "text", "1017", "text", "1001", "text", "2",
            "text", "1004", "rect", "item", "1001", "item", "2", "shot", "main-dialog-relabelled",
            "press", "2", "gone"])
        self.assertEqual(r.code, 0, d.lines)
        self.assertEqual([d.text(i) for i in (1014, 1017, 1001, 2, 1004)],
                         [JAPANESE, CYRILLIC, "Entpacken", "Schließen", "参照…"])
        self.assertEqual(d.numbers("rect")[2:], [600, 200])
        # The buttons follow the right edge (client coordinates).
        self.assertEqual(d.numbers("item 1001"), [514, 11, 75, 25])
        self.assertEqual(d.numbers("item 2"), [514, 41, 75, 25])
        self.assertFalse(os.path.exists(self.target()))

    def test_width_alone_neither_resizes_nor_moves(self):
        exe = self.pack_settings(UnzipDir=host(self.target()), MainWidth=600, MainUnzipBtn="Los")
        d, r = self.drive(exe, ["find", MAIN, "rect", "item", "1001", "text", "1001", "press", "2",
                                "gone"])
        plain = self.pack_settings("plain", UnzipDir=host(self.target()))
        p, _ = self.drive(plain, ["find", MAIN, "rect", "item", "1001", "press", "2", "gone"])
        self.assertEqual(d.numbers("rect"), p.numbers("rect"))
        self.assertEqual(d.numbers("item 1001"), p.numbers("item 1001"))
        # Button texts need the label text set.
        self.assertEqual(d.text(1001), "Unzip")

    def test_browse_cancelled_leaves_the_field(self):
        exe = self.pack_settings(UnzipDir=host(self.target()))
        d, r = self.drive(exe, [
            "find", MAIN, "press", "1004", "find", "Browse for Folder", "shot", "browse",
            "press", "2", "gone", "find", MAIN, "text", "1003", "press", "2", "gone"])
        self.assertEqual(r.code, 0, d.lines)
        self.assertEqual(d.text(1003), host(self.target()))
        self.assertFalse(os.path.exists(self.target()))

    def test_system_close(self):
        exe = self.pack_settings(UnzipDir=host(self.target()))
        d, r = self.drive(exe, ["find", MAIN, "close", "gone"])
        self.assertEqual(r.code, 0, d.lines)
        self.assertFalse(os.path.exists(self.target()))
        self.assertTrue(r.log.endswith("Closing log from WinMain.\r\nexitCode = 0\r\n"), r.log)


class HighDpi(WindowsOnly, DialogCase):
    """At 144 dots per inch (150 %) the dialogs grow with their font and
    keep their layout. The program does not declare itself aware of the
    resolution: the sizes and button places the settings give are pixels
    meant for 96, and a system that scales the program keeps them right."""

    KEY = "HKCU\\Control Panel\\Desktop"
    IDS = ("1014", "1017", "1003", "1004", "1001", "2", "1013", "1008")

    def layout(self, exe, dpi):
        wine_setting(self.KEY, "LogPixels", str(dpi), "REG_DWORD")
        steps = ["find", MAIN, "rect"]
        for id in self.IDS:
            steps += ["item", id]
        d, r = self.drive(exe, steps + ["shot", "main-dialog-%ddpi" % dpi, "press", "2", "gone"])
        self.assertEqual(r.code, 0, d.lines)
        return d.numbers("rect")[2:], {id: d.numbers("item " + id) for id in self.IDS}

    def test_main_dialog_grows_and_keeps_its_layout(self):
        exe = self.pack_settings(UnzipDir=host(self.target()))
        self.addCleanup(wine_setting, self.KEY, "LogPixels", "96", "REG_DWORD")
        normal, _ = self.layout(exe, 96)
        (width, height), boxes = self.layout(exe, 144)
        self.assertGreater(width, 1.2 * normal[0])
        self.assertGreater(height, 1.2 * normal[1])
        for id, (x, y, w, h) in boxes.items():
            self.assertTrue(0 <= x and x + w <= width and 0 <= y and y + h <= height, (id, boxes[id]))
        for a in self.IDS:
            for b in self.IDS:
                if a < b:
                    ax, ay, aw, ah = boxes[a]
                    bx, by, bw, bh = boxes[b]
                    apart = ax + aw <= bx or bx + bw <= ax or ay + ah <= by or by + bh <= ay
                    self.assertTrue(apart, "%s %s overlaps %s %s" % (a, boxes[a], b, boxes[b]))


class PasswordDialog(WindowsOnly, DialogCase):
    PASSWORD = "Sesam-0ffne-dich"

    def packed(self, **values):
        return self.pack_settings(password=self.PASSWORD, UnzipDir=host(self.target()),
                                  ShowMain=0, ShowProgress=0, **values)

    def test_wrong_then_right(self):
        exe = self.packed(PwTitle="Пароль", PwCaption=JAPANESE)
        d, r = self.drive(exe, [
            "find", "Пароль", "text", "1014", "text", "1", "text", "2", "shot", "password-dialog",
            "set", "1007", "wrong", "press", "1",
            "find", "Error", "text", "65535", "press", "1", "gone",
            "find", "Пароль", "set", "1007", self.PASSWORD, "press", "1", "gone"])
        self.assertEqual(r.code, 0, d.lines)
        self.assertEqual([d.text(1014), d.text(1), d.text(2)], [JAPANESE, "OK", "Cancel"])
        self.assertEqual(d.text(65535), "Incorrect password.")
        self.assertTree(self.target())
        self.assertNotIn(self.PASSWORD, r.log)

    def test_cancel(self):
        exe = self.packed()
        d, r = self.drive(exe, ["find", "Enter Password", "press", "2", "gone"])
        self.assertEqual(r.code, 1, d.lines)
        self.assertIn("Password is incorrect.\r\n", r.log)
        self.assertFalse(os.path.exists(self.target()))

    def test_system_close_asks_again(self):
        exe = self.packed()
        d, r = self.drive(exe, ["find", "Enter Password", "close", "gone",
                                "find", "Enter Password", "press", "2", "gone"])
        self.assertEqual(r.code, 1, d.lines)
        self.assertFalse(os.path.exists(self.target()))


class ProgressDialog(WindowsOnly, DialogCase):
    def big_tree(self):
        """Enough content for the bar to move in several steps."""
        root = os.path.join(self.dir, "big", "tree")
        os.makedirs(root)
        for i in range(6):
            with open(os.path.join(root, "part%d.bin" % i), "wb") as f:
                f.write(os.urandom(400000))
        return root

    def test_runs_to_the_end_and_fills_the_bar(self):
        target = self.target()
        tree = self.big_tree()
        config = config_file(os.path.join(self.dir, "p.xml"), UnzipDir=host(target), ShowMain=0,
                             ShowProgress=1,
                             ShowFin=1, ProgressTitle="Распаковка", ProgressCaption=JAPANESE,
                             FinCaption="Готово.")
        exe = pack(self.exe(), [tree], config=config)
        # The finish dialog opens over the progress dialog, whose bar then
        # stands at 100.
        d, r = self.drive(exe, [
            "find", "Распаковка", "text", "1014", "shot", "progress-dialog",
            "find", "Finished.", "text", "1014", "again", "Распаковка", "position", "1008",
            "again", "Finished.", "press", "1015", "gone"])
        self.assertEqual(r.code, 0, d.lines)
        self.assertEqual([d.text(1014), d.text(1014, 1)], [JAPANESE, "Готово."])
        self.assertEqual(d.value("position 1008"), "100")
        self.assertEqual(snapshot(os.path.join(target, "tree")), snapshot(tree))
        for line in ("Progress dialog initialization...", "Displayed progress dialog and set timer...",
                     "Received timer event...", "Unzipping from progress dialog..."):
            self.assertIn(line + "\r\n", r.log)
        self.assertTrue(r.log.endswith("Created progress dialog...\r\nLog opened from internal point 4\r\n"
                                       "Return from WinMain without entering message loop...\r\n"
                                       "exitCode = 0\r\n"), r.log)

    def test_closed_before_the_first_tick(self):
        exe = self.pack_settings(UnzipDir=host(self.target()), ShowMain=0, ShowProgress=1)
        d, r = self.drive(exe, ["find", "Unzipping...", "close", "gone"])
        self.assertEqual(r.code, 0, d.lines)
        self.assertFalse(os.path.exists(self.target()))
        self.assertIn("Progress Dialog - Close...\r\n", r.log)
        self.assertNotIn("Unzipping from progress dialog...", r.log)


class FinishDialog(WindowsOnly, DialogCase):
    def test_silent_run_then_finish_dialog(self):
        exe = self.pack_settings(UnzipDir=host(self.target()), ShowMain=0, ShowProgress=0, ShowFin=1,
                                 FinTitle="完了", FinCaption=CYRILLIC, FinOkBtn="Хорошо")
        d, r = self.drive(exe, ["find", "完了", "text", "1014", "text", "1015", "close", "gone"])
        self.assertEqual(r.code, 0, d.lines)
        self.assertEqual([d.text(1014), d.text(1015)], [CYRILLIC, "Хорошо"])
        self.assertTree(self.target())


class ConsoleStandIns(ConsoleOnly, DialogCase):
    def type_passwords(self, exe, passwords):
        """Runs exe on a terminal of its own (a pseudo-terminal) and types
        each password once its prompt has appeared: the prompt turns echo
        off and drops anything typed before it, as password prompts do."""
        master, slave = os.openpty()
        started = start(exe, self.unpack_log(), log=self.log, stdin=slave)
        os.close(slave)
        try:
            for i, password in enumerate(passwords):
                for _ in range(HANG_LIMIT * 20):
                    started.err.seek(0)
                    if started.err.read().count(b"Password: ") > i or started.child.poll() is not None:
                        break
                    time.sleep(0.05)
                os.write(master, password.encode() + b"\n")
            return finish(started)
        finally:
            os.close(master)

    def test_password_from_the_terminal(self):
        target = self.target()
        exe = self.pack_settings(UnzipDir=host(target), ShowMain=0, password="Sesam-0ffne-dich")
        r = self.type_passwords(exe, ["wrong", "Sesam-0ffne-dich"])
        self.assertEqual(r.code, 0, r.stderr)
        self.assertTree(target)
        self.assertEqual(r.stderr.count("Password: "), 2, r.stderr)
        self.assertIn("Error: Incorrect password.", r.stderr)
        self.assertNotIn("wrong", r.stderr)  # no echo

    def test_main_prompt_takes_the_default(self):
        target = self.target()
        exe = self.pack_settings(UnzipDir=host(target), MainUnzipLabel=CYRILLIC, ShowFin=1,
                                 FinCaption=JAPANESE)
        r = self.answer(exe, "\n")
        self.assertEqual(r.code, 0, r.stderr)
        self.assertTree(target)
        self.assertTrue(r.stderr.startswith("%s [%s] " % (CYRILLIC, target)), r.stderr)
        self.assertIn("Finished!\n", r.stderr)
        self.assertTrue(r.stderr.endswith(JAPANESE + "\n"), r.stderr)
        self.assertIn("Showing main dialog...\r\n", r.log)

    def test_empty_answer_warns_then_typed_directory(self):
        typed = self.target("typed")
        exe = self.pack_settings(UnzipDir="null")
        r = self.answer(exe, "\n%s\n" % typed)
        self.assertEqual(r.code, 0, r.stderr)
        self.assertTree(typed)
        self.assertEqual(r.stderr.count("Unzip to dir: [] "), 2, r.stderr)
        self.assertIn("Warning: Please enter an unzip directory.\n", r.stderr)

    def test_end_of_input_closes(self):
        exe = self.pack_settings(UnzipDir=host(self.target()))
        r = self.answer(exe, "")
        self.assertEqual(r.code, 0, r.stderr)
        self.assertFalse(os.path.exists(self.target()))

    def test_progress_line(self):
        target = self.target()
        exe = self.pack_settings(UnzipDir=host(target), ShowMain=0, ShowProgress=1,
                                 ProgressCaption=CYRILLIC)
        r = self.answer(exe, "")
        self.assertEqual(r.code, 0, r.stderr)
        self.assertTree(target)
        self.assertTrue(r.stderr.endswith("\r%s 100%%\n" % CYRILLIC), repr(r.stderr))
        shown = [int(p) for p in re.findall(r"\r%s +(\d+)%%" % CYRILLIC, r.stderr)]
        self.assertEqual(shown, sorted(set(shown)))
        self.assertIn("Unzipping from progress dialog...\r\n", r.log)


if __name__ == "__main__":
    sys.exit(main(sys.argv, __doc__, with_closer=False))
