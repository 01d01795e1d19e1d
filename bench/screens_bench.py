#!/usr/bin/env python3
"""Idle CPU of the screens a user sits on, in the real program under Xvfb
with a window manager, against a bare WebKitGTK window with a small page
measured on the same display in the same run: the home page and the deploy
wizard's first step of a first start, and the dashboard with the Gateway
running (the fake platform deployed; its Gateway stands in), each shown,
hidden to the tray and minimised.
Then the channel logs dialog over a 50 MB log until its text is shown,
against the platform tool's own run piped into `tail -n 100`.
  screens_bench.py --program P --bare B [--idle-seconds S]"""

import argparse
import json
import os
import subprocess
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "tests", "e2e"))
from webdriver import Harness, free_port  # noqa: E402
from dashboard_e2e import deploy_fake_platform, stop_fake_gateway  # noqa: E402
from bench_report import report  # noqa: E402
from window_bench import idle_cpu_percent, stop, tree  # noqa: E402

SETTLE_SECONDS = 8
# Once the page goes hidden, WebKit's web process does about a tenth of a
# second of one-time work (the same without WebDriver); the hidden figures are
# the idling after it, as the shown ones start after the page has settled.
HIDDEN_SETTLE_SECONDS = 8
LOG_BYTES = 50_000_000

# Without a platform (a first start): the home page and the wizard.
FIRST_START = {
    "home page": ("#/", "return !!document.querySelector('[data-testid=chat-window]');"),
    "deploy wizard, first step": ("#/deploy",
                                  "return !!document.querySelector('[data-testid=install-form]');"),
}
# With the fake platform deployed (the program then opens the dashboard).
DEPLOYED = {
    "dashboard, Gateway running": (
        "#/dashboard",
        "const s = document.querySelector('[data-testid=dashboard-status]');"
        " return !!s && s.dataset.status === 'running';"),
}


def program_pid(h):
    pids = h.program_pids()
    if not pids:
        raise RuntimeError("the program is not running")
    return min(pids)


def bare_idle(h, bare, seconds):
    proc = subprocess.Popen([bare], env=h.env(h.display), stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    try:
        time.sleep(SETTLE_SECONDS)
        return idle_cpu_percent(proc.pid, seconds)
    finally:
        stop(proc.pid)


def screen_idle(h, s, route, ready, seconds):
    s.execute(f"window.location.hash = '{route}'; return true;")
    s.wait_for(ready, 60)
    time.sleep(SETTLE_SECONDS)
    pid = program_pid(h)
    figures = {"shown": idle_cpu_percent(pid, seconds)}
    if not s.execute(ready):
        raise RuntimeError(f"{route} was left while it was measured")
    for name, hide, show in (("hidden to the tray", "plugin:window|hide", "plugin:window|show"),
                             ("minimised", "plugin:window|minimize", "plugin:window|set_focus")):
        s.call(hide)
        s.wait_for("return document.visibilityState === 'hidden';", 20)
        time.sleep(HIDDEN_SETTLE_SECONDS)
        figures[name] = idle_cpu_percent(pid, seconds)
        s.call(show)
        s.wait_for("return document.visibilityState === 'visible';", 20)
    return figures


def logs_dialog(h, s):
    """Seconds from the log button's press until the dialog shows the text."""
    control = os.path.join(h.home, ".fake-tidewick", "control.json")
    os.makedirs(os.path.dirname(control), exist_ok=True)
    with open(control, "w") as f:
        json.dump({"rules": [{"match": ["channels", "logs"], "stdout_bytes": LOG_BYTES}]}, f)
    s.execute("window.location.hash = '#/dashboard'; return true;")
    s.wait_for("return !!document.querySelector('[data-testid=tab-channels]');", 60)
    s.execute("document.querySelector('[data-testid=tab-channels]').click(); return true;")
    s.wait_for("return !!document.querySelector('[data-channel=telegram] button');", 60)
    start = time.monotonic()
    s.execute("[...document.querySelectorAll('[data-channel=telegram] button')]"
              ".find(b => b.textContent.includes('查看日志')).click(); return true;")
    s.wait_for("const b = document.querySelector('[data-testid=channel-logs-body]');"
               " return !!b && b.textContent.startsWith('xxxx');", 120)
    shown = time.monotonic() - start
    size = s.execute("return document.querySelector('[data-testid=channel-logs-body]')"
                     ".textContent.length;")
    tool = [os.path.join(h.home, "kzqtidewick", "tools", "node-v22.0.0-linux-x64", "bin", "node"),
            os.path.join(h.home, "kzqtidewick", "tools", "tidewick", "node_modules", "tidewick",
                         "tidewick.mjs"),
            "channels", "logs", "--channel", "telegram", "--lines", "100"]
    start = time.monotonic()
    subprocess.run(" ".join(f"'{a}'" for a in tool) + " | tail -n 100 >/dev/null", shell=True,
                   env=h.env(h.display), check=True)
    return shown, time.monotonic() - start, size


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--program", required=True)
    p.add_argument("--bare", required=True)
    p.add_argument("--idle-seconds", type=float, default=30)
    a = p.parse_args()
    missing = Harness.missing_tools(("openbox", "node"))
    if missing:
        print("screen figures not measured: missing " + ", ".join(missing))
        return 1
    output = os.path.join(os.path.dirname(os.path.abspath(a.bare)), "output", "screens")
    figures = {}
    h = Harness(a.program, output, window_manager=True)
    try:
        s = h.start()
        reference = bare_idle(h, a.bare, a.idle_seconds)
        for name, (route, ready) in FIRST_START.items():
            figures[name] = screen_idle(h, s, route, ready, a.idle_seconds)
    finally:
        h.stop()
    h = Harness(a.program, output, window_manager=True)
    deploy_fake_platform(h, free_port())
    config = os.path.join(h.home, ".tidewick", "tidewick.json")
    with open(config) as f:
        doc = json.load(f)
    doc["channels"] = {"telegram": {"enabled": True, "loggedIn": True}}
    with open(config, "w") as f:
        json.dump(doc, f, indent=2)
    try:
        s = h.start()
        for name, (route, ready) in DEPLOYED.items():
            figures[name] = screen_idle(h, s, route, ready, a.idle_seconds)
        logs = logs_dialog(h, s)
    finally:
        stop_fake_gateway(h)
        h.stop()
    goals = {"home page": "<= 3 %", "dashboard, Gateway running": "<= 1 %",
             "deploy wizard, first step": "<= 2 %"}
    for name, by_state in figures.items():
        for state, value in by_state.items():
            report(f"idle CPU, {name}, {state}", value, "bare window, small page", reference, "%",
                   goals[name] if state == "shown" else "< 0.3 %")
    shown, tool, size = logs
    report("logs dialog, 50 MB log, until shown", shown, "the tool | tail -n 100", tool, "s",
           f"<= 1 s ({size} characters shown)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
