#!/usr/bin/env python3
"""The operating pages in the real program: the monitor page with the PC's
real figures and the stopped Gateway, and the configuration page saving the
Gateway's port into the platform's configuration.
    operating_e2e.py --program P --output DIR TEST"""

import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from webdriver import (expect, expect_no_page_error, main_of_table, set_field, test_table,  # noqa: E402
                       wait_until, watch_page_errors)

TESTS, test = test_table()


def open_route(s, route, ready):
    """Goes to the route inside the running page, so errors of the page are
    caught from before it is shown; returns when `ready` is on the page."""
    watch_page_errors(s)
    s.execute(f"window.location.hash = '#/{route}';")
    s.wait_for(f"return !!document.querySelector('[data-testid={ready}]');")


@test()
def monitor_page(h, s, out):
    open_route(s, "monitor", "monitor-page")
    # The real figures of this PC arrive; no Gateway runs in a fresh home.
    s.wait_for("return document.querySelector('[data-testid=monitor-memory-small-value]').textContent !== '--';")
    running = s.wait_for("return document.querySelector('[data-testid=monitor-gateway-value]').textContent;")
    expect(running == "已停止", f"Gateway shown as {running!r}")
    detail = s.execute("return document.querySelector('[data-testid=monitor-memory-detail]').textContent;")
    expect(" / " in detail and detail.endswith("B"), f"memory detail {detail!r}")
    # The three cards stand side by side within the window, with no sideways scrolling.
    layout = s.execute(
        "const tops = ['cpu', 'memory', 'disk'].map(n =>"
        " document.querySelector(`[data-testid=monitor-${n}]`).getBoundingClientRect().top);"
        "const page = document.querySelector('[data-testid=page]');"
        "return {same: new Set(tops).size === 1, wide: page.scrollWidth > page.clientWidth};")
    expect(layout == {"same": True, "wide": False}, f"layout {layout}")
    expect_no_page_error(s)
    s.screenshot(os.path.join(out, "monitor.png"))
    s.execute("document.querySelector('[data-testid=back-home]').click();")
    s.wait_for("return !!document.querySelector('[data-testid=home-page]');")


@test()
def config_page(h, s, out):
    open_route(s, "config", "config-page")
    work_dir = s.wait_for("return document.querySelector('[data-testid=work-dir-value]').value;")
    expect(work_dir == os.path.join(h.home, ".tidewick"), f"work directory {work_dir!r}")
    install = s.execute("return document.querySelector('[data-testid=install-path-value]').value;")
    expect(install == os.path.join(h.home, "kzqtidewick"), f"install path {install!r}")
    port = s.execute("return document.querySelector('[data-testid=gateway-port]').value;")
    expect(port == "18789", f"port {port!r}")
    set_field(s, "[data-testid=gateway-port]", "19123")
    s.execute("document.querySelector('[data-testid=config-save]').click();")
    message = s.wait_for("return document.querySelector('[data-testid=config-message]').textContent;", 60)
    expect(message == "配置已保存成功！", f"message {message!r}")
    config = os.path.join(h.home, ".tidewick", "tidewick.json")
    saved = wait_until(lambda: os.path.isfile(config) and json.load(open(config)), "the configuration file")
    expect(saved.get("gateway", {}).get("port") == 19123, f"configuration {saved}")
    expect_no_page_error(s)
    s.screenshot(os.path.join(out, "config.png"))


if __name__ == "__main__":
    sys.exit(main_of_table(TESTS))
