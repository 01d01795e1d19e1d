#!/usr/bin/env python3
"""The screens idle while their window is out of sight: hidden to the tray
or minimised, WebKitGTK reports the page hidden; on the home page the
mascot's bounce (held steps set by a timer, no CSS animation) stands and the
demonstration's clock stops, and shown again both go on where they were; on
the dashboard with the Gateway running the status check rests and runs at
once when the window is shown again.
    idle_e2e.py --program P --output DIR TEST"""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from webdriver import expect, free_port, main, wait_until  # noqa: E402
from dashboard_e2e import deploy_fake_platform, stop_fake_gateway  # noqa: E402

MESSAGES = "return document.querySelectorAll('[data-testid=chat-message]').length;"
STATE = ("return {visibility: document.visibilityState,"
         " marked: document.documentElement.classList.contains('tw-window-hidden'),"
         " animations: document.getAnimations().map(a => a.playState),"
         " moves: window.__moves || 0};")
# Counts the mascot's drawn steps from here on.
COUNT_MOVES = ("window.__moves = 0; new MutationObserver(() => window.__moves++)"
               ".observe(document.querySelector('[data-testid=mascot]'),"
               " {attributes: true, attributeFilter: ['style']}); return true;")
MOVES = "return window.__moves;"


def stops_while_out_of_sight(s, out, hide, show):
    s.wait_for("return document.querySelectorAll('[data-testid=chat-message]').length >= 1;")
    s.execute(COUNT_MOVES)
    time.sleep(2.5)
    state = s.execute(STATE)
    expect(state["visibility"] == "visible" and not state["marked"], f"shown: {state}")
    # Five changes every 2.1 s, at most 0.45 s apart (a loaded machine's late
    # timers may drop one or two); nothing resolved every frame in between.
    expect(state["moves"] >= 3, f"the mascot does not move: {state}")
    expect(state["animations"] == [], f"a CSS animation runs: {state}")

    r = s.call(hide)
    expect(r["ok"], f"{hide}: {r}")
    s.wait_for("return document.visibilityState === 'hidden';", 20)
    state = s.execute(STATE)
    expect(state["marked"] and "running" not in state["animations"],
           f"out of sight: {state}")
    shown = s.execute(MESSAGES)
    moves = s.execute(MOVES)
    expect(shown < 4, f"the scene had already ended ({shown} messages) when the window went")
    # The next message is due within 3.5 s of the last while the clock runs.
    time.sleep(5)
    expect(s.execute(MESSAGES) == shown, "a message appeared while out of sight")
    expect(s.execute(MOVES) == moves, "the mascot moved while out of sight")

    r = s.call(show)
    expect(r["ok"], f"{show}: {r}")
    s.wait_for("return document.visibilityState === 'visible';", 20)
    s.wait_for(f"return window.__moves > {moves};", 10)
    s.wait_for(f"return document.querySelectorAll('[data-testid=chat-message]').length > {shown};", 10)
    s.screenshot(os.path.join(out, "shown-again.png"))


def hidden_to_tray(h, s, out):
    stops_while_out_of_sight(s, out, "plugin:window|hide", "plugin:window|show")


def minimised(h, s, out):
    stops_while_out_of_sight(s, out, "plugin:window|minimize", "plugin:window|set_focus")


STATUS_LINE = "[gateway-status] port="


def status_checks(h):
    return h.read_log().count(STATUS_LINE)


def dashboard_rests_hidden(h, s, out):
    """Hidden to the tray, the dashboard asks nothing of the Gateway for
    longer than its 10 s period; shown again it checks at once."""
    try:
        s.execute("window.location.hash = '#/dashboard'; return true;")
        s.wait_for("const d = document.querySelector('[data-testid=dashboard-status]');"
                   " return !!d && d.dataset.status === 'running';", 60)
        wait_until(lambda: status_checks(h) >= 2, "the entry's status checks")
        r = s.call("plugin:window|hide")
        expect(r["ok"], f"hide: {r}")
        s.wait_for("return document.visibilityState === 'hidden';", 20)
        time.sleep(1)
        before = status_checks(h)
        time.sleep(12)
        expect(status_checks(h) == before, "the status was checked while the window was hidden")
        r = s.call("plugin:window|show")
        expect(r["ok"], f"show: {r}")
        s.wait_for("return document.visibilityState === 'visible';", 20)
        wait_until(lambda: status_checks(h) > before, "a status check once shown", timeout=5)
    finally:
        stop_fake_gateway(h)


def prepare_deployed(h):
    deploy_fake_platform(h, free_port())


if __name__ == "__main__":
    sys.exit(main({
        "home_page_idles_hidden_to_tray": (hidden_to_tray, None, (), {}),
        # Minimising needs a window manager.
        "home_page_idles_minimised": (minimised, None, ("openbox",), {"window_manager": True}),
        "dashboard_rests_hidden": (dashboard_rests_hidden, None, (),
                                   {"prepare": prepare_deployed}),
    }))
