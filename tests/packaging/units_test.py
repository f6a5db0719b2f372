#!/usr/bin/env python3
"""The systemd units of packaging/ against systemd's own tools, and the
collector against the limits the system units put on it.

    units_test.py SOURCE_DIR VEMLO SCENARIO

verify     every unit passes `systemd-analyze verify` without a word
security   `systemd-analyze security --offline=yes`: the system units score
           3.0 or better, the user unit keeps its seccomp protections
service    the collector started as the system units start it: their
           ExecStart= and Environment=, the shipped /etc/vemlo/vemlo.ini
           (no password, section [vemlo]) in a folder mounted read-only,
           the password as the credential of LoadCredential=, a state
           folder for %S; a cycle succeeds and the archive lands there
syscalls   the collector, traced while it runs its cycles (the daemon with a
           reload and a stop, --once with a libcurl fetch and forwarding to
           syslog), makes only system calls the units' SystemCallFilter
           allows and opens only sockets of their RestrictAddressFamilies

Exit code 77: systemd-analyze (or strace, or a mount namespace) is missing.
"""
import os
import pwd
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

SOURCE, VEMLO, SCENARIO = sys.argv[1:4]
PACKAGING = os.path.join(SOURCE, "packaging")
SYSTEM_UNITS = ["vemlo.service", "vemlo-once.service", "vemlo-once.timer"]
SCORE_LIMIT = 3.0
# Today's user unit scores 6.2; without its seccomp protections it is 9.6.
USER_SCORE_LIMIT = 6.5

failures = []


def check(name, ok, detail=""):
    print(("ok " if ok else "FAIL ") + name + ("" if ok or not detail else ": " + detail))
    if not ok:
        failures.append(name)


def need(tool):
    if not shutil.which(tool):
        print("skipped: %s is not installed" % tool)
        sys.exit(77)


def configure_units(folder):
    """The units as cmake --install writes them, ExecStart naming the
    collector under test. Returns {name: path}."""
    bindir = os.path.dirname(os.path.abspath(VEMLO))
    units = {}
    for kind, name in [("system", n) for n in SYSTEM_UNITS] + [("user", "vemlo.service")]:
        source = os.path.join(PACKAGING, kind, name)
        text = open(source + ".in").read() if os.path.exists(source + ".in") else open(source).read()
        os.makedirs(os.path.join(folder, kind), exist_ok=True)
        path = os.path.join(folder, kind, name)
        with open(path, "w") as f:
            f.write(text.replace("@VEMLO_BINDIR@", bindir))
        units[(kind, name)] = path
    return units


def analyze(args, runtime_dir):
    env = dict(os.environ, XDG_RUNTIME_DIR=runtime_dir, SYSTEMD_LOG_COLOR="0", SYSTEMD_COLORS="0")
    return subprocess.run(["systemd-analyze"] + args, capture_output=True, text=True, env=env, timeout=60)


def unit_setting(path, key):
    """Every value of KEY in the unit file, in order."""
    values = []
    for line in open(path):
        m = re.match(r"\s*%s=(.*)$" % re.escape(key), line)
        if m:
            values.append(m.group(1).strip())
    return values


def scenario_verify(work):
    units = configure_units(work)
    runtime = tempfile.mkdtemp(dir=work)
    # A unit with a misspelt key: verify must say so, or silence proves nothing.
    broken = os.path.join(work, "system", "broken-check.service")
    with open(broken, "w") as f:
        f.write("[Service]\nExecStart=/bin/true\nProtectSystm=strict\n")
    result = analyze(["verify", "--man=no", broken], runtime)
    check("verify names a misspelt key", "ProtectSystm" in result.stdout + result.stderr,
          result.stdout + result.stderr)
    os.remove(broken)
    for (kind, name), path in sorted(units.items()):
        args = ["verify", "--man=no"] + (["--user"] if kind == "user" else []) + [path]
        result = analyze(args, runtime)
        said = (result.stdout + result.stderr).strip()
        check("%s unit %s passes systemd-analyze verify" % (kind, name), result.returncode == 0 and not said,
              "exit %d: %s" % (result.returncode, said))


def exposure(path, user, runtime):
    args = ["security", "--offline=yes"] + (["--user"] if user else []) + [path]
    result = analyze(args, runtime)
    m = re.search(r"Overall exposure level for \S+: (\d+\.\d+)", result.stdout)
    return (float(m.group(1)) if m else None), result


