"""Forwarding to syslog, across the real boundary: the Linux collector `vemlo`
beside a router simulator of its own and a real rsyslogd, started here in the
foreground with a configuration of its own (imudp, imtcp and imrelp on
127.0.0.1, imuxsock on a socket of its own), which writes what it receives to
a file; and the notifications of a NOTIFY_SOCKET of the test's own.

    syslog_test.py VEMLO SCENARIO

Exit code 77 (ctest: skipped) when every test of the scenario was skipped:
only when rsyslogd (or, for the crash, strace) is not there.
"""

import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

import collector_test as ct
from collector_test import read, wait_until

RSYSLOGD = shutil.which("rsyslogd") or shutil.which("rsyslogd", path="/usr/sbin:/sbin")
FIELDS = ("input", "host", "time", "app", "facility", "text")
INPUTS = {"udp": "imudp", "tcp": "imtcp", "relp": "imrelp", "unix": "imuxsock"}

# Day 30 with two lines, day 31 with a Shift-JIS line, as the router sends them.
KANJI = "2024/01/31 00:00:02 接続 テスト ①"
PAGE_1 = ("2024/01/30 23:59:58 PPP up\n2024/01/30 23:59:59 NTP sync\n2024/01/31 00:00:01 DHCP lease\n"
          + KANJI + "\n").encode("cp932")
NEW_1 = ["2024/01/30 23:59:58 PPP up", "2024/01/30 23:59:59 NTP sync", "2024/01/31 00:00:01 DHCP lease", KANJI]
# A case variant, a repeat, a byte that is no character, a new day, back to
# an earlier day.
PAGE_2 = (b"2024/01/30 23:59:59 ntp SYNC\n2024/01/31 00:00:01 DHCP lease\n2024/01/31 08:15:00 WAN \x82 down\n"
          b"2024/02/01 00:00:00 reboot\n2024/01/31 09:00:00 late line\n")
NEW_2 = ["2024/01/31 08:15:00 WAN \ufffd down", "2024/02/01 00:00:00 reboot", "2024/01/31 09:00:00 late line"]


def free_port(kind=socket.SOCK_STREAM):
    with socket.socket(socket.AF_INET, kind) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def local_time(line):
    """The RFC 3339 time rsyslog shows for a line's own time, in JST-9."""
    m = re.match(r"(\d{4})/(\d\d)/(\d\d) (\d\d:\d\d:\d\d)", line)
    return "%s-%s-%sT%s+09:00" % m.groups()


class Rsyslog:
    """A real rsyslogd in the foreground, listening on ports of its own."""

    def __init__(self, workdir):
        self.dir = os.path.join(workdir, "rsyslog")
        os.makedirs(os.path.join(self.dir, "work"))
        self.out = os.path.join(self.dir, "received.log")
        self.socket = os.path.join(self.dir, "log.sock")
        self.ports = {"udp": free_port(socket.SOCK_DGRAM), "tcp": free_port(), "relp": free_port()}
        self.proc = None

    def address(self, kind):
        return "unix:" + self.socket if kind == "unix" else "%s://127.0.0.1:%d" % (kind, self.ports[kind])

    def start(self):
        conf = os.path.join(self.dir, "rsyslog.conf")
        with open(conf, "w") as f:
            f.write('global(workDirectory="%s")\n' % os.path.join(self.dir, "work"))
            f.write('module(load="imudp")\nmodule(load="imtcp")\nmodule(load="imrelp")\n'
                    'module(load="imuxsock" SysSock.Use="off")\n')
            f.write('template(name="fields" type="string" string="%inputname%|%hostname%|'
                    '%timereported:::date-rfc3339%|%app-name%|%syslogfacility-text%|%msg%\\n")\n')
            f.write('input(type="imudp" address="127.0.0.1" port="%d")\n' % self.ports["udp"])
            f.write('input(type="imtcp" address="127.0.0.1" port="%d")\n' % self.ports["tcp"])
            f.write('input(type="imrelp" address="127.0.0.1" port="%d")\n' % self.ports["relp"])
            f.write('input(type="imuxsock" socket="%s")\n' % self.socket)
            f.write('action(type="omfile" file="%s" template="fields")\n' % self.out)
        with open(os.path.join(self.dir, "rsyslogd.output"), "ab") as log:
            self.proc = subprocess.Popen([RSYSLOGD, "-n", "-f", conf, "-i", os.path.join(self.dir, "pid")],
                                         stdout=log, stderr=log)
        wait_until(lambda: self.listening() or self.proc.poll() is not None, 30, "rsyslogd to listen")
        if self.proc.poll() is not None:
            raise AssertionError("rsyslogd ended: %r" % read(os.path.join(self.dir, "rsyslogd.output")))

    def listening(self):
        if not os.path.exists(self.socket):
            return False
        for kind in ("tcp", "relp"):
            try:
                socket.create_connection(("127.0.0.1", self.ports[kind]), 1).close()
            except OSError:
                return False
        return True

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait(30)
        self.proc = None

    def received(self, kind=None):
        """vemlo's messages (as field dicts) in the order rsyslogd wrote them."""
        rows = []
        for line in (read(self.out) or b"").decode("utf-8", "replace").splitlines():
            fields = dict(zip(FIELDS, line.split("|", 5)))
            if fields.get("app") != "vemlo":
                continue
            if kind and fields["input"] != INPUTS[kind]:
                continue
            rows.append(fields)
        return rows

    def texts(self, kind):
        # The classic format of the local socket leaves the space after the tag.
        return [r["text"][1:] if kind == "unix" else r["text"] for r in self.received(kind)]


