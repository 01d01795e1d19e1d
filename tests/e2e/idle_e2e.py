#!/usr/bin/env python3
"""The home page idles while its window is out of sight: hidden to the tray
or minimised, WebKitGTK reports the page hidden, every animation stands and
the demonstration's clock stops; shown again, both go on where they were.
    idle_e2e.py --program P --output DIR TEST"""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from webdriver import expect, main  # noqa: E402

MESSAGES = "return document.querySelectorAll('[data-testid=chat-message]').length;"
STATE = ("return {visibility: document.visibilityState,"
         " marked: document.documentElement.classList.contains('tw-window-hidden'),"
         " animations: document.getAnimations().map(a => a.playState)};")


def stops_while_out_of_sight(s, out, hide, show):
    s.wait_for("return document.querySelectorAll('[data-testid=chat-message]').length >= 1;")
    state = s.execute(STATE)
    expect(state["visibility"] == "visible" and not state["marked"], f"shown: {state}")
    expect("running" in state["animations"], f"the mascot does not move: {state}")

    r = s.call(hide)
    expect(r["ok"], f"{hide}: {r}")
    s.wait_for("return document.visibilityState === 'hidden';", 20)
    state = s.execute(STATE)
    expect(state["marked"] and "running" not in state["animations"],
           f"out of sight: {state}")
    shown = s.execute(MESSAGES)
    expect(shown < 4, f"the scene had already ended ({shown} messages) when the window went")
    # The next message is due within 3.5 s of the last while the clock runs.
    time.sleep(5)
    expect(s.execute(MESSAGES) == shown, "a message appeared while out of sight")

    r = s.call(show)
    expect(r["ok"], f"{show}: {r}")
    s.wait_for("return document.visibilityState === 'visible';", 20)
    s.wait_for("return document.getAnimations().some(a => a.playState === 'running');", 10)
    s.wait_for(f"return document.querySelectorAll('[data-testid=chat-message]').length > {shown};", 10)
    s.screenshot(os.path.join(out, "shown-again.png"))


def hidden_to_tray(h, s, out):
    stops_while_out_of_sight(s, out, "plugin:window|hide", "plugin:window|show")


def minimised(h, s, out):
    stops_while_out_of_sight(s, out, "plugin:window|minimize", "plugin:window|set_focus")


if __name__ == "__main__":
    sys.exit(main({
        "home_page_idles_hidden_to_tray": (hidden_to_tray, None, (), {}),
        # Minimising needs a window manager.
        "home_page_idles_minimised": (minimised, None, ("openbox",), {"window_manager": True}),
    }))
