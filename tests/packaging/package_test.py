#!/usr/bin/env python3
"""scripts/package's artefacts, made from a build tree and used for real.

    package_test.py SOURCE_DIR BUILD_DIR VERSION deb|zip

deb   the .deb from the linux build tree: dpkg -i installs it, vemlo
      --version runs from /usr/bin, every unit lies where systemd looks
      and passes verify there, dpkg -r removes all but the settings file,
      dpkg -P that too. Root only (CI runs on a throwaway machine): 77
      otherwise, and when a vemlo package is installed already.
zip   the Windows zip from the win build tree: the four files, vemlo.exe as
      built, the read-me in Shift-JIS (CP932) with CR LF throughout.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import zipfile

SOURCE, BUILD, VERSION, SCENARIO = sys.argv[1:5]
failures = []


def check(name, ok, detail=""):
    print(("ok " if ok else "FAIL ") + name + ("" if ok or not detail else ": " + str(detail)))
    if not ok:
        failures.append(name)


def skip(why):
    print("skipped: " + why)
    sys.exit(77)


def package(kind, out):
    option = {"deb": "--linux-build", "zip": "--win-build"}[kind]
    result = subprocess.run([os.path.join(SOURCE, "scripts/package"), "--" + kind, option, BUILD, "--out", out],
                            capture_output=True, text=True, timeout=300)
    if result.returncode != 0:
        print(result.stdout + result.stderr)
        sys.exit(1)
    return result.stdout.strip().splitlines()[-1]


def dpkg(*args):
    """dpkg, waiting (up to five minutes) while apt or another dpkg holds
    its lock: dpkg itself does not wait."""
    deadline = time.monotonic() + 300
    while True:
        result = subprocess.run(["dpkg"] + list(args), capture_output=True, text=True, timeout=300)
        said = result.stdout + result.stderr
        if result.returncode == 0 or "lock" not in said or time.monotonic() > deadline:
            return result
        time.sleep(1)


def installed():
    result = subprocess.run(["dpkg-query", "-W", "-f=${Status}", "vemlo"], capture_output=True, text=True)
    # A purged package may stay known as "unknown ok not-installed".
    return result.stdout if result.returncode == 0 and not result.stdout.endswith("not-installed") else ""


def unit_paths(user):
    env = dict(os.environ, XDG_RUNTIME_DIR=tempfile.mkdtemp())
    out = subprocess.run(["systemd-analyze"] + (["--user"] if user else []) + ["unit-paths"],
                         capture_output=True, text=True, env=env, timeout=60).stdout
    return {os.path.normpath(line.strip()) for line in out.splitlines() if line.strip()}


def vemlo_links():
    """Links below /etc/systemd/system that name one of the package's units."""
    found = []
    for root, dirs, names in os.walk("/etc/systemd/system"):
        for name in dirs + names:
            path = os.path.join(root, name)
            if os.path.islink(path) and os.path.basename(os.readlink(path)).startswith("vemlo"):
                found.append(path)
    return found