class SyslogTest(ct.CollectorTest):
    def setUp(self):
        if not RSYSLOGD:
            self.skipTest("rsyslogd is not installed")
        super().setUp()
        self.router.set_page(PAGE_1)
        self.rsyslog = Rsyslog(self.work)
        self.rsyslog.start()
        self.addCleanup(self.rsyslog.stop)
        self.env = dict(os.environ, TZ="JST-9", XDG_STATE_HOME=os.path.join(self.work, "state"))

    def start_forwarding(self, address, *args, **keys):
        self.settings(SyslogServer=address, **keys)
        return self.start("--now", *args, env=self.env)

    def wait_for_texts(self, kind, expected, timeout=30):
        wait_until(lambda: self.rsyslog.texts(kind) == expected, timeout,
                   "rsyslogd to hold %r by %s; it holds %r" % (expected, kind, self.rsyslog.texts(kind)))

    def queue_files(self):
        folder = os.path.join(self.work, "state", "vemlo")
        return sorted(n for n in os.listdir(folder) if n.endswith(".queue")) if os.path.isdir(folder) else []


class Transports(SyslogTest):
    def test_each_new_line_once_in_order_as_utf8_with_host_and_time(self):
        # (kind, SyslogFacility, facility rsyslog shows)
        for kind, facility, shown in (("udp", None, "local0"), ("tcp", None, "local0"),
                                      ("relp", "local3", "local3"), ("unix", "daemon", "daemon")):
            with self.subTest(kind):
                self.archive = os.path.join(self.work, "archive-" + kind)
                self.router.set_page(PAGE_1)
                keys = {"SyslogFacility": facility} if facility else {}
                c = self.start_forwarding(self.rsyslog.address(kind), **keys)
                c.wait_for(r" forwarding new lines to %s \(facility %s\); undelivered ones wait in "
                           % (re.escape(self.rsyslog.address(kind)), shown))
                self.wait_for_texts(kind, NEW_1)
                self.router.set_page(PAGE_2)
                self.wait_for_texts(kind, NEW_1 + NEW_2)
                # More cycles of the same page add nothing, and send nothing.
                seen = len(self.router.cycles())
                wait_until(lambda: len(self.router.cycles()) >= seen + 3, 15, "three more cycles")
                self.stop(c)
                self.assertEqual(self.rsyslog.texts(kind), NEW_1 + NEW_2, kind)
                rows = self.rsyslog.received(kind)
                self.assertTrue(all(r["facility"] == shown for r in rows), rows)
                if kind != "unix":
                    # The router's host and the line's own time; the local
                    # socket's readers put their own in.
                    self.assertEqual([(r["host"], r["time"]) for r in rows],
                                     [("127.0.0.1", local_time(t)) for t in NEW_1 + NEW_2], kind)
                self.assertEqual([m for m in c.messages() if "syslog" in m and "forwarding" not in m], [], kind)
                self.assertEqual(self.queue_files(), [], "delivered lines stay in the queue")
                self.assertEqual(os.listdir(os.path.join(self.work, "state", "vemlo")), [],
                                 "files stay behind in the state folder")


