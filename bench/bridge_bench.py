#!/usr/bin/env python3
"""The bridge round trip (page -> command -> answer) in the real program
under Xvfb, against a bare WebKitGTK window answering the same calls at
once (bare_bridge), in the same run: p50 and p99 with a small, a 1 MiB and
a 12 MiB argument and answer.
  bridge_bench.py --program P --bare B"""

import argparse
import json
import os
import subprocess
import sys

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "tests", "e2e"))
from webdriver import Harness  # noqa: E402
from bench_report import report  # noqa: E402



def main():
    p = argparse.ArgumentParser()
    p.add_argument("--program", required=True)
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
    try:
        s = h.start()
        s.cmd("POST", "/timeouts", {"script": 300000})
        ours = s.execute_async(
            js + "\nconst done = arguments[arguments.length - 1];"
            "bridgeRoundTrips(window.__TIDEWICK__.invoke).then(done, e => done({error: String(e)}));")
        env = h.env(h.display)
        bare = json.loads(subprocess.run([a.bare, js_file], env=env, check=True, timeout=300,
                                         stdout=subprocess.PIPE).stdout)
    finally:
        h.stop()
    for r in (ours, bare):
        if "error" in r:
            raise RuntimeError(r["error"])
    for size, label in (("small", "small"), ("large", "1 MiB"), ("huge", "12 MiB")):
        for q in ("p50", "p99"):
            report(f"bridge round trip {label} {q}", ours[size][q], f"bare WebKitGTK reply {q}",
                   bare[size][q], "ms", "<= 1.2 x" if size != "small" and q == "p50" else "")
    return 0


if __name__ == "__main__":
    sys.exit(main())
