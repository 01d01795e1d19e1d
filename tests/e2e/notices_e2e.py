#!/usr/bin/env python3
"""End-to-end tests of the reports and notices in the real program: the
maker's report and configuration services are the harness's loopback sink,
the notice's image a loopback site.
    notices_e2e.py --program P --output DIR TEST"""

import base64
import json
import os
import struct
import sys
import urllib.parse
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from webdriver import LocalSite, expect, main, wait_until  # noqa: E402

TESTS = {}


def test(prepare=None):
    def register(fn):
        TESTS[fn.__name__] = (fn, None, (), {"prepare": prepare} if prepare else {})
        return fn
    return register


PCID = "0123456789ABCDEF0123456789ABCDEF"


def known_machine(h):
    """A cached machine identifier, so the reporter can send without the
    machine-identifier library finding this machine's."""
    folder = os.path.join(h.home, ".tidewick")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "pcid"), "w", encoding="utf-8") as f:
        f.write(PCID)


def solid_png(width, height, rgb):
    """A plain image of one colour, so a screenshot shows whether it was drawn."""
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    rows = b"".join(b"\0" + bytes(rgb) * width for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


NOTICE_IMAGE = solid_png(36, 24, (0x1E, 0x90, 0xFF))


def with_notice(h):
    known_machine(h)
    h.notice_image = LocalSite(NOTICE_IMAGE, "image/png")
    h.services.config = json.dumps({
        "cache_ttl_minutes": 60,
        "popup": {
            "image_url": h.notice_image.url + "notice.png",
            "size": {"width": 360, "height": 240},
            "click_action": {"type": "app_route", "target": "/dashboard"},
            "close_behavior": {"type": "dismiss_forever"},
            "rules": {"delay_seconds": 0},
        },
    })


@test(prepare=known_machine)
def start_reports_app_start(h, s, out):
    def start_reports():
        found = [r for r in h.services.reports()
                 if (r[0], r[1]["m"]) in (("clientevent", 3), ("clientact", 1))]
        return found if len(found) >= 2 else None
    (first, body), (second, _) = wait_until(start_reports, "the start's reports")[:2]
    expect((first, second) == ("clientevent", "clientact"), f"order: {first}, {second}")
    expect(body["a"] == 701 and body["p"] == PCID and body["v"] == "1.5.2.0",
           f"report body: {body}")
    expect(isinstance(body["k"], str) and len(body["k"]) == 16, f"signature: {body}")


@test(prepare=with_notice)
def notice_opens_popup_window(h, s, out):
    site = h.notice_image
    try:
        main = s.cmd("GET", "/window")
        popup = wait_until(lambda: next((x for x in s.handles() if x != main), None),
                           "the popup window")
        s.switch_to(popup)
        s.wait_for("return !!window.__TIDEWICK__ && window.__TIDEWICK__.windowLabel === 'popup-window';")
        loaded = s.wait_for(
            "const i = document.querySelector('[data-testid=popup-image]');"
            " return i && i.complete && i.naturalWidth > 0 &&"
            " getComputedStyle(document.querySelector('[data-testid=popup-page]')).opacity === '1';")
        expect(loaded, "the notice image did not show")
        size = s.execute("return [window.innerWidth, window.innerHeight];")
        expect(size == [360, 240], f"popup size {size}")
        expect(s.execute("return !document.querySelector('[data-testid=error-screen]') &&"
                         " !document.querySelector('[data-testid=titlebar]');"),
               "the popup shows an error or the frame")
        s.screenshot(os.path.join(out, "popup.png"))
        s.execute("document.querySelector('[data-testid=popup-close]').click();")
        texts = s.wait_for("const m = [...document.querySelectorAll('[role=menuitem]')];"
                           " return m.length === 3 && m.map(e => e.textContent);")
        expect(texts == ["关闭", "7天内不再提醒", "不再提醒"], f"menu {texts}")
        s.screenshot(os.path.join(out, "popup-menu.png"))
        s.execute("[...document.querySelectorAll('[role=menuitem]')].pop().click();")
        wait_until(lambda: len(s.handles()) == 1, "the popup window closed")
        s.switch_to(main)
        history = s.wait_for(
            "const h = JSON.parse(localStorage.getItem('tidewick-popup-history') || 'null');"
            " return h && h.dismissedForever && h;")
        expect(history["count"] == 1, f"history {history}")
        wait_until(lambda: [b["m"] for e, b in h.services.reports()
                            if b["m"] in (109, 111, 112)] == [109, 112, 111], "the notice's reports")
    finally:
        site.close()


def open_notice_page(h, s, config):
    """Opens the popup window on the notice page as the main window does and
    waits until its image has shown; returns (main handle, popup handle)."""
    main = s.cmd("GET", "/window")
    encoded = urllib.parse.quote(base64.b64encode(json.dumps(config).encode()).decode(), safe="")
    r = s.call("plugin:webview|create_webview_window",
               {"label": "popup-window", "url": "index.html#/popup?config=" + encoded,
                "width": 360, "height": 240, "decorations": False, "transparent": True,
                "alwaysOnTop": True, "skipTaskbar": True, "focus": False})
    expect(r["ok"], f"creating the popup window: {r}")
    popup = wait_until(lambda: next((x for x in s.handles() if x != main), None), "the popup window")
    s.switch_to(popup)
    s.wait_for("const i = document.querySelector('[data-testid=popup-image]');"
               " return i && i.complete && i.naturalWidth > 0 &&"
               " getComputedStyle(document.querySelector('[data-testid=popup-page]')).opacity === '1';")
    return main, popup


@test()
def notice_page_in_popup_window(h, s, out):
    site = LocalSite(NOTICE_IMAGE, "image/png")
    try:
        main, _ = open_notice_page(h, s, {
            "image_url": site.url + "notice.png",
            "size": {"width": 360, "height": 240},
            "click_action": {"type": "url", "target": "https://example.invalid/?p={pcid}"},
            "close_behavior": {"type": "dismiss_days", "dismiss_days": 3},
        })
        size = s.execute("return [window.innerWidth, window.innerHeight];")
        expect(size == [360, 240], f"popup size {size}")
        expect(s.execute("return !document.querySelector('[data-testid=error-screen]') &&"
                         " !document.querySelector('[data-testid=titlebar]') &&"
                         " document.getElementById('root').classList.contains('popup-window');"),
               "the popup shows an error, the frame, or lacks its root class")
        s.screenshot(os.path.join(out, "popup.png"))
        s.execute("document.querySelector('[data-testid=popup-close]').click();")
        texts = s.wait_for("const m = [...document.querySelectorAll('[role=menuitem]')];"
                           " return m.length === 2 && m.map(e => e.textContent);")
        expect(texts == ["关闭", "3天内不再提醒"], f"menu {texts}")
        s.screenshot(os.path.join(out, "popup-menu.png"))
        s.execute("[...document.querySelectorAll('[role=menuitem]')].pop().click();")
        wait_until(lambda: len(s.handles()) == 1, "the popup window closed")
        # The main window heard the showing and the dismissal and keeps them.
        s.switch_to(main)
        history = s.wait_for(
            "const h = JSON.parse(localStorage.getItem('tidewick-popup-history') || 'null');"
            " return h && h.dismissedUntil && h;")
        expect(history["count"] == 1 and len(history["dismissedUntil"]) == 10, f"history {history}")
    finally:
        site.close()


if __name__ == "__main__":
    sys.exit(main(TESTS))
