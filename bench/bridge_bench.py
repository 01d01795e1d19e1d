#!/usr/bin/env python3
"""The bridge round trip (page -> command -> answer) against a bare WebKitGTK
window answering the same calls at once (bare_bridge), in the same run: p50
and p99 with a small, a 1 MiB and a 12 MiB argument and answer. Ours is
measured twice: our bridge alone (bridge_app: the program's shell, bridge and
`greet` serving the bare bridge's own empty page), and the real program on
its home page, whose script heap and motion the bare page does not have. The
sides take turns for a few rounds and each figure is taken over all of a
side's samples, so that a change in the machine's load while they run weighs
on all alike.
  bridge_bench.py --program P --bridge-app A --bare B"""

import argparse
import json
import os
import subprocess
import sys

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "tests", "e2e"))
from webdriver import Harness  # noqa: E402
from bench_report import report  # noqa: E402

ROUNDS = 5
SIZES = (("small", "small"), ("large", "1 MiB"), ("huge", "12 MiB"))


def share(ordered, q):
    """The same quantile as the page's own (bridge_round_trip.js)."""
    return ordered[min(len(ordered) - 1, int(q * len(ordered)))]


def run_alone(command, env):
    """A window of its own that runs the round trip and prints its result."""
    out = subprocess.run(command, env=env, check=True, timeout=300, stdout=subprocess.PIPE).stdout
    return json.loads(out.decode().strip().splitlines()[-1])


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--program", required=True)
    p.add_argument("--bridge-app", required=True)
    p.add_argument("--bare", required=True)
    a = p.parse_args()
    missing = Harness.missing_tools()
    if missing:
        print("bridge round trip not measured: missing " + ", ".join(missing))
        return 1
    js_file = os.path.join(here, "bridge_round_trip.js")
    with open(js_file) as f:
        js = f.read()
    output = os.path.join(os.path.dirname(os.path.abspath(a.bare)), "output", "bridge")
    h = Harness(a.program, output)
    samples = {"ours": {}, "bridge": {}, "bare": {}}
    try:
        s = h.start()
        s.cmd("POST", "/timeouts", {"script": 300000})
        env = h.env(h.display)
        for _ in range(ROUNDS):
            ours = s.execute_async(
                js + "\nconst done = arguments[arguments.length - 1];"
                "bridgeRoundTrips(window.__TIDEWICK__.invoke).then(done, e => done({error: String(e)}));")
            bridge = run_alone([a.bridge_app], env)
            bare = run_alone([a.bare, js_file], env)
            for side, r in (("ours", ours), ("bridge", bridge), ("bare", bare)):
                if "error" in r:
                    raise RuntimeError(r["error"])
                for size, _ in SIZES:
                    samples[side].setdefault(size, []).extend(r[size]["samples"])
    finally:
        h.stop()
    for size, label in SIZES:
        bridge, ours = sorted(samples["bridge"][size]), sorted(samples["ours"][size])
        bare = sorted(samples["bare"][size])
        for name, q in (("p50", 0.5), ("p99", 0.99)):
            goal = "<= 1.2 x" if size != "small" and name == "p50" else ""
            report(f"bridge round trip {label} {name}", share(bridge, q),
                   f"bare WebKitGTK reply {name}", share(bare, q), "ms", goal)
            report(f"program's round trip {label} {name}", share(ours, q),
                   f"bare WebKitGTK reply {name}", share(bare, q), "ms")
    return 0


if __name__ == "__main__":
    sys.exit(main())