def scenario_security(work):
    units = configure_units(work)
    runtime = tempfile.mkdtemp(dir=work)
    for name in ("vemlo.service", "vemlo-once.service"):
        score, result = exposure(units[("system", name)], False, runtime)
        print("%s: exposure %s" % (name, score))
        check("system unit %s scores %.1f or better" % (name, SCORE_LIMIT), score is not None and score <= SCORE_LIMIT,
              "%s\n%s%s" % (score, result.stdout, result.stderr))
    score, result = exposure(units[("user", "vemlo.service")], False, runtime)
    print("user vemlo.service: exposure %s" % score)
    check("user unit scores %.1f or better" % USER_SCORE_LIMIT, score is not None and score <= USER_SCORE_LIMIT,
          "%s\n%s%s" % (score, result.stdout, result.stderr))


# --- syscalls -------------------------------------------------------------

def filter_set(words):
    """The system call names of one SystemCallFilter= value (groups expanded
    by systemd-analyze itself)."""
    names = set()
    for word in words.split():
        if word.startswith("@"):
            out = subprocess.run(["systemd-analyze", "syscall-filter", word], capture_output=True, text=True,
                                 timeout=60).stdout
            for line in out.splitlines()[1:]:
                line = line.strip()
                if line and not line.startswith("#"):
                    names |= filter_set(line) if line.startswith("@") else {line}
        else:
            names.add(word)
    return names


def allowed_syscalls(unit):
    """The unit's filter as systemd applies it: allow lists joined, then
    the deny lists (~) taken away."""
    allowed, denied = set(), set()
    for value in unit_setting(unit, "SystemCallFilter"):
        if value.startswith("~"):
            denied |= filter_set(value[1:])
        else:
            allowed |= filter_set(value)
    return allowed - denied


def traced_calls(trace_files):
    calls, families = set(), set()
    for path in trace_files:
        for line in open(path, errors="replace"):
            m = re.match(r"(?:\d+\s+)?([a-z_0-9]+)\(", line)
            if not m:
                continue
            calls.add(m.group(1))
            if m.group(1) in ("socket", "socketpair"):
                f = re.match(r"[a-z_]+\((AF_[A-Z0-9]+|\d+)", line[m.start(1):])
                if f:
                    families.add(f.group(1))
    return calls, families


def wait_for(what, condition, limit=60):
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.05)
    check(what, False, "not within %d s" % limit)
    return False


