#!/usr/bin/env python3
"""Whole installs against archivers' pipelines, in one run.

A corpus is built from this machine's own files (large programs and
libraries in name order, then licence and documentation text), packed by the
peers (tar + gzip -9, tar + xz -6, tar + zstd -19, each single-threaded) and
by qbxpack into installers of the console module. Installs are timed from
the archive to files on disk: `<decoder> -dc archive | tar -x` for the peers,
the installer run silently for ours (its log lines to /dev/null), each into
an empty folder, best of three; every install is compared with the corpus. Times are CPU seconds
(user + system of the whole pipeline): the machines running this are shared,
so wall time mostly measures the neighbours. Peak RSS is the installer's.

  install_bench.py BUILD_DIR WORK_DIR [megabytes = 80]
"""
import filecmp
import os
import shutil
import subprocess
import sys

TEXT_MB = 8
PROGRAM_DIRS = ["/usr/bin", "/usr/lib/x86_64-linux-gnu", "/usr/lib"]
TEXT_DIRS = ["/usr/share/common-licenses", "/usr/share/doc"]


def regular_files(folder, recursive):
    found = []
    if recursive:
        for root, dirs, files in os.walk(folder):
            dirs.sort()
            found.extend(os.path.join(root, f) for f in files)
    else:
        try:
            found = [os.path.join(folder, f) for f in os.listdir(folder)]
        except OSError:
            return []
    return sorted(p for p in found if os.path.isfile(p) and not os.path.islink(p))


def is_text(path):
    name = os.path.basename(path)
    ext = os.path.splitext(name)[1]
    return (ext in ("", ".txt", ".md") or name == "copyright" or name.startswith(("README", "NEWS"))) and \
        ext != ".gz"


def build_corpus(corpus, megabytes):
    """Large programs and libraries (256 KiB to 16 MiB each) up to the
    budget less the text, then text files: the same machine gives the same
    corpus."""
    if os.path.isdir(corpus):
        shutil.rmtree(corpus)
    os.makedirs(os.path.join(corpus, "bin"))
    os.makedirs(os.path.join(corpus, "text"))
    budget = (megabytes - TEXT_MB) << 20
    taken, names = 0, set()
    for folder in PROGRAM_DIRS:
        for p in regular_files(folder, False):
            size = os.path.getsize(p)
            name = os.path.basename(p)
            if taken >= budget or not (256 << 10 <= size <= 16 << 20) or name in names:
                continue
            if taken + size > budget + (4 << 20):
                continue
            names.add(name)
            shutil.copyfile(p, os.path.join(corpus, "bin", name))
            taken += size
    programs = len(names)
    text = 0
    count = 0
    for folder in TEXT_DIRS:
        for p in regular_files(folder, folder.endswith("doc")):
            if text >= TEXT_MB << 20 or not is_text(p):
                continue
            size = os.path.getsize(p)
            if size == 0 or size > 1 << 20:
                continue
            target = os.path.join(corpus, "text", os.path.relpath(p, "/usr/share").replace("/", "_"))
            shutil.copyfile(p, target)
            text += size
            count += 1
    print("corpus: %.1f MB = %.1f MB from %d programs and libraries + %.1f MB from %d text files" %
          ((taken + text) / 1e6, taken / 1e6, programs, text / 1e6, count))


def run(command, cwd=None, env=None):
    """Runs a shell command; returns (CPU seconds, peak RSS in KiB).

    The peak comes from GNU time, which starts the shell: a process forked
    from this script keeps this script's resident size as its own peak
    across exec (some 14 MiB of Python), which is what the wait status of
    a direct child would report."""
    peak_file = os.path.join(cwd or ".", ".peak-rss")
    process = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", peak_file, "sh", "-c", command],
                               cwd=cwd, env=env)
    _, status, usage = os.wait4(process.pid, 0)
    process.returncode = os.waitstatus_to_exitcode(status)
    if process.returncode != 0:
        sys.exit("bench: failed (%d): %s" % (process.returncode, command))
    with open(peak_file) as f:
        peak = int(f.read().split()[-1])
    os.remove(peak_file)
    return usage.ru_utime + usage.ru_stime, peak


def same_tree(a, b):
    compare = filecmp.dircmp(a, b)
    if compare.left_only or compare.right_only or compare.diff_files or compare.funny_files:
        return False
    _, mismatch, errors = filecmp.cmpfiles(a, b, compare.common_files, shallow=False)
    return not mismatch and not errors and all(
        same_tree(os.path.join(a, d), os.path.join(b, d)) for d in compare.common_dirs)


def best_install(command, work, corpus, runs=3):
    best_time, peak = None, 0
    target = os.path.join(work, "target")
    for _ in range(runs):
        if os.path.isdir(target):
            shutil.rmtree(target)
        os.makedirs(target)
        seconds, rss = run(command, cwd=target)
        if not same_tree(os.path.join(target, "corpus"), corpus):
            sys.exit("bench: the install differs from the corpus: " + command)
        best_time = seconds if best_time is None else min(best_time, seconds)
        peak = max(peak, rss)
    shutil.rmtree(target)
    return best_time, peak


def main():
    build, work = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    megabytes = int(sys.argv[3]) if len(sys.argv) > 3 else 80
    os.makedirs(work, exist_ok=True)
    corpus = os.path.join(work, "corpus")
    build_corpus(corpus, megabytes)
    packer, module = os.path.join(build, "qbxpack"), os.path.join(build, "qbxsfx")

    rows = []
    peers = [("tar + gzip -9", "gzip -9 -n", "gzip -dc"), ("tar + xz -6", "xz -6 -T1", "xz -dc -T1"),
             ("tar + zstd -19", "zstd -19 -T1 -q", "zstd -dc -q")]
    for label, pack, unpack in peers:
        archive = os.path.join(work, "peer.tar.x")
        seconds, _ = run("tar -cf - corpus | %s > %s" % (pack, archive), cwd=work)
        install, _ = best_install("%s %s | tar -xf -" % (unpack, archive), work, corpus)
        rows.append((label, os.path.getsize(archive), seconds, install, None))
        os.remove(archive)
    ours = [("qbxpack lz level 3 solid", "--method lz --level 3 --solid"),
            ("qbxpack lz level 5 solid", "--method lz --level 5 --solid"),
            ("qbxpack auto solid", "--method auto --solid")]
    for label, options in ours:
        installer = os.path.join(work, "installer")
        seconds, _ = run("%s create %s --sfx %s %s corpus" % (packer, options, module, installer), cwd=work)
        install, rss = best_install("%s -s > /dev/null" % installer, work, corpus)
        rows.append((label, os.path.getsize(installer) - os.path.getsize(module), seconds, install, rss))
        os.remove(installer)

    xz = rows[1][1]
    zstd = rows[2][3]
    print("%-26s %9s %9s %11s %9s %12s %9s" % ("what", "size MB", "pack s", "install s", "size/xz",
                                              "install/zstd", "peak MiB"))
    for label, size, pack, install, rss in rows:
        print("%-26s %9.1f %9.1f %11.2f %9.2f %12.2f %9s" %
              (label, size / 1e6, pack, install, size / xz, install / zstd,
               "%.1f" % (rss / 1024) if rss else "-"))
    print("(sizes: ours are the archive part of the installer; times: CPU seconds, installs best of 3)")


if __name__ == "__main__":
    main()
