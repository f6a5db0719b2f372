"""`vemlo show`, the built program, on an archive in a temporary folder as
the collector leaves it (Shift-JIS, CR LF, YYYY/YYYYMMDD.log, lock files and
temporaries beside the day files), its output read back byte for byte.

    show_test.py VEMLO
"""

import datetime
import os
import pty
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

VEMLO = None  # set from the command line
USER = None

# The days of the fixture and their lines, as the router writes them.
DAYS = {
    "2023/20231231.log": ["2023/12/31 23:59:59 PPP 切断しました", "2023/12/31 23:59:59 年末"],
    "2024/20240130.log": ["2024/01/30 08:00:00 PPP up", "2024/01/30 09:00:00 ＬＡＮ ポート 1 リンクアップ"],
    "2024/20240131.log": ["2024/01/31 00:00:01 DHCP lease", "2024/01/31 10:00:00 ppp 切断しました"],
    "2024/20240229.log": ["2024/02/29 12:00:00 ｌａｎ リンクダウン", "2024/02/29 12:00:01 うるう日"],
}
# One line with a byte that starts no character (0xA0), and a lead byte
# left alone at the end of a line.
BAD_DAY = ("2024/20240201.log", b"2024/02/01 00:00:00 bad \xa0 byte\r\n2024/02/01 00:00:01 cut \x82\r\n",
           "2024/02/01 00:00:00 bad \ufffd byte\n2024/02/01 00:00:01 cut \ufffd\n")
# Names that are no day files: each holds a line that must never show.
NOT_DAYS = ["2024/20240131.log.lock", "2024/20240130.log.tmp", "2024/.20240131.log", "2024/notes.txt",
            "2024/20250101.log", "2024/20240230.log", "20240131.log", "2024x/20240131.log", "vemlo.ini.lock",
            "202/2024.log"]
STRAY = "2024/01/31 12:00:00 stray line that no day file holds"


def day_text(names):
    """The output for these day files: their lines in the order given."""
    text = ""
    for name in names:
        if name == BAD_DAY[0]:
            text += BAD_DAY[2]
        else:
            text += "".join(line + "\n" for line in DAYS[name])
    return text


ALL = sorted(list(DAYS) + [BAD_DAY[0]], key=os.path.basename)


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def make_archive(folder):
    # Written out of date order, so that the folder's own order is no help.
    for name in reversed(list(DAYS)):
        write(os.path.join(folder, name), "".join(line + "\r\n" for line in DAYS[name]).encode("cp932"))
    write(os.path.join(folder, BAD_DAY[0]), BAD_DAY[1])
    for name in NOT_DAYS:
        write(os.path.join(folder, name), (STRAY + "\r\n").encode("cp932"))


def run(args, env=None, cwd=None):
    environment = dict(os.environ if env is None else env)
    # A pager that marks its lines: output to a pipe must never go through it.
    environment.setdefault("PAGER", "sed 's/^/paged: /'")
    return subprocess.run([VEMLO, "show"] + args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=environment,
                          cwd=cwd, timeout=60)


def run_on_terminal(args, env, timeout=30):
    """Runs vemlo show with a pseudo-terminal as its standard input and
    output; returns (exit code, what the terminal got, standard error)."""
    master, slave = pty.openpty()
    proc = subprocess.Popen([VEMLO, "show"] + args, stdin=slave, stdout=slave, stderr=subprocess.PIPE, env=env,
                            start_new_session=True)
    os.close(slave)
    got = b""
    deadline = time.monotonic() + timeout
    try:
        while time.monotonic() < deadline:
            ready, _, _ = select.select([master], [], [], 0.1)
            if ready:
                try:
                    chunk = os.read(master, 65536)
                except OSError:  # EIO: every writer has gone
                    break
                if not chunk:
                    break
                got += chunk
            elif proc.poll() is not None and not select.select([master], [], [], 0.2)[0]:
                break
        else:
            raise AssertionError("vemlo show on a terminal did not end within %g s" % timeout)
        code = proc.wait(timeout)
    finally:
        if proc.poll() is None:
            os.killpg(proc.pid, signal.SIGKILL)
            proc.wait()
        os.close(master)
    # The terminal turns each LF into CR LF.
    return code, got.replace(b"\r\n", b"\n").decode("utf-8"), proc.stderr.read().decode()


