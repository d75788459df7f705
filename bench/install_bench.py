#!/usr/bin/env python3
"""Packing and whole installs against archivers' pipelines, in one run.

A corpus is built from this machine's own files (large programs and
libraries in name order, then licence and documentation text). Each setting
packs it once: the peers a tar of it (tar + gzip -9, tar + xz -6, tar +
zstd -19, each single-threaded), qbxpack an installer of the console module
(on as many threads as the machine runs, its default). That archive is then
installed: `<decoder> -dc archive | tar -x` for the peers, the installer run
silently for ours (its log lines to /dev/null), each into an empty folder,
best of three; every install is compared with the corpus.

Times are CPU seconds (user + system of the whole pipeline), as the machines
running this are shared and wall time mostly measures the neighbours; pack
wall time is shown too, as it is what a second thread buys. Peak RSS is the
installer's. A last line packs the corpus not solid at level 3 on one thread
and on two (wall time, the speed-up), with the load average before and after.

  install_bench.py BUILD_DIR WORK_DIR [megabytes = 80]
"""
import filecmp
import os
import shutil
import subprocess
import sys
import time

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


def run(command, cwd=None):
    """Runs a shell command; returns (CPU seconds, wall seconds, peak RSS
    in KiB).

    The peak comes from GNU time, which starts the shell: a process forked
    from this script keeps this script's resident size as its own peak
    across exec (some 14 MiB of Python), which is what the wait status of
    a direct child would report."""
    peak_file = os.path.join(cwd or ".", ".peak-rss")
    started = time.monotonic()
    process = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", peak_file, "sh", "-c", command], cwd=cwd)
    _, status, usage = os.wait4(process.pid, 0)
    wall = time.monotonic() - started
    process.returncode = os.waitstatus_to_exitcode(status)
    if process.returncode != 0:
        sys.exit("bench: failed (%d): %s" % (process.returncode, command))
    with open(peak_file) as f:
        peak = int(f.read().split()[-1])
    os.remove(peak_file)
    return usage.ru_utime + usage.ru_stime, wall, peak


def load_average():
    """The 1, 5 and 15 minute load averages, as the kernel prints them."""
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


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
        seconds, _, rss = run(command, cwd=target)
        if not same_tree(os.path.join(target, "corpus"), corpus):
            sys.exit("bench: the install differs from the corpus: " + command)
        best_time = seconds if best_time is None else min(best_time, seconds)
        peak = max(peak, rss)
    shutil.rmtree(target)
    return best_time, peak


def pack_ours(packer, module, options, installer, work):
    """Packs the corpus into an installer; returns (archive bytes, CPU s, wall s)."""
    if os.path.exists(installer):
        os.remove(installer)
    cpu, wall, _ = run("%s create -q %s --sfx %s %s corpus" % (packer, options, module, installer), cwd=work)
    return os.path.getsize(installer) - os.path.getsize(module), cpu, wall


def print_table(rows):
    gz, xz, zstd = rows[0], rows[1], rows[2]
    print("%-26s %8s %8s %8s %9s %8s %7s %7s %7s %7s %8s %8s" %
          ("what", "size MB", "pack s", "pack s", "install s", "size/xz", "pack/gz", "pack/gz",
           "pack/xz", "pack/xz", "install/", "peak MiB"))
    print("%-26s %8s %8s %8s %9s %8s %7s %7s %7s %7s %8s %8s" %
          ("", "", "CPU", "wall", "CPU", "", "CPU", "wall", "CPU", "wall", "zstd", ""))
    for label, size, cpu, wall, install, rss in rows:
        print("%-26s %8.1f %8.1f %8.1f %9.2f %8.2f %7.2f %7.2f %7.2f %7.2f %8.2f %8s" %
              (label, size / 1e6, cpu, wall, install, size / xz[1], cpu / gz[2], wall / gz[3],
               cpu / xz[2], wall / xz[3], install / zstd[4], "%.1f" % (rss / 1024) if rss else "-"))


def main():
    build, work = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    megabytes = int(sys.argv[3]) if len(sys.argv) > 3 else 80
    os.makedirs(work, exist_ok=True)
    corpus = os.path.join(work, "corpus")
    build_corpus(corpus, megabytes)
    packer, module = os.path.join(build, "qbxpack"), os.path.join(build, "qbxsfx")
    threads = os.cpu_count() or 1

    load_before = load_average()
    rows = []
    peers = [("tar + gzip -9", "gzip -9 -n", "gzip -dc"), ("tar + xz -6", "xz -6 -T1", "xz -dc -T1"),
             ("tar + zstd -19", "zstd -19 -T1 -q", "zstd -dc -q")]
    archive = os.path.join(work, "peer.tar.x")
    for label, pack, unpack in peers:
        cpu, wall, _ = run("tar -cf - corpus | %s > %s" % (pack, archive), cwd=work)
        install, _ = best_install("%s %s | tar -xf -" % (unpack, archive), work, corpus)
        rows.append((label, os.path.getsize(archive), cpu, wall, install, None))
        os.remove(archive)
    ours = [("qbxpack lz level 3 solid", "--method lz --level 3 --solid"),
            ("qbxpack lz level 5 solid", "--method lz --level 5 --solid"),
            ("qbxpack auto solid", "--method auto --solid")]
    installer = os.path.join(work, "installer")
    for label, options in ours:
        size, cpu, wall = pack_ours(packer, module, options, installer, work)
        install, rss = best_install("%s -s > /dev/null" % installer, work, corpus)
        rows.append((label, size, cpu, wall, install, rss))
    os.remove(installer)
    load_after = load_average()
    print_table(rows)
    print("(sizes: ours are the archive part of the installer; installs: CPU seconds, best of 3; "
          "peers on one thread, qbxpack on %d (its default); load average before %s, after %s)" %
          (threads, load_before, load_after))

    # Entries in parallel: the same archive on one thread and on two.
    load_before = load_average()
    one, two = os.path.join(work, "one-thread"), os.path.join(work, "two-threads")
    size, cpu1, wall1 = pack_ours(packer, module, "--method lz --level 3 --threads 1", one, work)
    _, cpu2, wall2 = pack_ours(packer, module, "--method lz --level 3 --threads 2", two, work)
    load_after = load_average()
    if not filecmp.cmp(one, two, shallow=False):
        sys.exit("bench: --threads 1 and --threads 2 made different archives")
    best_install("%s -s > /dev/null" % two, work, corpus, runs=1)
    os.remove(one)
    os.remove(two)
    print("qbxpack lz level 3 (not solid), %.1f MB: --threads 1 %.1f s wall (%.1f s CPU), --threads 2 "
          "%.1f s wall (%.1f s CPU): speed-up %.2fx (load average before %s, after %s)" %
          (size / 1e6, wall1, cpu1, wall2, cpu2, wall1 / wall2, load_before, load_after))


if __name__ == "__main__":
    main()
