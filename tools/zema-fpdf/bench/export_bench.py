#!/usr/bin/env python3
"""export's benchmark: COUNT fasteners on a part, exported to each format, beside check --part.

    tools/zema-fpdf/bench/export_bench.py BUILD [COUNT]      (default 100,000)

The part is zema-check-part-bench's skin with 400 pads (2,006 faces); the recording lays
the fasteners on its lattice, 6.3 mm apart, in routes of 100 (rivets 163768D40, grip 8.0,
D 2 mm, so that about 98,000 of them have a grip finding). Each command runs once; its
time is the wall clock and its memory the child's peak resident size.
"""
import json
import os
import subprocess
import sys
import tempfile
import time


def recording(path, count):
    per_route, columns = 100, 316
    with open(path, "wb") as out:
        lines = ["$$HEAD, KL27.010, 02, ZEMA,  7-3-2005"]
        for k in range(count):
            if k % per_route == 0:
                lines.append("$$PATH, 03R%d, %2d" % (k // per_route, min(per_route, count - k)))
            lines.append("SA 163768D40, 080, 03R%d_%02d, 0, %12.5f, %12.5f, %12.5f, %12.5f, %12.5f, %12.5f, 1, 0, 0"
                         % (k // per_route, k % per_route + 1, 2.0 + 6.3 * (k % columns), 2.0 + 6.3 * (k // columns),
                            0.0, 0.0, 0.0, 1.0))
        out.write(("\r\n".join(lines) + "\r\n").encode("ascii"))


def measured(args):
    start = time.monotonic()
    child = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(child.pid, 0)
    seconds = time.monotonic() - start
    err = child.stderr.read().decode("utf-8", "replace")
    code = os.waitstatus_to_exitcode(status)
    if code not in (0, 1):
        sys.exit("%s: exit %d\n%s" % (" ".join(args), code, err))
    return seconds, usage.ru_maxrss / 1024


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 100000
    work = tempfile.mkdtemp(prefix="zema-export-bench-")
    part, fpdf, rules = (os.path.join(work, n) for n in ("part.stp", "lattice.fpdf", "rules.json"))
    subprocess.run([os.path.join(build, "bench", "zema-check-part-bench"), "--step", part], check=True)
    recording(fpdf, count)
    with open(rules, "w") as f:
        json.dump({"fasteners": {"163768D40": {"diameter": 2.0}}}, f)
    given = ["--part", part, "--wcs", "0", "0", "0", "1", "0", "0", "0", "1", "0", "--rules", rules]
    tool = os.path.join(build, "zema-fpdf")
    print("%d fasteners, the part of 2,006 faces (%s)" % (count, work))
    print("| command | time | peak memory | output |")
    print("|---|---|---|---|")
    seconds, mib = measured([tool, "check", fpdf] + given)
    print("| check --part | %.2f s | %.0f MiB | |" % (seconds, mib))
    for to, name in (("csv", "out.csv"), ("gltf", "out.glb"), ("gltf", "out.gltf"), ("step", "out.step")):
        out = os.path.join(work, name)
        seconds, mib = measured([tool, "export", fpdf, "--to", to, "-o", out] + given)
        print("| export --to %s -o %s | %.2f s | %.0f MiB | %.1f MB |" % (to, name, seconds, mib, os.path.getsize(out) / 1e6))


main()