class Show(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="vemlo-show-")
        self.addCleanup(shutil.rmtree, self.work)
        self.archive = os.path.join(self.work, "archive")
        make_archive(self.archive)
        self.env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": os.path.join(self.work, "home"),
                    "LANG": "C.UTF-8", "TZ": os.environ.get("TZ", "UTC0")}
        os.makedirs(self.env["HOME"])

    def show(self, args, env=None):
        p = run(args, env=self.env if env is None else env)
        return p.returncode, p.stdout.decode("utf-8"), p.stderr.decode()

    def test_lines_in_date_order_as_utf8(self):
        cases = [
            ("every day", [], ALL),
            ("since", ["--since", "2024-01-31"], ALL[2:]),
            ("until, itself included", ["--until=2024-01-30"], ALL[:2]),
            ("one day", ["--since", "2024-01-31", "--until", "2024-01-31"], ["2024/20240131.log"]),
            ("a leap day", ["--since", "2024-02-29", "--until", "2024-02-29"], ["2024/20240229.log"]),
            ("across the year", ["--since", "2023-12-31", "--until", "2024-01-30"], ALL[:2]),
            ("no day in range", ["--since", "2024-03-01"], []),
        ]
        for name, args, days in cases:
            with self.subTest(name):
                self.assertEqual(self.show(["--folder", self.archive] + args), (0, day_text(days), ""))

    def test_grep_is_plain_text_in_any_case(self):
        cases = [
            ("ASCII", "PPP", ["2023/12/31 23:59:59 PPP 切断しました", "2024/01/30 08:00:00 PPP up",
                              "2024/01/31 10:00:00 ppp 切断しました"]),
            ("Japanese", "切断", ["2023/12/31 23:59:59 PPP 切断しました", "2024/01/31 10:00:00 ppp 切断しました"]),
            ("full-width Latin", "Ｌａｎ", ["2024/01/30 09:00:00 ＬＡＮ ポート 1 リンクアップ",
                                           "2024/02/29 12:00:00 ｌａｎ リンクダウン"]),
            ("no pattern: a dot is a dot", "08.00", []),
            ("with a range", "ppp", ["2024/01/31 10:00:00 ppp 切断しました"]),
        ]
        for name, pattern, lines in cases:
            with self.subTest(name):
                args = ["--folder", self.archive, "--grep", pattern]
                if name == "with a range":
                    args += ["--since", "2024-01-31"]
                self.assertEqual(self.show(args), (0, "".join(l + "\n" for l in lines), ""))

    def test_today_and_yesterday_are_local_days(self):
        today = datetime.date.today()
        yesterday = today - datetime.timedelta(days=1)
        for day, word in ((yesterday, "yesterday"), (today, "today")):
            write(os.path.join(self.archive, day.strftime("%Y/%Y%m%d.log")),
                  ("%s %s\r\n" % (day.strftime("%Y/%m/%d 12:00:00"), word)).encode("cp932"))
        line = {w: "%s %s\n" % (d.strftime("%Y/%m/%d 12:00:00"), w) for d, w in ((yesterday, "yesterday"),
                                                                                  (today, "today"))}
        cases = [
            (["--since", "today"], line["today"]),
            (["--since", "yesterday"], line["yesterday"] + line["today"]),
            (["--since", "yesterday", "--until", "yesterday"], line["yesterday"]),
        ]
        for args, expected in cases:
            with self.subTest(" ".join(args)):
                code, out, err = self.show(["--folder", self.archive] + args)
                if datetime.date.today() != today:
                    self.skipTest("the day changed during the test")
                self.assertEqual((code, out, err), (0, expected, ""))

    def test_bad_command_lines_exit_2_with_the_usage(self):
        cases = [
            (["--since", "2024-02-30"], "vemlo: --since \"2024-02-30\" is not a date"),
            (["--until", "31.01.2024"], "vemlo: --until \"31.01.2024\" is not a date"),
            (["--since", "2024-02-01", "--until", "2024-01-01"], "vemlo: --since 2024-02-01 is after --until"),
            (["--folder", "/a", "--config", "/b"], "vemlo: --folder and --config do not go together"),
            (["--tail"], "vemlo: unknown option --tail"),
        ]
        for args, first in cases:
            with self.subTest(" ".join(args)):
                code, out, err = self.show(args)
                self.assertEqual((code, out), (2, ""))
                self.assertTrue(err.startswith(first), err)
                self.assertIn("usage: vemlo show [--since DATE]", err)

    def test_help(self):
        code, out, err = self.show(["--help"])
        self.assertEqual((code, err), (0, ""))
        self.assertIn("usage: vemlo show", out)
        self.assertIn("--grep TEXT", out)
        p = subprocess.run([VEMLO, "--help"], stdout=subprocess.PIPE, timeout=30)
        self.assertIn(b"vemlo show [--since DATE]", p.stdout)

    def test_a_day_file_that_cannot_be_read(self):
        # A directory and a dangling link named like day files: neither can
        # be read, by root neither. The days around them still show.
        os.makedirs(os.path.join(self.archive, "2024", "20240215.log"))
        os.symlink(os.path.join(self.work, "gone.log"), os.path.join(self.archive, "2024", "20240216.log"))
        code, out, err = self.show(["--folder", self.archive])
        self.assertEqual((code, out), (1, day_text(ALL)))
        self.assertEqual(err, "vemlo: cannot read %s/2024/20240215.log: Is a directory\n"
                              "vemlo: cannot read %s/2024/20240216.log: No such file or directory\n"
                         % (self.archive, self.archive))
        # Outside the range they are never opened.
        self.assertEqual(self.show(["--folder", self.archive, "--until", "2024-02-14"]), (0, day_text(ALL[:4]), ""))

    def test_an_archive_folder_that_cannot_be_read(self):
        missing = os.path.join(self.work, "missing")
        self.assertEqual(self.show(["--folder", missing]),
                         (1, "", "vemlo: cannot read the archive folder %s: No such file or directory\n" % missing))
        self.assertEqual(self.show(["--folder", "C:\\Logs\\"]),
                         (1, "", "vemlo: cannot read the archive folder C:\\Logs\\: No such file or directory"
                                 " (SaveFolder \"C:\\Logs\\\" is a Windows path)\n"))

    def test_the_settings_name_the_folder(self):
        settings = os.path.join(self.work, "vemlo.ini")
        with open(settings, "wb") as f:
            f.write(("[%s]\r\nAtermPassword=secret\r\nSaveFolder=%s/\r\n" % (USER, self.archive)).encode())
        self.assertEqual(self.show(["--config", settings, "--until", "2024-01-30"]), (0, day_text(ALL[:2]), ""))

        missing = os.path.join(self.work, "none.ini")
        self.assertEqual(self.show(["--config", missing]),
                         (1, "", "vemlo: cannot read the settings file %s: No such file or directory\n" % missing))
        self.assertFalse(os.path.exists(missing), "show made a settings file")

        # No --config: the default settings file, as the collector finds it.
        home = self.env["HOME"]
        config = os.path.join(home, ".config", "vemlo")
        os.makedirs(config)
        shutil.copy(settings, os.path.join(config, "vemlo.ini"))
        self.assertEqual(self.show(["--since", "2024-02-29"]), (0, day_text(ALL[-1:]), ""))
        env = dict(self.env, XDG_CONFIG_HOME=os.path.join(self.work, "xdg"))
        os.makedirs(os.path.join(self.work, "xdg", "vemlo"))
        shutil.copy(settings, os.path.join(self.work, "xdg", "vemlo", "vemlo.ini"))
        shutil.rmtree(config)
        self.assertEqual(self.show(["--since", "2024-02-29"], env=env), (0, day_text(ALL[-1:]), ""))

        # No settings file at all: the collector's default folder, and
        # nothing made.
        shutil.move(self.archive, os.path.join(home, ".local", "share", "vemlo"))
        self.assertEqual(self.show(["--until", "2023-12-31"]), (0, day_text(ALL[:1]), ""))
        self.assertFalse(os.path.exists(config), "show made the settings folder")

    def test_a_reader_that_goes_away_ends_it_quietly(self):
        # Enough lines to fill every pipe between.
        big = "".join("2024/03/01 00:00:00 line %d\r\n" % i for i in range(200000)).encode()
        write(os.path.join(self.archive, "2024", "20240301.log"), big)
        p = subprocess.Popen([VEMLO, "show", "--folder", self.archive], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, env=self.env)
        first = p.stdout.readline()
        p.stdout.close()
        code = p.wait(60)
        self.assertEqual((first.decode(), code, p.stderr.read().decode()), (day_text(ALL[:1]).split("\n")[0] + "\n",
                                                                           0, ""))

    def test_a_pager_on_a_terminal(self):
        fake = os.path.join(self.work, "bin")
        os.makedirs(fake)
        # The default pager, found in PATH: marks its lines and says with
        # what LESS and LESSCHARSET it ran.
        with open(os.path.join(fake, "less"), "w") as f:
            f.write("#!/bin/sh\necho \"less LESS=$LESS LESSCHARSET=$LESSCHARSET args=$#\"\nsed 's/^/less: /'\n")
        os.chmod(os.path.join(fake, "less"), 0o755)
        base = dict(self.env, TERM="xterm", PATH=fake + ":" + self.env["PATH"])
        day = ["--folder", self.archive, "--since", "2024-02-29"]
        lines = day_text(ALL[-1:])
        marked = lambda mark: "".join(mark + l + "\n" for l in lines.splitlines())
        cases = [
            ("PAGER", dict(base, PAGER="sed 's/^/paged: /'"), day, marked("paged: ")),
            ("SYSTEMD_PAGER wins", dict(base, PAGER="sed 's/^/paged: /'", SYSTEMD_PAGER="sed 's/^/systemd: /'"),
             day, marked("systemd: ")),
            ("the default, with LESS=FRX", base, day, "less LESS=FRX LESSCHARSET=utf-8 args=0\n" + marked("less: ")),
            ("the user's LESS stays", dict(base, LESS="-S", LESSCHARSET="latin1"), day,
             "less LESS=-S LESSCHARSET=latin1 args=0\n" + marked("less: ")),
            ("--no-pager", dict(base, PAGER="sed 's/^/paged: /'"), day + ["--no-pager"], lines),
            ("PAGER=cat is none", dict(base, PAGER="cat"), day, lines),
            ("a dumb terminal", dict(base, PAGER="sed 's/^/paged: /'", TERM="dumb"), day, lines),
        ]
        for name, env, args, expected in cases:
            with self.subTest(name):
                self.assertEqual(run_on_terminal(args, env), (0, expected, ""))

        # What went wrong is said after the pager, and the exit code stays.
        os.makedirs(os.path.join(self.archive, "2024", "20240228.log"))
        code, out, err = run_on_terminal(day[:2] + ["--since", "2024-02-28"], dict(base, PAGER="sed 's/^/p: /'"))
        self.assertEqual((code, out, err), (1, marked("p: "), "vemlo: cannot read %s/2024/20240228.log: Is a directory\n"
                                            % self.archive))

        # A pager the user leaves at once (head): the rest of a large
        # archive is dropped quietly.
        big = "".join("2024/03/01 00:00:00 line %d\r\n" % i for i in range(200000)).encode()
        write(os.path.join(self.archive, "2024", "20240301.log"), big)
        self.assertEqual(run_on_terminal(["--folder", self.archive, "--since", "2024-03-01"],
                                         dict(base, PAGER="head -n 1")),
                         (0, "2024/03/01 00:00:00 line 0\n", ""))


def main():
    global VEMLO, USER
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    VEMLO = os.path.abspath(sys.argv[1])
    import pwd
    USER = pwd.getpwuid(os.geteuid()).pw_name
    result = unittest.TextTestRunner(verbosity=2).run(unittest.defaultTestLoader.loadTestsFromTestCase(Show))
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
