"""The benchmark's harness: running commands, paired timing through
bench/pairs.c, statistics, and the lines and closing summary it prints. The
parts (the individual benchmarks) are in bench.py."""

import os
import statistics
import subprocess
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
BUILD = ROOT / "build"
WORK = BUILD / "bench"  # the fixtures and the compiled helpers (pairs, stamp, ...)

summary = []  # (what, figure, target, met) for the closing table


def say(text=""):
    print(text, flush=True)


def run(command, **options):
    options.setdefault("check", True)
    return subprocess.run([str(part) for part in command], **options)


def output(command, **options):
    return run(command, capture_output=True, text=True, **options).stdout


def load_average():
    return os.getloadavg()[0]


def wait_for_quiet(max_load):
    if max_load is None:
        return
    deadline = time.monotonic() + 300
    while load_average() >= max_load and time.monotonic() < deadline:
        time.sleep(10)


def verdict(met):
    return "met" if met else "MISSED"


def record(what, figure, target, met):
    summary.append((what, figure, target, verdict(met)))


# ---------------------------------------------------------------- statistics

def quartiles(values):
    values = sorted(values)
    if len(values) < 4:
        return values[0], statistics.median(values), values[-1]
    q1, q2, q3 = statistics.quantiles(values, n=4, method="inclusive")
    return q1, q2, q3


class Pairs:
    """The runs of one paired comparison, as bench/pairs prints them."""

    def __init__(self, text):
        self.a, self.b = [], []
        for line in text.splitlines():
            side, _, wall, rss, stamp, cpu = line.split()
            (self.a if side == "A" else self.b).append((int(wall), int(rss), int(stamp), int(cpu)))
        if not self.a or len(self.a) != len(self.b):
            raise SystemExit("bench: the paired runs did not complete")

    def wall(self, side):
        return [run[0] for run in side]

    def rss(self, side):
        return [run[1] for run in side]

    def stamp(self, side):
        return [run[2] for run in side]

    def ratios(self):
        return [a / b for a, b in zip(self.wall(self.a), self.wall(self.b))]

    def stamp_differences(self):
        return [a - b for a, b in zip(self.stamp(self.a), self.stamp(self.b))]

    def cpu_ratio(self):
        """The median over the pairs of A's CPU time over B's."""
        return statistics.median([a[3] / b[3] for a, b in zip(self.a, self.b)])

    def summary(self):
        """The pairs' ratio with its quartiles and the CPU time ratio, as text."""
        q1, q2, q3 = quartiles(self.ratios())
        return f"{q2:.3f} (p25 {q1:.3f}, p75 {q3:.3f}), CPU time {self.cpu_ratio():.3f}"


def paired(a, b, runs, warmup, mode="wall", env=None, cwd=None, pause_ms=0, cpu=None):
    # Fixtures of 50 MB were just written: their write-back must not run
    # during the measurement.
    os.sync()
    # pairs' own complaints go straight to our standard error.
    pin = ["taskset", "-c", cpu] if cpu is not None else []
    done = run(pin + [WORK / "pairs", runs, warmup, mode, pause_ms, "--"] + list(a) + ["--"] + list(b),
               stdout=subprocess.PIPE, text=True, env=env, cwd=cwd)
    return Pairs(done.stdout)


def ms(ns):
    return f"{ns / 1e6:.1f}"


def us(ns):
    return f"{ns / 1e3:.0f}"


def mib(kib):
    return f"{kib / 1024:.1f}"


def time_table(rows, unit=ms, unit_name="ms"):
    """rows: (label, values in ns, peak RSS values in KiB or None)."""
    say(f"    {'':28} {'median ' + unit_name:>12} {'p25':>8} {'p75':>8} {'peak RSS MiB':>13}")
    for label, values, rss in rows:
        q1, q2, q3 = quartiles(values)
        rss_text = mib(statistics.median(rss)) if rss else "-"
        say(f"    {label:28} {unit(q2):>12} {unit(q1):>8} {unit(q3):>8} {rss_text:>13}")


def ratio_lines(pairs, target, what):
    q1, q2, q3 = quartiles(pairs.ratios())
    of_medians = statistics.median(pairs.wall(pairs.a)) / statistics.median(pairs.wall(pairs.b))
    say(f"    ratio A/B, median of {len(pairs.a)} pairs: {q2:.3f} "
        f"(pairs' p25 {q1:.3f}, p75 {q3:.3f}; ratio of the medians {of_medians:.3f})"
        f"  target <= {target}: {verdict(q2 <= target)}")
    say(f"    CPU time (user + system) ratio, median of the pairs: {pairs.cpu_ratio():.3f}")
    record(what, f"{q2:.3f}", f"<= {target}", q2 <= target)
    return q2


# ---------------------------------------------------------------- the parts

def run_parts(steps, wanted, max_load):
    """Runs the parts numbered in `wanted` of steps, (number, function,
    arguments) each, with the load average and time of each, then prints the
    summary of every target recorded."""
    loads = []
    for number, function, arguments in steps:
        if number not in wanted:
            continue
        wait_for_quiet(max_load)
        before = load_average()
        say()
        started = time.monotonic()
        function(*arguments)
        after = load_average()
        loads += [before, after]
        say(f"    (load average {before:.2f} before, {after:.2f} after; "
            f"{time.monotonic() - started:.0f} s)")

    say()
    say("Summary")
    for what, figure, target, met in summary:
        say(f"    {what:62} {figure:>12}  {target:>12}  {met}")
    if loads:
        say(f"    one-minute load average during the parts: {min(loads):.2f} to {max(loads):.2f}")
