"""Forwarding to syslog, across the real boundary: the Linux collector `vemlo`
beside a router simulator of its own and a real rsyslogd, started here in the
foreground with a configuration of its own (imudp, imtcp and imrelp on
127.0.0.1, imuxsock on a socket of its own), which writes what it receives to
a file; and the notifications of a NOTIFY_SOCKET of the test's own.

    syslog_test.py VEMLO SCENARIO

Exit code 77 (ctest: skipped) when every test of the scenario was skipped:
only when rsyslogd (or, for the crash, strace) is not there.
"""

import datetime
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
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
# an earlier day. A cycle saves each day file once, with all of its page's
# lines: the lines go in the order the archive takes them, day file by day
# file in the order the page reaches them, each in page order.
PAGE_2 = (b"2024/01/30 23:59:59 ntp SYNC\n2024/01/31 00:00:01 DHCP lease\n2024/01/31 08:15:00 WAN \x82 down\n"
          b"2024/02/01 00:00:00 reboot\n2024/01/31 09:00:00 late line\n")
NEW_2 = ["2024/01/31 08:15:00 WAN \ufffd down", "2024/01/31 09:00:00 late line", "2024/02/01 00:00:00 reboot"]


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


class QueueNotWritable(SyslogTest):
    MINUTE_MS = 200  # the throttle's hour is 12 s, longer than the test

    def test_a_queue_that_cannot_record_progress_sends_nothing_and_says_why_once(self):
        # Root ignores the mode: an immutable file is read-only even for it.
        chattr = shutil.which("chattr")
        if not chattr:
            self.skipTest("chattr is not installed")
        address = self.rsyslog.address("tcp")
        self.rsyslog.stop()
        c = self.start_forwarding(address)
        c.wait_for(r" syslog delivery to %s failed: cannot connect to " % re.escape(address))
        [name] = self.queue_files()
        queue = os.path.join(self.work, "state", "vemlo", name)
        p = subprocess.run([chattr, "+i", queue], capture_output=True)
        if p.returncode:
            self.skipTest("chattr +i does not work here: %r" % p.stderr)
        self.addCleanup(subprocess.run, [chattr, "-i", queue])
        self.rsyslog.start()
        problem = (r" syslog delivery to %s failed: syslog queue %s: Operation not permitted; 4 lines wait in the "
                   r"queue$" % (re.escape(address), re.escape(queue)))
        c.wait_for(problem)
        seen = len(self.router.cycles())
        wait_until(lambda: len(self.router.cycles()) >= seen + 5, 15, "five cycles with the queue read-only")
        # Sent, it could not have left the queue, and would go every cycle.
        self.assertEqual(self.rsyslog.texts("tcp"), [])
        self.assertEqual(len([m for m in c.messages() if re.search(problem, " " + m)]), 1, c.messages())
        subprocess.run([chattr, "-i", queue], check=True)
        self.wait_for_texts("tcp", NEW_1)
        c.wait_for(r" syslog delivery to %s works again: 4 lines delivered late$" % re.escape(address))
        seen = len(self.router.cycles())
        wait_until(lambda: len(self.router.cycles()) >= seen + 3, 15, "three more cycles")
        self.stop(c)
        self.assertEqual(self.rsyslog.texts("tcp"), NEW_1)
        self.assertEqual(self.queue_files(), [])


class UdpRefused(SyslogTest):
    MINUTE_MS = 200

    def test_datagrams_the_receiver_refuses_stay_in_the_queue(self):
        address = self.rsyslog.address("udp")
        c = self.start_forwarding(address)
        self.wait_for_texts("udp", NEW_1)
        # No receiver on the port: the system answers ICMP port unreachable.
        self.rsyslog.stop()
        self.router.set_page(PAGE_2)
        c.wait_for(r" syslog delivery to %s failed: cannot send: Connection refused; 3 lines wait in the queue$"
                   % re.escape(address))
        seen = len(self.router.cycles())
        wait_until(lambda: len(self.router.cycles()) >= seen + 5, 15, "five cycles while it refuses")
        self.assertEqual(len(self.queue_files()), 1)
        self.rsyslog.start()
        self.wait_for_texts("udp", NEW_1 + NEW_2)
        c.wait_for(r" syslog delivery to %s works again: 3 lines delivered late$" % re.escape(address))
        seen = len(self.router.cycles())
        wait_until(lambda: len(self.router.cycles()) >= seen + 3, 15, "three more cycles")
        self.stop(c)
        self.assertEqual(self.rsyslog.texts("udp"), NEW_1 + NEW_2, "a line lost or twice")
        self.assertEqual(self.queue_files(), [])


