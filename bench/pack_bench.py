#!/usr/bin/env python3
"""Packing against gzip -9 and xz -6, in one run.

The corpus is the install benchmark's (this machine's programs and libraries,
then text). The peers pack a tar of it single-threaded; qbxpack makes a
solid LZ archive at levels 3 and 5. Times are CPU seconds (user + system of
the whole pipeline): the machines running this are shared.

  pack_bench.py BUILD_DIR WORK_DIR [megabytes = 80] [levels = 3,5]
"""
import os
import resource
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from install_bench import build_corpus  # noqa: E402


def cpu_run(command, cwd):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    subprocess.run(command, shell=True, cwd=cwd, check=True)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)


def main():
    build, work = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    megabytes = int(sys.argv[3]) if len(sys.argv) > 3 else 80
    levels = [int(x) for x in (sys.argv[4] if len(sys.argv) > 4 else "3,5").split(",")]
    os.makedirs(work, exist_ok=True)
    corpus = os.path.join(work, "corpus")
    if not os.path.isdir(corpus):
        build_corpus(corpus, megabytes)
    packer = os.path.join(build, "qbxpack")
    out = os.path.join(work, "packed")
    rows = []
    for label, pack in (("tar + gzip -9", "gzip -9 -n"), ("tar + xz -6", "xz -6 -T1")):
        seconds = cpu_run("tar -cf - corpus | %s > %s" % (pack, out), work)
        rows.append((label, os.path.getsize(out), seconds))
    for level in levels:
        if os.path.exists(out):
            os.remove(out)
        seconds = cpu_run("%s create --method lz --level %d --solid %s corpus > /dev/null" % (packer, level, out),
                          work)
        rows.append(("qbxpack lz level %d solid" % level, os.path.getsize(out), seconds))
    os.remove(out)
    gz, xz = rows[0], rows[1]
    print("%-26s %9s %8s %8s %9s %9s" % ("what", "size MB", "pack s", "size/xz", "time/xz", "time/gz"))
    for label, size, seconds in rows:
        print("%-26s %9.2f %8.1f %8.3f %9.2f %9.2f" %
              (label, size / 1e6, seconds, size / xz[1], seconds / xz[2], seconds / gz[2]))


if __name__ == "__main__":
    main()