def scenario_deb(work):
    if os.geteuid() != 0:
        skip("installing a package needs root")
    for tool in ("dpkg", "dpkg-shlibdeps", "systemd-analyze"):
        if not shutil.which(tool):
            skip(tool + " is not installed")
    if installed():
        skip("a vemlo package is installed already (%s); this test installs and purges its own" % installed())

    deb = package("deb", work)
    arch = subprocess.run(["dpkg", "--print-architecture"], capture_output=True, text=True).stdout.strip()
    check("file name", os.path.basename(deb) == "vemlo_%s_%s.deb" % (VERSION, arch), deb)
    fields = subprocess.run(["dpkg-deb", "-f", deb], capture_output=True, text=True).stdout
    depends = re.search(r"^Depends: (.*)$", fields, re.M)
    check("Depends names the C library with a version", depends and re.search(r"\blibc6 \(>= [0-9.]+\)", depends.group(1)),
          fields)
    # Every library the collector links, by the package that holds it here
    # (under either name of a merged /usr).
    linked = re.findall(r"^\s*(\S+) => (/\S+)", subprocess.run(["ldd", os.path.join(BUILD, "vemlo")],
                                                                capture_output=True, text=True).stdout, re.M)
    needed = re.findall(r"\(NEEDED\)\s+Shared library: \[(.*?)\]",
                        subprocess.run(["readelf", "-d", os.path.join(BUILD, "vemlo")], capture_output=True,
                                       text=True).stdout)
    names = [d.split()[0] for d in depends.group(1).split(",")] if depends else []
    check("the collector links libraries", bool(needed))
    for soname, path in linked:
        if soname not in needed:
            continue  # theirs, which their packages depend on
        twin = path[4:] if path.startswith("/usr/") else "/usr" + path
        owner = ""
        for candidate in (path, twin):
            found = subprocess.run(["dpkg", "-S", candidate], capture_output=True, text=True)
            if found.returncode == 0:
                owner = found.stdout.split(":")[0]
                break
        check("Depends names %s, which holds %s" % (owner or "?", soname), owner in names, fields)

    owned = []
    result = dpkg("-i", deb)
    try:
        check("dpkg -i", result.returncode == 0, result.stdout + result.stderr)
        check("installed", installed() == "install ok installed", installed())
        version = subprocess.run(["/usr/bin/vemlo", "--version"], capture_output=True, text=True, timeout=30)
        check("/usr/bin/vemlo --version", version.returncode == 0 and VERSION in version.stdout,
              version.stdout + version.stderr)
        binary = subprocess.run(["readelf", "-S", "/usr/bin/vemlo"], capture_output=True, text=True).stdout
        check("the collector is stripped", ".symtab" not in binary and ".debug_info" not in binary, binary)

        files = dpkg("-L", "vemlo").stdout.split()
        units = [f for f in files if f.endswith((".service", ".timer"))]
        system_paths, user_paths = unit_paths(False), unit_paths(True)
        expected = {"vemlo.service", "vemlo-once.service", "vemlo-once.timer"}
        system_units = {os.path.basename(u) for u in units if os.path.dirname(u) in system_paths}
        user_units = {os.path.basename(u) for u in units if os.path.dirname(u) in user_paths}
        check("system units where systemd looks", system_units == expected, units)
        check("user unit where the user manager looks", user_units == {"vemlo.service"}, units)
        runtime = tempfile.mkdtemp()
        for unit in units:
            user = os.path.dirname(unit) in user_paths and os.path.dirname(unit) not in system_paths
            # The man page is installed too: verify may look it up.
            man = ["--man=yes"] if shutil.which("man") else ["--man=no"]
            verify = subprocess.run(["systemd-analyze", "verify"] + man + (["--user"] if user else []) + [unit],
                                    capture_output=True, text=True, timeout=60,
                                    env=dict(os.environ, XDG_RUNTIME_DIR=runtime))
            said = (verify.stdout + verify.stderr).strip()
            check("installed %s passes verify" % unit, verify.returncode == 0 and not said, said)
        check("man page", "/usr/share/man/man1/vemlo.1.gz" in files, files)
        check("copyright", "/usr/share/doc/vemlo/copyright" in files, files)
        conffiles = subprocess.run(["dpkg-query", "-W", "-f=${Conffiles}", "vemlo"], capture_output=True,
                                   text=True).stdout
        check("the settings file is a conffile", "/etc/vemlo/vemlo.ini" in conffiles, conffiles)
        owned = [f for f in files if os.path.isfile(f)]
        # Enabled by the administrator (systemctl links them without a
        # running systemd): the removal must not leave links to units gone.
        enable = subprocess.run(["systemctl", "enable", "vemlo.service", "vemlo-once.timer"], capture_output=True,
                                text=True, timeout=60)
        check("systemctl enable", enable.returncode == 0, enable.stdout + enable.stderr)
        check("enabled: links in /etc/systemd/system", bool(vemlo_links()), vemlo_links())
        # The administrator's password file, which the purge takes along.
        with open(os.open("/etc/vemlo/password", os.O_WRONLY | os.O_CREAT, 0o600), "w") as f:
            f.write("secret\n")
    finally:
        removed = dpkg("-r", "vemlo")
    check("dpkg -r", removed.returncode == 0, removed.stdout + removed.stderr)
    check("after dpkg -r only the settings are left", installed() == "deinstall ok config-files", installed())
    check("dpkg -r leaves no link to the units", not vemlo_links(), vemlo_links())
    left = [f for f in owned if os.path.exists(f) and f != "/etc/vemlo/vemlo.ini"]
    check("dpkg -r removes every file but the settings", not left, left)
    purged = dpkg("-P", "vemlo")
    check("dpkg -P", purged.returncode == 0, purged.stdout + purged.stderr)
    check("nothing of the package after dpkg -P", not installed() and not os.path.exists("/etc/vemlo"),
          installed() or "/etc/vemlo is left")


def scenario_zip(work):
    path = package("zip", work)
    check("file name", os.path.basename(path) == "vemlo-%s-win32.zip" % VERSION, path)
    with zipfile.ZipFile(path) as z:
        check("zip test", z.testzip() is None)
        folder = "vemlo-%s/" % VERSION
        names = sorted(z.namelist())
        expected = sorted(folder + n for n in ("vemlo.exe", "vemlo.pdf", "README.txt", "LICENSE.txt"))
        check("the four files in one folder", names == expected, names)
        if names != expected:
            return
        member = lambda name: z.read(folder + name)
        with open(os.path.join(BUILD, "vemlo.exe"), "rb") as f:
            check("vemlo.exe as built", member("vemlo.exe") == f.read())
        exe = member("vemlo.exe")
        pe = int.from_bytes(exe[0x3C:0x40], "little")
        check("vemlo.exe is a 32-bit Windows program", exe[:2] == b"MZ" and exe[pe:pe + 6] == b"PE\0\0\x4c\x01")
        check("vemlo.pdf is a PDF", member("vemlo.pdf").startswith(b"%PDF-"))
        for name, must in (("README.txt", ["shell:startup", "vemlo.ini", VERSION, "MIT"]),
                           ("LICENSE.txt", ["MIT License", "Brantor"])):
            data = member(name)
            try:
                text = data.decode("cp932", errors="strict")
            except UnicodeDecodeError as e:
                check(name + " decodes as CP932", False, e)
                continue
            bare = len(re.findall(rb"\r(?!\n)|(?<!\r)\n", data))
            check(name + " has CR LF line ends only", data.endswith(b"\r\n") and bare == 0,
                  "%d bare CR or LF" % bare)
            missing = [m for m in must if m not in text]
            check(name + " says what it must", not missing, missing)
        readme = member("README.txt").decode("cp932")
        check("README.txt is in Japanese", len(re.findall(r"[\u3040-\u30ff]", readme)) > 100)


def main():
    work = tempfile.mkdtemp(prefix="vemlo-package-")
    try:
        {"deb": scenario_deb, "zip": scenario_zip}[SCENARIO](work)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if failures:
        print("%d failed: %s" % (len(failures), ", ".join(failures)))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