class AddressChange(SyslogTest):
    MINUTE_MS = 200

    def test_the_backlog_follows_the_mended_address(self):
        for how in ("sighup", "restart"):
            with self.subTest(how):
                self.archive = os.path.join(self.work, "archive-" + how)
                self.router.set_page(PAGE_1)
                typo = "tcp://127.0.0.1:%d" % free_port()
                c = self.start_forwarding(typo)
                c.wait_for(r" syslog delivery to %s failed: cannot connect to .*; 4 lines wait in the queue$"
                           % re.escape(typo))
                [old] = self.queue_files()
                self.settings(SyslogServer=self.rsyslog.address("tcp"))
                if how == "sighup":
                    c.send(signal.SIGHUP)
                else:
                    self.stop(c)
                    c = self.start_forwarding(self.rsyslog.address("tcp"))
                c.wait_for(r" syslog: 4 lines waiting in %s, the queue of an earlier address, moved to .*\.queue$"
                           % re.escape(os.path.join(self.work, "state", "vemlo", old)))
                self.wait_for_texts("tcp", NEW_1)
                self.router.set_page(PAGE_2)
                self.wait_for_texts("tcp", NEW_1 + NEW_2)
                self.stop(c)
                self.assertEqual(self.rsyslog.texts("tcp"), NEW_1 + NEW_2, how)
                self.assertEqual(self.queue_files(), [], how)
                self.rsyslog.stop()
                os.unlink(self.rsyslog.out)
                self.rsyslog.start()


