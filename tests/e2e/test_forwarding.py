#!/usr/bin/python3
"""vemlo.exe forwarding to a real rsyslogd, under Wine, worked from outside.

    tests/with-sim -- test_forwarding.py VEMLO_EXE DRIVER_EXE PROJECT_VERSION [unittest args]

The program, its desktop and the router simulator as in test_vemlo_exe.py;
beside them an rsyslogd of each test's own in the foreground (see
tests/native/syslog_test.py), listening on 127.0.0.1 over UDP and TCP. Cycles
run by a double click on the tray icon. Everything runs under TZ=JST-9, which
Wine turns into the Windows time zone: the messages' times end in +09:00.
"""

import os
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "native"))
os.environ["TZ"] = "JST-9"  # before any Wine process of this run starts

import syslog_test  # noqa: E402
import test_vemlo_exe as base  # noqa: E402
from syslog_test import NEW_1, NEW_2, PAGE_1, PAGE_2, Rsyslog, local_time  # noqa: E402
from wine_desktop import Driver, kill_wine_program, wait_until  # noqa: E402


def page_of(lines):
    return ("\n".join(lines) + "\n").encode("cp932")


def numbered_lines(first, count, day="2024/03/01", width=0):
    """Dated lines, one a second from 10:00:00, padded to `width` characters."""
    lines = []
    for i in range(first, first + count):
        line = "%s %02d:%02d:%02d line %05d" % (day, 10 + i // 3600, i // 60 % 60, i % 60, i)
        lines.append(line + "." * max(0, width - len(line)))
    return lines


class Blackhole:
    """A TCP port that answers no connection: its one place in the accept
    queue taken, the system drops every further SYN, so a connect waits out
    its whole time limit."""

    def __init__(self):
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(0)
        self.port = self.listener.getsockname()[1]
        self.fillers = []
        while True:
            s = socket.socket()
            s.setblocking(False)
            s.connect_ex(("127.0.0.1", self.port))
            self.fillers.append(s)
            if self.refuses_more():
                break
            if len(self.fillers) > 8:
                raise AssertionError("the port kept taking connections")

    def refuses_more(self):
        probe = socket.socket()
        probe.settimeout(1)
        try:
            probe.connect(("127.0.0.1", self.port))
            return False
        except OSError:
            return True
        finally:
            probe.close()

    def close(self):
        for s in self.fillers:
            s.close()
        self.listener.close()


class SlowRelay:
    """A TCP receiver that passes what it reads on to rsyslogd's TCP input, a
    little at a time, so that a delivery of many lines lasts seconds."""

    def __init__(self, target_port, chunk=2048, pause=0.02):
        self.target_port, self.chunk, self.pause = target_port, chunk, pause
        self.listener = socket.socket()
        # A small window: the sender cannot park the whole delivery in buffers.
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(4)
        self.port = self.listener.getsockname()[1]
        self.relayed = 0
        self.closing = False
        threading.Thread(target=self.serve, daemon=True).start()

    def serve(self):
        while not self.closing:
            try:
                conn, _ = self.listener.accept()
            except OSError:
                return
            threading.Thread(target=self.relay, args=(conn,), daemon=True).start()

    def relay(self, conn):
        with conn, socket.create_connection(("127.0.0.1", self.target_port)) as out:
            while True:
                data = conn.recv(self.chunk)
                if not data:
                    return
                out.sendall(data)
                self.relayed += len(data)
                time.sleep(self.pause)

    def close(self):
        self.closing = True
        self.listener.close()


class ForwardingTest(base.VemloExeTest):
    def setUp(self):
        super().setUp()
        self.rsyslog = Rsyslog(self.folder)

    def tearDown(self):
        super().tearDown()  # the program first: it may be sending
        self.rsyslog.stop()

    def queue_file(self):
        return os.path.join(self.folder, "vemlo.%s.queue" % base.login_name())

    def forward_settings(self, server, **values):
        self.write_settings(SyslogServer=server, **values)

    def wait_texts(self, kind, count, seconds=60):
        wait_until(lambda: len(self.rsyslog.texts(kind)) >= count, seconds)
        return self.rsyslog.texts(kind)

    def wait_delivered(self, kind, count, seconds=60):
        """The texts once `count` arrived and the queue is empty (no delivery
        left that could add more)."""
        wait_until(lambda: len(self.rsyslog.texts(kind)) >= count and not os.path.exists(self.queue_file()),
                   seconds)
        return self.rsyslog.texts(kind)

    def cycle(self, page):
        self.put_page(page)
        before = len(self.requests())
        self.double_click_icon()
        self.assertTrue(wait_until(lambda: len(self.requests()) >= before + 2, 60), "no cycle ran")

    def test_each_new_line_arrives_once_in_order(self):
        self.rsyslog.start()
        for kind, facility in [("udp", "daemon"), ("tcp", None)]:
            address = self.rsyslog.address(kind)
            # An archive of its own: lines already archived are not new.
            self.archive = os.path.join(self.folder, "archive-" + kind)
            self.forward_settings(address, SyslogFacility=facility, SaveFolder=base.windows_path(self.archive))
            with open(self.ini, "rb") as f:
                prepared = f.read()
            self.start()

            self.cycle(PAGE_1)
            self.assertEqual(self.wait_delivered(kind, len(NEW_1)), NEW_1, "[%s] first cycle" % kind)
            # Repeats and case variants send nothing; the new lines follow.
            self.cycle(PAGE_2)
            self.assertEqual(self.wait_delivered(kind, len(NEW_1 + NEW_2)), NEW_1 + NEW_2, "[%s] second" % kind)
            self.cycle(PAGE_2)  # nothing new at all
            time.sleep(1)  # a delivery, if one went, would show by now
            received = self.rsyslog.received(kind)
            self.assertEqual([r["text"] for r in received], NEW_1 + NEW_2, "[%s] after a cycle of repeats" % kind)
            for r, line in zip(received, NEW_1 + NEW_2):
                self.assertEqual((r["host"], r["time"], r["app"], r["facility"]),
                                 ("127.0.0.1", local_time(line), "vemlo", facility or "local0"),
                                 "[%s] fields of %r" % (kind, line))
            self.assertEqual(self.message_boxes("Vemlo"), [], "[%s] a report came" % kind)

            # The exit command saves the seven keys and leaves the two alone.
            self.menu_command("x")
            self.assertEqual(self.exit_code(), 0, "[%s] exit code" % kind)
            with open(self.ini, "rb") as f:
                self.assertEqual(f.read(), prepared, "[%s] settings file after the exit command" % kind)
            self.stop()

    def test_receiver_down_for_cycles_then_back(self):
        for kind in ("tcp", "udp"):
            self.rsyslog.stop()
            address = self.rsyslog.address(kind)  # nothing listens now
            self.archive = os.path.join(self.folder, "archive-" + kind)
            self.forward_settings(address, SaveFolder=base.windows_path(self.archive))
            self.start()
            lines = numbered_lines(0, 3)
            self.cycle(page_of(lines))
            rc, text = driver("msgbox", "Vemlo", "30", "press")
            self.assertEqual(rc, 0, "[%s] no report of the failed delivery" % kind)
            self.assertTrue(text.startswith("syslog %s への転送に失敗しました: " % address), "report %r" % text)
            self.assertRegex(text, "\n3 行が転送を待っています\\.?\n$", "[%s] report" % kind)
            self.assertTrue(wait_until(lambda: self.message_boxes("Vemlo") == [], 10), "the report stayed")
            for more in range(2):
                lines += numbered_lines(len(lines), 2)
                self.cycle(page_of(lines))
                time.sleep(1)  # a second report, if one came, would be open now
                self.assertEqual(self.message_boxes("Vemlo"), [], "[%s] the problem was told again" % kind)
            with open(self.queue_file(), "rb") as f:
                self.assertEqual(f.read().count(b"\n") - 1, len(lines), "[%s] lines in the queue" % kind)

            self.rsyslog.start()
            lines += numbered_lines(len(lines), 1)
            self.cycle(page_of(lines))
            self.assertEqual(self.wait_delivered(kind, len(lines)), lines, "[%s] lines once it came back" % kind)
            rc, text = driver("msgbox", "Vemlo", "30", "press")
            self.assertEqual(rc, 0, "[%s] no word that delivery works again" % kind)
            self.assertIn("syslog %s への転送が再開しました: 遅れて届いた行 %d 行" % (address, len(lines) - 1), text)
            self.stop()

    def test_a_transport_windows_lacks_is_told_and_collecting_goes_on(self):
        self.forward_settings("relp://127.0.0.1:2514")
        self.start()
        rc, text = driver("msgbox", "Vemlo", "30", "press")
        self.assertEqual(rc, 0, "no report of the refused address")
        self.assertTrue(text.startswith('SyslogServer "relp://127.0.0.1:2514" は Windows では使えません'),
                        "report %r" % text)
        self.assertTrue(wait_until(lambda: self.message_boxes("Vemlo") == [], 10), "the report stayed")
        self.put_page(base.TWO_DAY_PAGE)
        self.double_click_icon()
        expected = base.expected_day_files(base.TWO_DAY_PAGE)
        self.assertEqual(self.wait_archive(expected), expected, "archive of a cycle without forwarding")
        self.assertFalse(os.path.exists(self.queue_file()), "lines were queued for a refused address")
        self.assertEqual(self.message_boxes("Vemlo"), [], "the cycle reported an error")

    def test_kill_during_delivery_loses_nothing(self):
        self.rsyslog.start()
        relay = SlowRelay(self.rsyslog.ports["tcp"])
        try:
            lines = numbered_lines(0, 2400, width=180)
            self.forward_settings("tcp://127.0.0.1:%d" % relay.port)
            self.start()
            self.cycle(page_of(lines))
            total = sum(len(line) for line in lines)
            self.assertTrue(wait_until(lambda: relay.relayed > total // 10, 60), "the delivery never began")
            self.assertLess(relay.relayed, total * 9 // 10, "the delivery was over before the kill")
            kill_wine_program(self.exe, self.program.process)
            self.stop()

            # Started again with the receiver itself: what waits goes at once.
            self.forward_settings(self.rsyslog.address("tcp"))
            self.start()
            wait_until(lambda: set(lines) <= set(self.rsyslog.texts("tcp")) and not os.path.exists(self.queue_file()),
                       90)
            received = self.rsyslog.texts("tcp")
            missing = [line for line in lines if line not in set(received)]
            self.assertEqual(missing[:3], [], "%d of %d lines missing" % (len(missing), len(lines)))
            self.assertEqual(set(received), set(lines), "lines that are none of the page's")
        finally:
            relay.close()

    def test_menu_opens_while_the_receiver_hangs(self):
        hole = Blackhole()
        waiter = None
        try:
            self.forward_settings("tcp://127.0.0.1:%d" % hole.port)
            self.start()
            # The menu's watcher waits before the cycle: its own start under
            # Wine takes longer than the connect's time limit.
            waiter = subprocess.Popen([base.WINE_RUN, driver.exe, "menu", "60", "ready"], stdin=subprocess.DEVNULL,
                                      stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
            self.assertEqual(waiter.stdout.readline(), b"ready\n", "the driver did not start")
            self.cycle(page_of(numbered_lines(0, 3)))
            # The delivery's connect now waits out its 5 s on a port that
            # never answers.
            self.desktop.click(self.icon, 3)
            clicked = time.monotonic()
            rect = waiter.stdout.readline()
            opened = time.monotonic()
            self.assertEqual(waiter.wait(30), 0, "no menu opened")
            # Against a message loop held by the delivery the menu would open
            # only at the connect's end, after the failure's report.
            self.assertLess(opened - clicked, 2.0, "the menu took %.1f s" % (opened - clicked))
            self.assertEqual(self.message_boxes("Vemlo"), [], "the delivery ended before the menu opened")
            self.desktop.keys(tuple(int(n) for n in rect.split()), "Escape")
            rc, text = driver("msgbox", "Vemlo", "30", "press")
            self.assertEqual(rc, 0, "the hung delivery was never reported")
            self.assertIn("への転送に失敗しました", text, "report %r" % text)
        finally:
            if waiter and waiter.poll() is None:
                waiter.kill()
                waiter.wait()
            if waiter:
                waiter.stdout.close()
            hole.close()


# Only the cases above: those of test_vemlo_exe.py run there.
for name in dir(base.VemloExeTest):
    if name.startswith("test"):
        setattr(ForwardingTest, name, None)

driver = None

if __name__ == "__main__":
    if len(sys.argv) < 4:
        sys.exit("usage: test_forwarding.py VEMLO_EXE DRIVER_EXE PROJECT_VERSION [unittest args]")
    if not syslog_test.RSYSLOGD:
        print("rsyslogd is not installed", file=sys.stderr)
        sys.exit(77)
    base.VEMLO_EXE, base.FILE_VERSION = sys.argv[1], base.four_part_version(sys.argv[3])
    driver = base.driver = Driver(sys.argv[2])
    unittest.main(argv=[sys.argv[0]] + sys.argv[4:], verbosity=2)