def run_traced(work):
    """Runs the collector's paths under strace; returns the trace files."""
    port = os.environ.get("VEMLO_SIM_PORT")
    sim_dir = os.environ.get("VEMLO_SIM_DIR")
    if not port or not sim_dir:
        print("skipped: needs the router simulator (tests/with-sim)")
        sys.exit(77)
    with open(os.path.join(SOURCE, "tests/sim/sample/system.log"), "rb") as src, \
            open(os.path.join(sim_dir, "bodies/system.log"), "wb") as dst:
        dst.write(src.read())
    plain = "http://127.0.0.1:%s/basic=admin:secret/system.log" % port
    redirected = "http://127.0.0.1:%s/redirect/basic=admin:secret/system.log" % port
    traces = []

    # The daemon as the service runs it: notifications to a socket of our
    # own, a cycle at start, a reload, a stop.
    notify = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
    notify_path = os.path.join(work, "notify")
    notify.bind(notify_path)
    notify.settimeout(60)
    archive = os.path.join(work, "daemon-archive")
    config = os.path.join(work, "vemlo.ini")
    with open(config, "w") as f:
        f.write("[%s]\nAtermPassword=secret\nIntervalTime=1\nSaveFolder=%s/\nLOGURI=%s\n"
                "SyslogServer=udp://127.0.0.1:9\n" % (pwd.getpwuid(os.geteuid()).pw_name, archive, plain))
    os.chmod(config, 0o600)
    trace = os.path.join(work, "daemon.trace")
    traces.append(trace)
    # Minutes of 300 ms: the first cycle comes at once or after 300 ms.
    env = dict(os.environ, NOTIFY_SOCKET=notify_path, VEMLO_TEST_MINUTE_MS="300",
               XDG_STATE_HOME=os.path.join(work, "state"))
    daemon = subprocess.Popen(["strace", "-f", "-qq", "-o", trace, VEMLO, "--config", config], env=env,
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    try:
        messages = []

        def said(prefix, unless=None):
            while not any(m.startswith(prefix) and not (unless and unless in m) for m in messages):
                messages.extend(notify.recv(4096).decode(errors="replace").split("\n"))
            return True

        check("daemon: READY=1", said("READY=1"))
        # The first STATUS= says it started; the next one ends the first cycle.
        check("daemon: a cycle's STATUS=", said("STATUS=", unless="started"))
        # Signals go to the collector, strace's child, not to strace.
        with open("/proc/%d/task/%d/children" % (daemon.pid, daemon.pid)) as f:
            collector = int(f.read().split()[0])
        os.kill(collector, signal.SIGHUP)
        messages.clear()
        check("daemon: READY=1 after the reload", said("READY=1"))
        os.kill(collector, signal.SIGTERM)
        code = daemon.wait(timeout=60)
        check("daemon: exit 0 at SIGTERM", code == 0, daemon.stderr.read().decode(errors="replace"))
    finally:
        if daemon.poll() is None:
            daemon.kill()
            daemon.wait()
        notify.close()
    wait_for("daemon: day files written", lambda: os.path.isdir(archive) and any(os.scandir(archive)))

    # --once through libcurl (a redirect is libcurl's to follow), forwarding
    # to a local syslog socket.
    log_socket = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
    log_path = os.path.join(work, "log")
    log_socket.bind(log_path)
    trace = os.path.join(work, "once.trace")
    traces.append(trace)
    result = subprocess.run(["strace", "-f", "-qq", "-o", trace, VEMLO, "--once", "--user", "admin", "--password",
                             "secret", "--url", redirected, "--folder", os.path.join(work, "once-archive"),
                             "--syslog", "unix:" + log_path],
                            capture_output=True, text=True, timeout=120,
                            env=dict(os.environ, XDG_STATE_HOME=os.path.join(work, "state")))
    log_socket.close()
    check("--once: exit 0", result.returncode == 0, result.stderr)
    return traces


# --- service ----------------------------------------------------------------

def systemd_words(value, specifiers):
    """A command line or assignment list of a unit, split as systemd does
    for these plain cases, with its specifiers replaced."""
    for specifier, replacement in specifiers.items():
        value = value.replace(specifier, replacement)
    return value.split()


def service_run(unit, folders, work):
    """Starts the unit's ExecStart as systemd would set it up for a dynamic
    user: /etc/vemlo read-only (a mount namespace of its own), the state
    folder writable, the credential in $CREDENTIALS_DIRECTORY. Returns the
    Popen, the notification socket and the state folder."""
    etc, var_lib = folders
    specifiers = {"%E": etc, "%S": var_lib}
    config_dir = os.path.join(etc, "vemlo")
    state_dir = os.path.join(var_lib, "vemlo")
    os.makedirs(state_dir, exist_ok=True)
    environment = {"PATH": "/usr/bin:/bin", "HOME": "/", "LANG": "C.UTF-8"}
    for value in unit_setting(unit, "Environment"):
        for word in systemd_words(value, specifiers):
            name, _, text = word.partition("=")
            environment[name] = text
    credentials = os.path.join(work, "credentials")
    os.makedirs(credentials, exist_ok=True)
    for value in unit_setting(unit, "LoadCredential"):
        name, _, source = systemd_words(value, specifiers)[0].partition(":")
        shutil.copyfile(source, os.path.join(credentials, name))
    environment["CREDENTIALS_DIRECTORY"] = credentials
    # As systemd sets it for StateDirectory=.
    if unit_setting(unit, "StateDirectory"):
        environment["STATE_DIRECTORY"] = state_dir
    notify = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
    notify_path = os.path.join(work, "notify-" + os.path.basename(unit))
    notify.bind(notify_path)
    notify.settimeout(0.5)
    environment["NOTIFY_SOCKET"] = notify_path
    # Minutes of 300 ms: the first cycle comes at once or after 300 ms.
    environment["VEMLO_TEST_MINUTE_MS"] = "300"
    command = systemd_words(unit_setting(unit, "ExecStart")[0], specifiers)
    # /etc/vemlo as ConfigurationDirectory= with ProtectSystem=strict leaves it.
    script = 'mount --bind "$1" "$1" && mount -o remount,bind,ro "$1" && shift && exec "$@"'
    namespace = ["unshare", "--mount"] if os.geteuid() == 0 else ["unshare", "--mount", "--map-root-user"]
    process = subprocess.Popen(namespace + ["sh", "-c", script, "sh", config_dir] + command, env=environment,
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, cwd="/")
    return process, notify, state_dir


def scenario_service(work):
    port = os.environ.get("VEMLO_SIM_PORT")
    sim_dir = os.environ.get("VEMLO_SIM_DIR")
    if not port or not sim_dir:
        print("skipped: needs the router simulator (tests/with-sim)")
        sys.exit(77)
    probe = ["unshare", "--mount"] + ([] if os.geteuid() == 0 else ["--map-root-user"]) + ["true"]
    if subprocess.run(probe, capture_output=True).returncode != 0:
        print("skipped: no mount namespace here")
        sys.exit(77)
    units = configure_units(work)
    with open(os.path.join(SOURCE, "tests/sim/sample/system.log"), "rb") as src, \
            open(os.path.join(sim_dir, "bodies/system.log"), "wb") as dst:
        dst.write(src.read())
    url = "http://127.0.0.1:%s/basic=admin:secret/system.log" % port
    etc = os.path.join(work, "etc")
    os.makedirs(os.path.join(etc, "vemlo"))
    # The settings file the package ships, pointed at the simulator.
    shipped = open(os.path.join(PACKAGING, "system", "vemlo.ini")).read()
    with open(os.path.join(etc, "vemlo", "vemlo.ini"), "w") as f:
        f.write(re.sub(r"(?m)^LOGURI=.*$", "LOGURI=" + url, shipped))
    # As an administrator writes it: with an editor's final line break.
    with open(os.open(os.path.join(etc, "vemlo", "password"), os.O_WRONLY | os.O_CREAT, 0o600), "w") as f:
        f.write("secret\n")

    for name in ("vemlo.service", "vemlo-once.service"):
        var_lib = os.path.join(work, name, "var-lib")
        process, notify, state_dir = service_run(units[("system", name)], (etc, var_lib),
                                                 os.path.join(work, name))
        try:
            if name == "vemlo.service":
                messages = []
                deadline = time.monotonic() + 60
                # The first STATUS= says the collector started; the next one
                # tells what became of the first cycle.
                def cycle_status():
                    return [m for m in messages if m.startswith("STATUS=") and "started" not in m]
                while time.monotonic() < deadline and not cycle_status() and process.poll() is None:
                    try:
                        messages.extend(notify.recv(4096).decode(errors="replace").split("\n"))
                    except socket.timeout:
                        pass  # the collector may have ended meanwhile
                check(name + ": READY=1", "READY=1" in messages, messages)
                status = cycle_status()
                check(name + ": the first cycle succeeds", status and "failed" not in status[-1], status)
                process.send_signal(signal.SIGTERM)
            out, _ = process.communicate(timeout=60)
            check(name + ": exit code 0", process.returncode == 0, out)
            # The shipped file holds no password: nothing to warn about.
            check(name + ": no warning about readers of the settings", "may read" not in out, out)
        finally:
            if process.poll() is None:
                process.kill()
                process.communicate()
            notify.close()
        days = sorted(os.path.relpath(os.path.join(root, n), state_dir)
                      for root, _, names in os.walk(state_dir) for n in names if n.endswith(".log"))
        check(name + ": the archive lands in the state folder", "archive/2026/20261211.log" in days, str(days))


def scenario_syscalls(work):
    need("strace")
    units = configure_units(work)
    traces = run_traced(work)
    calls, families = traced_calls(traces)
    # What strace itself and the exec into the collector do are not the
    # collector's: execve starts the traced program before the filter would.
    calls.discard("execve")
    check("the trace saw the collector's cycles", {"connect", "openat", "rename"} <= calls
          or {"connect", "openat", "renameat2"} <= calls, " ".join(sorted(calls)))
    for name in ("vemlo.service", "vemlo-once.service"):
        unit = units[("system", name)]
        allowed = allowed_syscalls(unit)
        outside = sorted(c for c in calls if c not in allowed)
        check("%s: every system call passes SystemCallFilter" % name, not outside, " ".join(outside))
        families_allowed = set(" ".join(unit_setting(unit, "RestrictAddressFamilies")).split())
        outside = sorted(f for f in families if f not in families_allowed)
        check("%s: every socket passes RestrictAddressFamilies" % name, not outside, " ".join(outside))
    unit = units[("user", "vemlo.service")]
    outside = sorted(c for c in calls if c not in allowed_syscalls(unit))
    check("user vemlo.service: every system call passes SystemCallFilter", not outside, " ".join(outside))


def main():
    need("systemd-analyze")
    work = tempfile.mkdtemp(prefix="vemlo-units-")
    try:
        {"verify": scenario_verify, "security": scenario_security, "service": scenario_service,
         "syscalls": scenario_syscalls}[SCENARIO](work)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if failures:
        print("%d failed: %s" % (len(failures), ", ".join(failures)))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