class Once(SyslogTest):
    """vemlo --once beside a receiver that is down, its peak memory as the
    system counts it."""

    def once(self, address):
        err = os.path.join(self.work, "once.stderr")
        with open(err, "wb") as f:
            p = subprocess.Popen([ct.VEMLO, "--once", "--user", "admin", "--password", "pw", "--url",
                                  self.router.url(), "--folder", self.archive + "/", "--syslog", address],
                                 env=self.env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=f)
            _, status, usage = os.wait4(p.pid, 0)
        p.returncode = os.waitstatus_to_exitcode(status)
        self.assertEqual(p.returncode, 0, read(err))
        return read(err).decode("utf-8", "replace").splitlines(), usage.ru_maxrss * 1024

    def test_overlong_lines_offered_to_a_down_receiver_keep_memory_small(self):
        if "ASAN_OPTIONS" in os.environ:
            self.skipTest("AddressSanitizer keeps freed memory: the peak says nothing here")
        down = "tcp://127.0.0.1:%d" % free_port()
        # 200 MB offered: forty cycles of one 5 MB line, each on a day of its
        # own (a bigger page costs the fetch and the archive their own
        # multiple of it, forwarding or not).
        days = [datetime.date(2024, 1, 1) + datetime.timedelta(days=n) for n in range(40)]
        peaks = []
        for n, day in enumerate(days):
            self.router.set_page(day.strftime("%Y/%m/%d 00:00:00 ").encode() + b"x" * (5 << 20) + b"\n")
            lines, peak = self.once(down)
            self.assertEqual(len(lines), 1, lines)
            self.assertRegex(lines[0], r"failed: cannot connect to .*; %d lines wait in the queue$" % (n + 1))
            peaks.append(peak)
        self.assertLess(max(peaks), 64 << 20, "peak RSS of each cycle: %r" % peaks)
        # The queue holds what will be sent: forty messages, not 200 MB.
        [queue] = self.queue_files()
        self.assertLess(os.path.getsize(os.path.join(self.work, "state", "vemlo", queue)), 40 * 8192)
        # The next --once to a receiver that is up delivers them, cut as sent.
        self.router.set_page(b"")
        lines, _ = self.once(self.rsyslog.address("tcp"))
        self.assertRegex(lines[0], r"^syslog: 40 lines waiting in .*, the queue of an earlier address, moved to ")
        expected = [day.strftime("%Y/%m/%d 00:00:00 ") + "x" * (7680 - 20) for day in days]
        wait_until(lambda: self.rsyslog.texts("tcp") == expected, 30,
                   "the forty cut lines at the receiver; it holds %d" % len(self.rsyslog.texts("tcp")))
        self.assertEqual(self.queue_files(), [])

    def test_a_full_queue_says_the_whole_drop_of_the_cycle(self):
        down = "tcp://127.0.0.1:%d" % free_port()
        # The queue at its bound, 100,000 lines of two days.
        self.router.set_page(b"".join(b"2024/01/%02d 00:00:00 line %d\n" % (1 + i // 50000, i) for i in range(100000)))
        lines, _ = self.once(down)
        self.assertRegex(lines[-1], r"; 100000 lines wait in the queue$")
        # 5,000 more on five days: each day's lines push as many out.
        self.router.set_page(b"".join(b"2024/02/%02d 00:00:00 more %d\n" % (1 + i // 1000, i) for i in range(5000)))
        lines, _ = self.once(down)
        full = [l for l in lines if " is full: " in l]
        self.assertEqual(len(full), 1, lines)
        self.assertRegex(full[0], r"^syslog queue .* is full: dropped the 5000 oldest lines "
                                  r"\(it keeps 100000 lines, 64 MiB at most\)$")
        self.assertRegex(lines[-1], r"; 100000 lines wait in the queue$")


class StallingReceiver:
    """A TCP receiver that takes a connection and reads nothing until told,
    then every connection to its end: octet-counted messages, a frame cut
    short by the sender's close is none."""

    def __init__(self, port):
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        # A small window: the sender's own buffer is soon all that holds.
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        self.listener.bind(("127.0.0.1", port))
        self.listener.listen(8)
        self.listener.settimeout(0.2)
        self.read_now = threading.Event()
        self.done = threading.Event()
        self.texts = []
        self.lock = threading.Lock()
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _run(self):
        while not self.done.is_set():
            try:
                conn, _ = self.listener.accept()
            except socket.timeout:
                continue
            with conn:
                self.read_now.wait()
                data = b""
                while True:
                    chunk = conn.recv(1 << 20)
                    if not chunk:
                        break
                    data += chunk
            while True:
                space = data.find(b" ")
                if space < 0 or len(data) < space + 1 + int(data[:space]):
                    break
                end = space + 1 + int(data[:space])
                message = data[space + 1:end].decode("utf-8", "replace")
                data = data[end:]
                with self.lock:
                    self.texts.append(message.split(" vemlo - - - ", 1)[1])

    def received(self):
        with self.lock:
            return list(self.texts)

    def stop(self):
        self.read_now.set()
        self.done.set()
        self.thread.join(10)
        self.listener.close()


class FullDisk(SyslogTest):
    MINUTE_MS = 200

    def test_a_full_disk_neither_repeats_a_partial_delivery_nor_hides_its_reason(self):
        state = os.path.join(self.work, "state")
        os.makedirs(state)
        if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=16m", "tmpfs", state],
                          capture_output=True).returncode:
            self.skipTest("cannot mount a tmpfs (needs root)")
        self.addCleanup(subprocess.run, ["umount", "-l", state])
        port = free_port()
        address = "tcp://127.0.0.1:%d" % port
        # 1,500 lines of 7,600 bytes: more than the socket buffers hold.
        lines = ["2024/01/30 00:00:00 %05d " % i + "x" * 7580 for i in range(1500)]
        self.router.set_page("".join(l + "\n" for l in lines).encode())
        c = self.start_forwarding(address)
        c.wait_for(r" syslog delivery to %s failed: cannot connect to .*; 1500 lines wait in the queue$"
                   % re.escape(address))
        self.router.set_page((lines[-1] + "\n").encode())
        filler = os.open(os.path.join(state, "filler"), os.O_WRONLY | os.O_CREAT, 0o600)
        for size in (1 << 20, 4096, 1):
            try:
                while True:
                    os.write(filler, b"f" * size)
            except OSError:
                pass
        os.close(filler)
        # Longer than a page of memory: the last one of the queue has no room.
        self.router.set_page((lines[-1] + "\n2024/01/31 00:00:00 after the disk filled " + "y" * 7000 + "\n").encode())
        no_space = r" 1 new lines will not be forwarded: syslog queue .*: No space left on device$"
        c.wait_for(no_space)
        # The receiver takes what its window and the sender's buffer hold,
        # then nothing: the send times out, part of the lines delivered.
        receiver = StallingReceiver(port)
        self.addCleanup(receiver.stop)
        c.wait_for(r" syslog delivery to %s failed: cannot send: Connection timed out; \d+ lines wait in the queue$"
                   % re.escape(address), timeout=30)
        receiver.read_now.set()
        wait_until(lambda: len(set(receiver.received())) == 1500, 30,
                   "every line at the receiver; it holds %d" % len(set(receiver.received())))
        seen = len(self.router.cycles())
        wait_until(lambda: len(self.router.cycles()) >= seen + 3, 15, "three more cycles")
        self.stop(c)
        got = receiver.received()
        self.assertEqual(len(got), 1500, "%d lines came more than once" % (len(got) - len(set(got))))
        self.assertEqual(got, lines)
        self.assertEqual(len([m for m in c.messages() if re.search(no_space, " " + m)]), 1, c.messages())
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