class ReceiverDown(SyslogTest):
    MINUTE_MS = 200  # the throttle's hour is 12 s, longer than the receiver is down

    def test_lines_archived_while_the_receiver_is_down_arrive_later_once(self):
        for kind in ("tcp", "relp"):
            with self.subTest(kind):
                self.archive = os.path.join(self.work, "archive-" + kind)
                self.router.set_page(PAGE_1)
                c = self.start_forwarding(self.rsyslog.address(kind))
                self.wait_for_texts(kind, NEW_1)
                # Down while nothing is under way: the page adds nothing now.
                self.rsyslog.stop()
                self.router.set_page(PAGE_2)
                failed = r" syslog delivery to %s failed: cannot connect to " % re.escape(self.rsyslog.address(kind))
                c.wait_for(failed)
                self.wait_for_day("20240201", b"2024/02/01 00:00:00 reboot\r\n")
                seen = len(self.router.cycles())
                wait_until(lambda: len(self.router.cycles()) >= seen + 5, 15, "five cycles while it is down")
                self.assertEqual(len(self.queue_files()), 1, "no queue while the receiver is down")
                self.rsyslog.start()
                self.wait_for_texts(kind, NEW_1 + NEW_2)
                c.wait_for(r" syslog delivery to %s works again: 3 lines delivered late$"
                           % re.escape(self.rsyslog.address(kind)))
                seen = len(self.router.cycles())
                wait_until(lambda: len(self.router.cycles()) >= seen + 3, 15, "three more cycles")
                self.stop(c)
                self.assertEqual(self.rsyslog.texts(kind), NEW_1 + NEW_2, "a line twice or missing")
                failures = [m for m in c.messages() if re.search(failed, " " + m)]
                self.assertEqual(len(failures), 1, "the failure was not throttled: %r" % c.messages())
                self.assertEqual(self.queue_files(), [])


class WithoutLibrelp(SyslogTest):
    def test_librelp_loads_only_for_relp_and_its_absence_is_a_delivery_problem(self):
        # A librelp.so.0 that the loader finds first and cannot load: a
        # program linked to librelp would not even start.
        libs = os.path.join(self.work, "libs")
        os.makedirs(libs)
        broken = os.path.join(libs, "librelp.so.0")
        open(broken, "wb").close()
        self.env["LD_LIBRARY_PATH"] = libs
        for kind in ("tcp", "relp"):
            with self.subTest(kind):
                self.archive = os.path.join(self.work, "archive-" + kind)
                self.router.set_page(PAGE_1)
                c = self.start_forwarding(self.rsyslog.address(kind))
                if kind == "relp":
                    address = re.escape(self.rsyslog.address(kind))
                    c.wait_for(r" syslog delivery to %s failed: cannot load librelp\.so\.0: .*file too short; "
                               r"4 lines wait in the queue$" % address)
                    # The archive's work goes on; the next delivery loads
                    # the library again, and finds the real one.
                    self.wait_for_day("20240131", b"2024/01/31 00:00:01 DHCP lease\r\n" + KANJI.encode("cp932")
                                      + b"\r\n")
                    self.assertEqual(self.rsyslog.texts(kind), [])
                    os.remove(broken)
                    c.wait_for(r" syslog delivery to %s works again: 4 lines delivered late$" % address)
                self.wait_for_texts(kind, NEW_1)
                self.stop(c)
                self.assertEqual(self.queue_files(), [])


class Crash(SyslogTest):
    def test_kill_between_the_queue_and_the_day_file_loses_no_line(self):
        strace = shutil.which("strace")
        if not strace or subprocess.run([strace, "-o", "/dev/null", "true"], capture_output=True).returncode:
            self.skipTest("strace cannot trace here")
        address = self.rsyslog.address("tcp")
        once = [ct.VEMLO, "--once", "--user", "admin", "--password", "pw", "--url", self.router.url(),
                "--folder", self.archive + "/", "--syslog", address]
        # SIGKILL at the first rename: the day file's, after the queue took
        # the day's lines and before the day file is replaced.
        p = subprocess.run([strace, "-f", "-o", "/dev/null", "-e", "trace=rename,renameat,renameat2",
                            "-e", "inject=rename,renameat,renameat2:signal=KILL:when=1"] + once,
                           env=self.env, capture_output=True, timeout=60)
        self.assertNotEqual(p.returncode, 0, "vemlo was not killed: %r" % p.stderr)
        self.assertIsNone(self.day("20240130"), "the day file was replaced before the kill")
        self.assertEqual(len(self.queue_files()), 1)
        self.assertEqual(self.rsyslog.texts("tcp"), [])

        p = subprocess.run(once, env=self.env, capture_output=True, timeout=60)
        self.assertEqual((p.returncode, p.stderr), (0, b""))
        received = self.rsyslog.texts("tcp")
        wait_until(lambda: set(self.rsyslog.texts("tcp")) == set(NEW_1), 30,
                   "every line at the receiver; it holds %r" % self.rsyslog.texts("tcp"))
        received = self.rsyslog.texts("tcp")
        # At least once: the lines the crash caught come again with the page.
        self.assertEqual(received[-len(NEW_1):], NEW_1)
        self.assertEqual(self.queue_files(), [])


