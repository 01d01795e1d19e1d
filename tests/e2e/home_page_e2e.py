#!/usr/bin/env python3
"""The real program under Xvfb opens on the web application's home page:
the frame's title bar with the version (the start-up page's empty frame
gone), and the home page with its first demonstration message and the
deploy button.
    home_page_e2e.py --program P --output DIR"""

import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from webdriver import expect, run_case  # noqa: E402


def run(h, s, out):
    s.wait_for("return !!document.querySelector('[data-testid=home-page]');")
    title = s.execute("return document.querySelector('[data-testid=titlebar]').textContent;")
    expect("Tidewick部署助手" in title, f"title bar shows {title!r}")
    version = s.wait_for(
        "const v = document.querySelector('[data-testid=app-version]'); return v && v.textContent;")
    expect(version == "v1.5.2", f"version shown as {version!r}")
    cta = s.execute("return document.querySelector('[data-testid=deploy-cta]').textContent;")
    expect("开始部署 Tidewick" in cta, f"deploy button reads {cta!r}")
    # The first scene's first message appears half a second after the page.
    s.wait_for("return document.querySelectorAll('[data-testid=chat-message]').length >= 1;")
    route = s.execute("return window.location.hash;")
    expect(route in ("", "#/"), f"not on the home route: {route!r}")
    # The page's own start-up reached the program: no command failed so far
    # that would have replaced the page by the error screen.
    expect(s.execute("return !document.querySelector('[data-testid=error-screen]');"),
           "the error screen is shown")
    # The start-up page's empty frame went with the first render.
    expect(s.execute("return !document.querySelector('[data-testid=boot-frame]');"),
           "the start-up frame is still in the page")
    s.wait_for("const m = document.querySelectorAll('[data-testid=chat-message]');"
               " return m.length >= 2 && getComputedStyle(m[1]).opacity === '1';", 20)
    s.screenshot(os.path.join(out, "home.png"))


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--program", required=True)
    p.add_argument("--output", required=True)
    a = p.parse_args()
    return run_case(a.program, a.output, "home_page", run)


if __name__ == "__main__":
    sys.exit(main())
