#!/usr/bin/env python3
"""Several processes that collect into one archive folder lose nothing.

Starts WRITERS processes of writer_loop on one folder at once; each runs
cycles that add one new line of its own to the same day file, which holds
some thousand shared lines, so that every cycle reads and rewrites it while
the others do too. Then:
- every line a writer archived in a cycle that succeeded is in the day file;
- the day file holds each line once, and only lines of the pages;
- what the writers' observers were told (what forwarders would send) is
  every line of the day file exactly once: none lost, none twice;
- no temporary file is left.
A cycle that fails (the folder stays busy past the wait) is allowed, as
long as nothing is lost; any other error fails the test.

    writers_test.py [--wine WINE_RUN] WRITER_LOOP
    writers_test.py --mixed WINE_RUN WIN_WRITER_LOOP WRITER_LOOP

With --wine, every writer is the Windows build under Wine; with --mixed,
every other writer is, the rest native: the Linux collector and the Windows
program on one folder.

VEMLO_WRITERS (default 3), VEMLO_WRITER_CYCLES (default 60) and
VEMLO_SHARED_LINES (default 5000) set the load.
"""

import os
import shutil
import subprocess
import sys
import tempfile


def main():
    args = sys.argv[1:]
    wine, mixed = [], False
    if args[:1] in (["--wine"], ["--mixed"]):
        wine, mixed, args = [args[1]], args[0] == "--mixed", args[2:]
    programs = [wine + [args[0]]] if wine else [[args[0]]]
    if mixed:
        programs.append([args[1]])
    writers = int(os.environ.get("VEMLO_WRITERS", "3"))
    cycles = int(os.environ.get("VEMLO_WRITER_CYCLES", "60"))
    shared = int(os.environ.get("VEMLO_SHARED_LINES", "5000"))
    busy = "他のプロセスが使用中です"

    work = tempfile.mkdtemp(prefix="vemlo-writers-")
    folder = os.path.join(work, "archive")
    os.mkdir(folder)
    failures = []
    try:
        children = []
        for w in range(writers):
            program = programs[w % len(programs)]
            where = "Z:" + folder.replace("/", "\\") if len(program) > 1 else folder
            children.append(subprocess.Popen(program + [where, str(w), str(cycles), str(shared)],
                                             stdout=subprocess.PIPE, stderr=subprocess.PIPE))
        outputs = [c.communicate(timeout=540) for c in children]
        archived, told, errors = set(), [], {}
        for w, (child, (out, err)) in enumerate(zip(children, outputs)):
            if child.returncode != 0:
                failures.append("writer %d ended with %d: %s" % (w, child.returncode, err.decode(errors="replace")))
            # The Windows build speaks Shift-JIS.
            lines = out.decode("cp932" if len(programs[w % len(programs)]) > 1 else "utf-8", "replace").splitlines()
            done = 0
            for line in lines:
                if line.startswith("+ "):
                    told.append(line[2:])
                elif line.startswith("ok "):
                    archived.add("2024/03/01 12:00:00 writer %d line %05d" % (w, int(line[3:])))
                    done += 1
                elif line.startswith("error "):
                    message = line.split(": ", 1)[1]
                    key = "busy" if busy in message else message
                    errors[key] = errors.get(key, 0) + 1
            if done + sum(1 for l in lines if l.startswith("error ")) != cycles:
                failures.append("writer %d reported %d of %d cycles" % (w, done, cycles))
        with open(os.path.join(folder, "2024", "20240301.log"), "rb") as f:
            day = f.read().decode().split("\r\n")[:-1]
        print("writers_test: %d writers, %d cycles each, %d shared lines: %d lines archived, errors %r"
              % (writers, cycles, shared, len(day), errors))

        missing = sorted(archived - set(day))
        if missing:
            failures.append("%d lines of good cycles are missing from the day file, as %s"
                            % (len(missing), missing[:3]))
        if len(set(day)) != len(day):
            failures.append("the day file holds %d lines twice" % (len(day) - len(set(day))))
        expected = {"2024/03/01 00:%02d:%02d shared line %06d" % (i // 60 % 60, i % 60, i) for i in range(shared)}
        for w in range(writers):
            expected |= {"2024/03/01 12:00:00 writer %d line %05d" % (w, i) for i in range(cycles)}
        strange = [l for l in day if l not in expected]
        if strange:
            failures.append("lines that no page held: %s" % strange[:3])
        if len(told) != len(set(told)):
            failures.append("%d lines were told to observers twice" % (len(told) - len(set(told))))
        if set(told) != set(day):
            failures.append("observers were told of %d lines the day file lacks and not of %d it holds"
                            % (len(set(told) - set(day)), len(set(day) - set(told))))
        other = {k: v for k, v in errors.items() if k != "busy"}
        if other:
            failures.append("cycles failed: %r" % other)
        left = [os.path.join(r, n) for r, _, names in os.walk(folder) for n in names if n.endswith(".tmp")]
        if left:
            failures.append("temporary files left: %s" % left)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for f in failures:
        print("FAIL " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