class Notify(ct.CollectorTest):
    def test_ready_status_reloading_stopping(self):
        path = os.path.join(self.work, "notify")
        listener = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        self.addCleanup(listener.close)
        listener.bind(path)
        listener.settimeout(0.2)
        received = []

        def take():
            try:
                while True:
                    received.append(listener.recv(4096).decode())
            except socket.timeout:
                pass
            return received

        # Forwarding to a port where nothing listens: the backlog shows.
        self.router.set_page(PAGE_1)
        self.settings(SyslogServer="tcp://127.0.0.1:%d" % free_port())
        env = dict(os.environ, NOTIFY_SOCKET=path, XDG_STATE_HOME=os.path.join(self.work, "state"))
        c = self.start("--now", env=env)
        status = re.compile(r"^STATUS=\d\d:\d\d: 4 new lines, 20240131\.log; syslog backlog 4 lines$")
        wait_until(lambda: any(status.match(m) for m in take()), 15, "the first cycle's status")
        self.assertEqual(received[0], "READY=1")
        # Before the first cycle's status, what the collector is about.
        self.assertRegex(received[1], r"^STATUS=\d\d:\d\d: started; the first cycle is under way, then one every "
                                      r"1 min$")

        self.settings(AtermPassword="wrong", IntervalTime="99")
        del received[:]
        c.send(signal.SIGHUP)
        # (A cycle's status may come before the signal is taken.)
        wait_until(lambda: "READY=1" in take(), 15, "READY=1 after the reload")
        # RELOADING=1 and the monotonic clock in the same datagram.
        reloading = next(i for i, m in enumerate(received) if m.startswith("RELOADING=1"))
        self.assertEqual(received[reloading + 1], "READY=1", received)
        m = re.match(r"^RELOADING=1\nMONOTONIC_USEC=(\d+)$", received[reloading])
        self.assertTrue(m, received)
        self.assertLess(abs(int(m.group(1)) / 1e6 - time.clock_gettime(time.CLOCK_MONOTONIC)), 10, received)

        self.settings(AtermPassword="wrong", IntervalTime="1", SyslogServer="")
        c.send(signal.SIGHUP)
        failed = re.compile(r"^STATUS=\d\d:\d\d: failed: HTTP 401 ")
        wait_until(lambda: any(failed.match(m) for m in take()), 15, "a failed cycle's status; got %r" % received)
        self.stop(c)
        take()
        self.assertEqual(received[-1], "STOPPING=1")


class BadAddress(ct.CollectorTest):
    def test_malformed_settings_stop_the_start_naming_key_and_value(self):
        cases = [({"SyslogServer": "tcp//nas"}, 'SyslogServer "tcp//nas" is not a syslog address: it must begin '
                  "with udp://, tcp://, relp:// or unix:"),
                 ({"SyslogServer": "relp://nas"}, 'SyslogServer "relp://nas" is not a syslog address: relp:// needs '
                  "a port (relp://HOST:PORT)"),
                 ({"SyslogServer": "udp://nas", "SyslogFacility": "local9"}, 'SyslogFacility "local9" is not a '
                  "syslog facility (kern, user, mail, daemon, auth, syslog, lpr, news, uucp, cron, authpriv, ftp, "
                  "local0 to local7)")]
        for keys, message in cases:
            with self.subTest(keys):
                self.settings(**keys)
                c = self.start()
                self.assertEqual(c.wait(), 1)
                self.assertEqual(c.lines(), ["vemlo: %s (in %s)" % (message, self.config)])

    def test_malformed_syslog_option_of_once(self):
        p = subprocess.run([ct.VEMLO, "--once", "--url", self.router.url(), "--folder", self.archive,
                            "--syslog", "udp://nas:99999"], capture_output=True, timeout=30)
        self.assertEqual(p.returncode, 2)
        self.assertEqual(p.stderr.decode().splitlines(), [
            'vemlo: --syslog "udp://nas:99999" is not a syslog address: the port must be a number from 1 to 65535'])
        self.assertIsNone(self.day("20240130"))

    def test_a_bad_address_on_sighup_keeps_the_forwarding_in_use(self):
        self.settings(SyslogServer="udp://127.0.0.1:9", IntervalTime="99")
        c = self.start()
        c.wait_for(r" forwarding new lines to udp://127\.0\.0\.1:9 ")
        self.settings(SyslogServer="udp:/x", IntervalTime="99")
        c.send(signal.SIGHUP)
        c.wait_for(r' SyslogServer "udp:/x" is not a syslog address: ')
        self.assertTrue(c.running())
        self.stop(c)
        self.assertFalse([m for m in c.messages() if m.startswith("settings re-read")], c.messages())


def main():
    return ct.run_scenario(globals(), __doc__)


if __name__ == "__main__":
    sys.exit(main())
