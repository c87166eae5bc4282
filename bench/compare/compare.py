#!/usr/bin/env python3
"""The program's two jobs side by side with what a Linux user would run.

Each row runs the real velm binary in batch mode (no terminal, so unattended)
and its peer on the same tree, interleaved and repeated, and prints the
medians of wall and CPU time and their ratios. Trees live under a directory
drive D:, volumes on a shelf drive A:. Building trees and resetting between
runs is not timed. See README.md beside this file.
"""

import argparse
import os
import random
import shutil
import statistics
import subprocess
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]

# Sizes per mode: files of the small tree, bytes of the mixed tree, files of
# the selection walk, bytes restored onto the size= drive, scaling points.
MODES = {
    "quick": dict(small=2_000, mixed=30 << 20, walk=20_000, sized=(1_500, 9_000), scale=(500, 2_000, 5_000), reps=3),
    "full": dict(small=10_000, mixed=300 << 20, walk=100_000, sized=(1_500, 9_000), scale=(1_000, 10_000, 50_000), reps=5),
}

# Options record: compression level, one byte at this offset of xxxMORIX.DAT.
CTYPE_OFFSET = 89
STRONGEST, FASTEST, STORED = b"1", b"3", b"N"


# ---------------------------------------------------------------- trees


class Content:
    """Deterministic file bodies: text-like (compresses to about half), binary
    (incompressible) and sparse (mostly repeats)."""

    def __init__(self, seed=20270104):
        rng = random.Random(seed)
        words = ["".join(chr(97 + rng.randrange(26)) for _ in range(2 + rng.randrange(8))) for _ in range(1000)]
        lines = []
        size = 0
        while size < 4 << 20:
            n = 4 + rng.randrange(10)
            line = " ".join(words[rng.randrange(1000) * rng.randrange(1000) // 1000] for _ in range(n)) + ".\r\n"
            if rng.randrange(8) == 0:
                line = ",".join(str(rng.randrange(100000)) for _ in range(6)) + "\r\n"
            lines.append(line)
            size += len(line)
        self.text = "".join(lines).encode()
        self.binary = rng.randbytes(4 << 20)
        self.rng = rng

    def body(self, size, kind=None):
        kind = kind or ("text" if self.rng.randrange(10) < 7 else "binary")
        out = bytearray()
        while len(out) < size:
            if kind == "sparse":
                out += (b"\0" * 4000 + self.text[self.rng.randrange(1 << 20) :][:96])
                continue
            source = self.text if kind == "text" else self.binary
            start = self.rng.randrange(len(source) - 65536)
            out += source[start : start + min(65536, size - len(out))]
        return bytes(out[:size])


def build_tree(path, files, dirs, sizes, content, kind=None):
    """files spread over dirs directories (two levels), sizes a callable."""
    if (path / ".built").exists():
        return
    if path.exists():
        shutil.rmtree(path)
    for i in range(files):
        d = path / f"D{i % dirs // 10:03d}" / f"S{i % dirs % 10:02d}"
        d.mkdir(parents=True, exist_ok=True)
        (d / f"F{i:06d}.DAT").write_bytes(content.body(sizes(), kind) if sizes else b"")
    (path / ".built").touch()


def build_mixed(path, total, content):
    """Many small files, some medium, a few large: text, binary and sparse."""
    if (path / ".built").exists():
        return
    if path.exists():
        shutil.rmtree(path)
    rng = random.Random(300)
    made, i = 0, 0
    while made < total:
        pick = rng.randrange(100)
        size = rng.randrange(1 << 10, 64 << 10) if pick < 80 else rng.randrange(64 << 10, 2 << 20) if pick < 97 else rng.randrange(4 << 20, 12 << 20)
        size = min(size, total - made)
        kind = ("text", "binary", "sparse")[rng.randrange(3)] if pick >= 80 else None
        d = path / f"M{i % 200 // 10:02d}" / f"N{i % 10}"
        d.mkdir(parents=True, exist_ok=True)
        (d / f"F{i:06d}.BIN").write_bytes(content.body(size, kind))
        made += size
        i += 1
    (path / ".built").touch()


def tree_bytes(path):
    return sum(f.stat().st_size for f in path.rglob("*") if f.is_file() and f.name != ".built")


# ---------------------------------------------------------------- running


def timed(argv, env=None, cwd=None, shell=False):
    """(wall, cpu) of one run; a failing run stops the benchmark."""
    start = time.perf_counter()
    proc = subprocess.Popen(argv, env=env, cwd=cwd, shell=shell, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.perf_counter() - start
    proc.returncode = os.waitstatus_to_exitcode(status)
    err = proc.stderr.read().decode(errors="replace")
    proc.stderr.close()
    if proc.returncode != 0:
        sys.exit(f"failed ({proc.returncode}): {argv}\n{err}")
    return wall, usage.ru_utime + usage.ru_stime


class Velm:
    def __init__(self, binary, work):
        self.binary = str(binary)
        # The headless driver of the restore menus, built beside velm.
        self.menus = str(Path(binary).parent.parent / "bench" / "compare" / "velm_menu_restore")
        self.work = work

    def env(self, home):
        env = dict(os.environ)
        env.pop("VELMORIX_DRIVES", None)
        env.pop("VELM", None)
        env["VELMORIX_HOME"] = str(home)
        return env

    def argv(self, tree, shelf, volume_size, *job):
        shelf_spec = f"A=shelf:{shelf}" + (f",size={volume_size}" if volume_size else "")
        return [self.binary, "--drive", f"D={tree}", "--drive", shelf_spec, *job]

    def home_template(self, ctype):
        """A data directory whose options choose the compression level."""
        home = self.work / f"home-{ctype.decode()}"
        if (home / "VLXMORIX.DAT").exists():
            return home
        empty = self.work / "empty"
        empty.mkdir(exist_ok=True)
        shelf = self.work / "shelf-init"
        # A job with nothing to archive creates the data files and ends well.
        timed(self.argv(empty, shelf, None, "D:\\*.*", "/BA"), env=self.env(home))
        with open(home / "VLXMORIX.DAT", "r+b") as f:
            f.seek(CTYPE_OFFSET)
            f.write(ctype)
        shutil.rmtree(shelf, ignore_errors=True)
        return home

    def archive(self, tree, ctype, volume_size=None, tag="run"):
        """Returns the (home, shelf) the run left and its (wall, cpu)."""
        home = self.work / f"{tag}-home"
        shelf = self.work / f"{tag}-shelf"
        for p in (home, shelf):
            shutil.rmtree(p, ignore_errors=True)
        shutil.copytree(self.home_template(ctype), home)
        shelf.mkdir()
        t = timed(self.argv(tree, shelf, volume_size, "D:\\*.*", "/P", "/ND", "/BA"), env=self.env(home))
        return (home, shelf), t

    def restore(self, archived, target, tag="restore", drive_options="", keep=()):
        """Restores everything archived, through the menus, into the target
        tree emptied of all but `keep` (what else the drive holds)."""
        home, shelf = archived
        run_home = self.work / f"{tag}-home"
        shutil.rmtree(run_home, ignore_errors=True)
        shutil.copytree(home, run_home)
        target.mkdir(parents=True, exist_ok=True)
        for entry in target.iterdir():
            if entry.name not in keep:
                shutil.rmtree(entry) if entry.is_dir() else entry.unlink()
        return timed([self.menus, str(run_home), f"D={target}{drive_options}", f"A=shelf:{shelf}"])


def empty_dir(path):
    shutil.rmtree(path, ignore_errors=True)
    path.mkdir(parents=True)


def median_pair(samples):
    return statistics.median(s[0] for s in samples), statistics.median(s[1] for s in samples)


# ---------------------------------------------------------------- rows


class Bench:
    def __init__(self, args):
        self.args = args
        self.mode = MODES[args.mode]
        self.reps = args.reps or self.mode["reps"]
        self.work = Path(args.work).resolve()
        self.work.mkdir(parents=True, exist_ok=True)
        self.velm = Velm(args.velm, self.work)
        self.content = Content()
        self.results = []

    def small_tree(self, files):
        path = self.work / f"small-{files}"
        rng = random.Random(files)
        build_tree(path, files, 100, lambda: rng.randrange(1 << 10, 8 << 10), self.content)
        return path

    def mixed_tree(self):
        path = self.work / f"mixed-{self.mode['mixed']}"
        build_mixed(path, self.mode["mixed"], self.content)
        return path

    def interleave(self, ours, peer):
        """Alternates which goes first, so neither always meets a cold cache."""
        a, b = [], []
        for rep in range(self.reps):
            if rep % 2:
                b.append(peer())
                a.append(ours())
            else:
                a.append(ours())
                b.append(peer())
        return median_pair(a), median_pair(b)

    def report(self, job, peer_name, goal, ours, peer, note=""):
        ratio = (ours[0] / peer[0], ours[1] / max(peer[1], 1e-6))
        self.results.append((job, peer_name, ours, peer, ratio, goal, note))
        met = "met" if ratio[0] <= goal else "NOT met"
        print(f"{job:58} {ours[0]:8.2f}s {ours[1]:8.2f}s | {peer_name:28} {peer[0]:7.2f}s {peer[1]:7.2f}s "
              f"| {ratio[0]:5.2f}x / {ratio[1]:5.2f}x  goal {goal}x {met} {note}", flush=True)

    # Archive rows -----------------------------------------------------

    def archive_row(self, job, tree, ctype, peer_name, peer_cmd, goal, volume_size=None):
        out = self.work / "peer.out"
        last = {}

        def ours():
            last["run"], t = self.velm.archive(tree, ctype, volume_size)
            return t

        def peer():
            out.unlink(missing_ok=True)
            return timed(peer_cmd.format(tree=tree, out=out), shell=True)

        mine, theirs = self.interleave(ours, peer)
        note = ""
        if ctype != STORED:
            ours_bytes = sum(f.stat().st_size for f in last["run"][1].rglob("*") if f.is_file())
            note = f"(output {ours_bytes / out.stat().st_size:.2f}x the peer's)"
        self.report(job, peer_name, goal, mine, theirs, note)

    def row_stored_one(self):
        tree = self.small_tree(self.mode["small"])
        self.archive_row(f"Archive, stored, {self.mode['small']:,} files 1-8 KB, one volume", tree, STORED,
                         "tar -cf", "tar -cf {out} -C {tree} .", 2.0)

    def row_stored_5m(self):
        tree = self.small_tree(self.mode["small"])
        self.archive_row(f"the same onto 5 MB volumes", tree, STORED, "tar -cf", "tar -cf {out} -C {tree} .", 2.0,
                         volume_size="5M")

    def row_stored_mixed(self):
        self.archive_row(f"Archive, stored, {self.mode['mixed'] >> 20} MB mixed tree", self.mixed_tree(), STORED,
                         "tar -cf", "tar -cf {out} -C {tree} .", 2.0)

    def row_strongest(self):
        self.archive_row(f"Archive, strongest compression, {self.mode['mixed'] >> 20} MB mixed", self.mixed_tree(),
                         STRONGEST, "tar -czf", "tar -czf {out} -C {tree} .", 1.0)

    def row_fastest(self):
        self.archive_row(f"Archive, fastest compression, {self.mode['mixed'] >> 20} MB mixed", self.mixed_tree(),
                         FASTEST, "tar -c | gzip -1", "tar -cf - -C {tree} . | gzip -1 > {out}", 1.2)

    # Restore rows -----------------------------------------------------

    def restore_row(self, job, ctype, peer_name, peer_flags, goal):
        tree = self.small_tree(self.mode["small"])
        archived, _ = self.velm.archive(tree, ctype, tag=f"src-{ctype.decode()}")
        tarball = self.work / f"small.tar{'.gz' if 'z' in peer_flags else ''}"
        subprocess.run(f"tar -c{'z' if 'z' in peer_flags else ''}f {tarball} -C {tree} .", shell=True, check=True)
        target = self.work / "restored"
        peer_target = self.work / "untarred"

        def peer():
            empty_dir(peer_target)
            return timed(["tar", f"-{peer_flags}", str(tarball), "-C", str(peer_target)])

        mine, theirs = self.interleave(lambda: self.velm.restore(archived, target), peer)
        self.check_restored(tree, target)
        self.report(job, peer_name, goal, mine, theirs)

    def check_restored(self, tree, target):
        want = sorted(p.relative_to(tree) for p in tree.rglob("*.DAT"))
        got = sorted(p.relative_to(target) for p in target.rglob("*.DAT"))
        if want != got:
            sys.exit(f"restore brought back {len(got)} of {len(want)} files")

    def row_restore_stored(self):
        self.restore_row(f"Restore through the menus, {self.mode['small']:,} stored files", STORED, "tar -xf", "xf", 2.0)

    def row_restore_compressed(self):
        self.restore_row(f"Restore through the menus, {self.mode['small']:,} compressed", STRONGEST, "tar -xzf", "xzf", 1.5)

    # Selection walk ----------------------------------------------------

    def row_walk(self):
        files = self.mode["walk"]
        tree = self.work / f"walk-{files}"
        build_tree(tree, files, 1000, None, self.content)
        home = self.velm.home_template(STORED)
        shelf = self.work / "walk-shelf"

        def ours():
            shutil.rmtree(shelf, ignore_errors=True)
            # Only files older than 30 days: all are new, so nothing is chosen.
            return timed(self.velm.argv(tree, shelf, None, "D:\\*.*", "/P", "/D:30", "/ND", "/BA"),
                         env=self.velm.env(home))

        def peer():
            return timed(["find", str(tree), "-type", "f", "-mtime", "+30"])

        mine, theirs = self.interleave(ours, peer)
        self.report(f"Automatic selection walk, {files:,} files, nothing chosen", "find -type f -mtime +30", 2.0,
                    mine, theirs)

    # Restore onto a size= drive -----------------------------------------

    def row_sized(self):
        count, size = self.mode["sized"]
        tree = self.work / f"sized-{count}"
        build_tree(tree, count, 100, lambda: size, self.content)
        archived, _ = self.velm.archive(tree, STORED, tag="src-sized")
        # The drive also holds a tree of its own, as a real disk would.
        target = self.work / "sized-drive"
        rng = random.Random(7)
        build_tree(target / "OTHER", self.mode["small"], 100, lambda: rng.randrange(1 << 10, 8 << 10), self.content)

        def restore(drive_options):
            return self.velm.restore(archived, target, "sized", drive_options, keep=("OTHER",))

        mine, theirs = self.interleave(lambda: restore(",size=2G"), lambda: restore(""))
        self.report(f"Restore of {count * size / 1e6:.1f} MB onto a drive with size=", "the same without size=", 1.2,
                    mine, theirs)

    # Scaling -----------------------------------------------------------

    def scaling(self):
        print("\nScaling (stored, one volume): seconds per 1,000 files, wall / CPU", flush=True)
        rows = []
        sizes = self.mode["scale"]
        for files in sizes:
            tree = self.small_tree(files)
            arch, rest = [], []
            archived = None
            for _ in range(self.reps):
                archived, t = self.velm.archive(tree, STORED, tag=f"scale")
                arch.append(t)
                rest.append(self.velm.restore(archived, self.work / "scale-restored"))
            a, r = median_pair(arch), median_pair(rest)
            per = [x * 1000 / files for x in (*a, *r)]
            rows.append(per)
            print(f"  {files:>7,} files  archive {per[0]:6.3f} / {per[1]:6.3f}   restore {per[2]:6.3f} / {per[3]:6.3f}",
                  flush=True)
        # The start-up's fixed cost weighs on the smallest tree only; what
        # must stay flat is the cost of each further file.
        for i, name in ((0, "archive"), (2, "restore")):
            walls = [row[i] for row in rows]
            print(f"  {name}: per-file wall cost at {sizes[-1]:,} files {walls[-1] / walls[0]:.2f}x that at "
                  f"{sizes[0]:,}, at {sizes[-1]:,} {walls[-1] / walls[-2]:.2f}x that at {sizes[-2]:,} (goal: within 1.3x)")


ROWS = ["stored_one", "stored_5m", "stored_mixed", "strongest", "fastest", "restore_stored",
        "restore_compressed", "walk", "sized", "scaling"]


def build_velm():
    build = ROOT / "build-compare"
    subprocess.run(["cmake", "-S", str(ROOT), "-B", str(build), "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
                    "-DVELM_TESTS=OFF", "-DVELM_BENCH=ON"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", str(build), "--target", "velm", "velm_menu_restore"], check=True,
                   stdout=subprocess.DEVNULL)
    return build / "src" / "velm"


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--mode", choices=MODES, default="quick")
    parser.add_argument("--reps", type=int, help="runs of each side per row (default 3 quick, 5 full)")
    parser.add_argument("--rows", default=",".join(ROWS), help="comma-separated subset of: " + ", ".join(ROWS))
    parser.add_argument("--velm", help="the binary to measure, in a build tree with the benchmarks on "
                        "(default: build one in build-compare)")
    parser.add_argument("--work", default="/tmp/velm-compare", help="trees and runs (kept between invocations)")
    args = parser.parse_args()
    args.velm = Path(args.velm).resolve() if args.velm else build_velm()
    bench = Bench(args)
    print(f"{args.mode} mode, {bench.reps} interleaved runs each, medians; velm = {args.velm}", flush=True)
    print(f"{'job':58} {'wall':>9} {'CPU':>9} | {'peer':28} {'wall':>8} {'CPU':>8} | ratio wall / CPU", flush=True)
    for row in args.rows.split(","):
        if row not in ROWS:
            sys.exit(f"unknown row {row}")
        getattr(bench, "scaling" if row == "scaling" else f"row_{row}")()


if __name__ == "__main__":
    main()
