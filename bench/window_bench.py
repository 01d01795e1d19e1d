#!/usr/bin/env python3
"""The window's start and idle figures under Xvfb, against bare WebKitGTK
windows of our own in the same run: one with a small page, one showing our
built page. First painted frame (the whole screen sampled every 5 ms), the
home page itself drawn (ours and the bare window with our page), idle PSS of
each whole process tree, idle CPU with the window shown, and ours
hidden to the tray (its close button) and minimised.
  window_bench.py --program P --bare B --sampler S --page DIST [--runs N] [--idle-seconds S]"""

import argparse
import os
import signal
import statistics
import subprocess
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "tests", "e2e"))
from webdriver import Harness  # noqa: E402
from bench_report import report  # noqa: E402

SETTLE_SECONDS = 8  # start-up work done, the page's first scene playing
# A frame with more colours than this shows the home page itself (its text and
# pictures); the start-up page's empty window frame, logo included, has ~450.
HOME_PAGE_COLOURS = 1000



def start_display():
    """Xvfb with a black root (an empty screen has one colour) and openbox,
    which minimising needs."""
    read_fd, write_fd = os.pipe()
    xvfb = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_fd), "-br", "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
        pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_fd)
    with os.fdopen(read_fd, "rb") as r:
        display = ":" + r.readline().decode().strip()
    env = dict(os.environ, DISPLAY=display)
    wm = subprocess.Popen(["openbox", "--sm-disable"], env=env,
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(1)
    return display, [wm, xvfb]


def children_map():
    kids = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                ppid = int(f.read().rsplit(")", 1)[1].split()[1])
        except (OSError, IndexError, ValueError):
            continue
        kids.setdefault(ppid, []).append(int(entry))
    return kids


def tree(pid):
    kids = children_map()
    out, todo = [], [pid]
    while todo:
        p = todo.pop()
        out.append(p)
        todo.extend(kids.get(p, []))
    return out


def pss_kib(pids):
    total = 0
    for p in pids:
        try:
            with open(f"/proc/{p}/smaps_rollup") as f:
                total += sum(int(line.split()[1]) for line in f if line.startswith("Pss:"))
        except OSError:
            pass
    return total


def cpu_ticks(pids):
    ticks = {}
    for p in pids:
        try:
            with open(f"/proc/{p}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            ticks[p] = int(fields[11]) + int(fields[12])  # utime + stime
        except (OSError, IndexError, ValueError):
            pass
    return ticks


def idle_cpu_percent(pid, seconds):
    """Percent of one core the process tree used over `seconds`."""
    before = cpu_ticks(tree(pid))
    t0 = time.monotonic()
    time.sleep(seconds)
    after = cpu_ticks(tree(pid))
    elapsed = time.monotonic() - t0
    used = sum(t - before.get(p, 0) for p, t in after.items())
    return 100.0 * used / os.sysconf("SC_CLK_TCK") / elapsed


def stop(pid):
    pids = tree(pid)
    for p in pids:
        try:
            os.kill(p, signal.SIGTERM)
        except ProcessLookupError:
            pass
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline and any(os.path.exists(f"/proc/{p}") for p in pids):
        time.sleep(0.1)
    for p in pids:
        try:
            os.kill(p, signal.SIGKILL)
        except ProcessLookupError:
            pass


def xdotool(env, *args):
    return subprocess.run(["xdotool", *args], env=env, stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL, text=True, timeout=30).stdout.split()


def shown_window(env, pid, timeout=20):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        ids = xdotool(env, "search", "--onlyvisible", "--pid", str(pid))
        if ids:
            return ids[0]
        time.sleep(0.2)
    return None


def wait_hidden(env, pid, timeout=20):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if not xdotool(env, "search", "--onlyvisible", "--pid", str(pid)):
            return True
        time.sleep(0.2)
    raise RuntimeError("the window did not hide")


class Subject:
    """One thing started under the sampler, each start with a fresh HOME;
    the program's requests to the maker's services go to a loopback sink."""

    def __init__(self, name, command, program, full_colours=0):
        self.name, self.command, self.program = name, command, program
        self.full_colours = full_colours
        self.full_frame = None

    def start(self, display, sampler, scratch):
        self.harness = Harness(self.program, scratch)
        self.harness.display = display
        self.env = self.harness.env(display)
        os.makedirs(scratch, exist_ok=True)
        with open(os.path.join(scratch, "output.log"), "ab") as log:
            run = subprocess.Popen([sampler, "--interval-ms", "5", "--full-colours", str(self.full_colours),
                                    "--", *self.command],
                                   env=self.env, stdout=subprocess.PIPE, stderr=log, text=True)
        out = dict(line.split(" ", 1) for line in run.communicate(timeout=120)[0].splitlines())
        self.pid = int(out["pid"])
        if run.returncode != 0:
            self.stop()
            raise RuntimeError(f"{self.name}: no first frame")
        if float(out["widest_gap_ms"]) > 10:
            print(f"  ({self.name}: samples {out['widest_gap_ms']} ms apart at worst; the machine is busy)")
        self.full_frame = float(out["full_frame_ms"]) if "full_frame_ms" in out else None
        return float(out["first_frame_ms"])

    def stop(self):
        stop(self.pid)
        self.harness.stop()


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--program", required=True)
    p.add_argument("--bare", required=True)
    p.add_argument("--sampler", required=True)
    p.add_argument("--page", required=True, help="the built front end's folder")
    p.add_argument("--runs", type=int, default=5)
    p.add_argument("--idle-seconds", type=float, default=30)
    a = p.parse_args()
    missing = Harness.missing_tools(("openbox", "xdotool"))
    if missing:
        print("window figures not measured: missing " + ", ".join(missing))
        return 1
    scratch = os.path.join(os.path.dirname(os.path.abspath(a.sampler)), "output", "window")
    small = Subject("bare window, small page", [a.bare], a.program)
    same = Subject("bare window, our page", [a.bare, "--serve", a.page], a.program, HOME_PAGE_COLOURS)
    ours = Subject("program", [a.program], a.program, HOME_PAGE_COLOURS)
    subjects = [small, same, ours]
    frames = {s.name: [] for s in subjects}
    home = {s.name: [] for s in (same, ours)}
    pss = {s.name: [] for s in subjects}
    cpu = {}
    display, procs = start_display()
    try:
        for run in range(a.runs):
            for s in subjects:
                frames[s.name].append(s.start(display, a.sampler, scratch))
                if s.name in home and s.full_frame is not None:
                    home[s.name].append(s.full_frame)
                try:
                    time.sleep(SETTLE_SECONDS)
                    pss[s.name].append(pss_kib(tree(s.pid)))
                    if run == a.runs - 1:
                        cpu[s.name] = idle_cpu_percent(s.pid, a.idle_seconds)
                        if s is ours:
                            cpu["hidden"], cpu["minimised"] = hidden_figures(s, a.idle_seconds)
                finally:
                    s.stop()
    finally:
        for proc in procs:
            proc.terminate()
            proc.wait()

    def median(d, s):
        return statistics.median(d[s.name])

    for ref in (small, same):
        report("first painted frame", median(frames, ours), ref.name, median(frames, ref), "ms",
               "<= 1.5 x the bare window" if ref is small else "")
    # The first frame above may be the start-up page's empty window frame;
    # this is the home page itself drawn.
    if home[ours.name] and home[same.name]:
        report("home page drawn", median(home, ours), same.name, median(home, same), "ms")
    for ref in (small, same):
        report("idle PSS, whole process tree", median(pss, ours) / 1024, ref.name,
               median(pss, ref) / 1024, "MiB")
    for ref in (small, same):
        report("idle CPU, shown (% of a core)", cpu[ours.name], ref.name, cpu[ref.name], "%",
               "<= 10 %" if ref is small else "")
    report("idle CPU, hidden to the tray", cpu["hidden"], small.name, cpu[small.name], "%", "< 1 %")
    report("idle CPU, minimised", cpu["minimised"], small.name, cpu[small.name], "%", "< 1 %")
    return 0


def hidden_figures(ours, seconds):
    """Idle CPU hidden to the tray through the title bar's close button, then,
    shown again by a second start, minimised through the window manager."""
    env = ours.env
    window = shown_window(env, ours.pid)
    geometry = dict(line.split("=", 1) for line in xdotool(env, "getwindowgeometry", "--shell", window))
    x = int(geometry["X"]) + int(geometry["WIDTH"]) - 22
    y = int(geometry["Y"]) + 20
    xdotool(env, "mousemove", "--sync", str(x), str(y), "click", "1")
    wait_hidden(env, ours.pid)
    time.sleep(2)
    hidden = idle_cpu_percent(ours.pid, seconds)
    subprocess.run([ours.program], env=env, timeout=30, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    window = shown_window(env, ours.pid)
    if window is None:
        raise RuntimeError("a second start did not show the window again")
    xdotool(env, "mousemove", "0", "0", "windowminimize", "--sync", window)
    wait_hidden(env, ours.pid)
    time.sleep(2)
    return hidden, idle_cpu_percent(ours.pid, seconds)


if __name__ == "__main__":
    sys.exit(main())
