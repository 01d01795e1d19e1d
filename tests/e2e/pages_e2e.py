#!/usr/bin/env python3
"""End-to-end tests of the settings page, the help page and the frame's
dialogs, the dashboard's channels and skills tabs in the real program:
each screen renders in WebKitGTK without a page error and leaves a
screenshot; what only the real window shows (the X clipboard, layout of the
dialog cards, the files the switches write) is checked here.
    pages_e2e.py --program P --output DIR TEST"""

import json
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from webdriver import (Pointer, element_on_screen, expect, expect_no_page_error,  # noqa: E402
                       main_of_table, set_field, test_table, wait_until, watch_page_errors)

TESTS, test = test_table()


def go(s, route, testid):
    s.execute("window.location.hash = arguments[0];", route)
    s.wait_for(f"return !!document.querySelector('[data-testid={testid}]');")


def open_dashboard_tab(s, tab, testid):
    """The channels and skills pages are tabs of the dashboard."""
    go(s, "#/dashboard", "dashboard")
    click(s, f"[data-testid=tab-{tab}]")
    s.wait_for(f"return !!document.querySelector('[data-testid={testid}]');")


def click(s, selector):
    s.execute("document.querySelector(arguments[0]).click();", selector)


def toast_with(s, text):
    """The text of the first toast that contains `text`, once one shows."""
    return s.wait_for("return [...document.querySelectorAll('[data-sonner-toast]')]"
                      ".map(e => e.textContent).find(x => x.includes(arguments[0])) || null;",
                      30, text)


def checked(s, key):
    return s.execute("return document.querySelector(arguments[0]).getAttribute('aria-checked');",
                     f"[data-testid=switch-{key}]")


@test()
def settings_page(h, s, out):
    watch_page_errors(s)
    go(s, "#/settings", "settings-page")
    s.wait_for("return !document.querySelector('[data-testid=switch-close_to_tray]').disabled;")
    rows = s.execute("return document.querySelectorAll('[data-testid=settings-row]').length;")
    expect(rows == 4, f"{rows} rows")
    # A fresh profile: no start-at-login entry, the back end's defaults.
    states = [checked(s, k) for k in ("autostart", "close_to_tray", "news_push", "auto_update")]
    expect(states == ["false", "true", "true", "true"], f"switches {states}")
    s.screenshot(os.path.join(out, "settings.png"))

    click(s, "[data-testid=switch-close_to_tray]")
    settings = os.path.join(h.home, ".tidewick", "app_settings.json")
    wait_until(lambda: os.path.isfile(settings) and
               json.load(open(settings)).get("close_to_tray") is False,
               "close_to_tray is off in app_settings.json")
    click(s, "[data-testid=switch-autostart]")
    entry = os.path.join(h.home, ".config", "autostart", "com.mossbay.tidewick.desktop")
    wait_until(lambda: os.path.isfile(entry), "the start-at-login entry is written")
    click(s, "[data-testid=switch-autostart]")
    wait_until(lambda: not os.path.exists(entry), "the start-at-login entry is removed")
    # Read again on the next visit.
    go(s, "#/help", "help-page")
    go(s, "#/settings", "settings-page")
    s.wait_for("return !document.querySelector('[data-testid=switch-close_to_tray]').disabled;")
    states = [checked(s, k) for k in ("autostart", "close_to_tray", "news_push")]
    expect(states == ["false", "false", "true"], f"switches after a new visit {states}")
    expect_no_page_error(s)


@test(tools=("xclip", "xdotool"))
def help_page_and_customer_service(h, s, out):
    watch_page_errors(s)
    go(s, "#/help", "help-page")
    s.screenshot(os.path.join(out, "help.png"))
    click(s, "[data-testid=help-contact-support]")
    s.wait_for("return !!document.querySelector('[data-testid=customer-service-dialog]');")
    width = s.execute("return document.querySelector('[data-testid=customer-service-dialog]')"
                      ".getBoundingClientRect().width;")
    expect(width == 440, f"the dialog card is {width} px wide")
    s.wait_for("const i = document.querySelector('[data-testid=cs-wechat] img');"
               " return i.complete && i.naturalWidth > 0;")
    # A real click: the copy command needs the user's gesture in WebKitGTK.
    Pointer(h).click(*element_on_screen(s, "[data-testid=cs-qq-copy]"))
    s.wait_for("return document.querySelector('[data-testid=cs-qq-copy]').textContent === '已复制';")
    s.screenshot(os.path.join(out, "customer-service.png"))
    pasted = subprocess.run(["xclip", "-selection", "clipboard", "-o"], env=h.env(h.display),
                            capture_output=True, timeout=10).stdout.decode()
    expect(pasted == "800012345", f"the clipboard holds {pasted!r}")
    expect_no_page_error(s)


@test(tools=("xdotool",))
def about_dialog(h, s, out):
    watch_page_errors(s)
    go(s, "#/help", "help-page")
    pointer = Pointer(h)
    pointer.click(*element_on_screen(s, "[aria-label=user-menu]"))
    s.wait_for("return !!document.querySelector('[data-testid=user-menu]');")
    found = s.execute("const e = [...document.querySelectorAll('[data-testid=user-menu] [role=menuitem]')]"
                      ".find(e => e.textContent === '关于');"
                      " if (e) e.setAttribute('data-e2e', 'about'); return !!e;")
    expect(found, "the user menu has no about entry")
    pointer.click(*element_on_screen(s, "[data-e2e=about]"))
    version = s.wait_for("const v = document.querySelector('[data-testid=about-version]');"
                         " return v && v.textContent !== 'v...' && v.textContent;")
    expect(version == "v1.5.2", f"about shows {version!r}")
    s.wait_for("const i = document.querySelector('[data-testid=about-dialog] img');"
               " return i.complete && i.naturalWidth > 0;")
    s.screenshot(os.path.join(out, "about.png"))
    expect_no_page_error(s)


@test()
def channels_page(h, s, out):
    watch_page_errors(s)
    open_dashboard_tab(s, "channels", "channels-page")
    # No platform here: the list cannot be read, which shows the empty state.
    s.wait_for("return !!document.querySelector('[data-testid=channels-empty]');")
    s.screenshot(os.path.join(out, "channels.png"))
    click(s, "[data-testid=channel-add]")
    s.wait_for("const l = [...document.querySelectorAll('[data-testid=channel-choices] img')];"
               " return l.length === 5 && l.every(i => i.complete && i.naturalWidth > 0);")
    s.screenshot(os.path.join(out, "channels-add.png"))
    click(s, "[data-testid=channel-choices] [data-channel=qqbot]")
    s.wait_for("return !!document.querySelector('[data-testid=channel-form]');")
    set_field(s, "input[name=appId]", "1024")
    set_field(s, "input[name=appSecret]", "secret")
    click(s, "[data-testid=channel-add-submit]")
    # The real command fails without a platform; the dialog stays for a retry.
    toast = toast_with(s, "添加失败")
    expect("添加失败: " in toast, f"toast {toast!r}")
    expect(s.execute("return !!document.querySelector('[data-testid=channel-form]');"),
           "the dialog closed after a failure")
    s.screenshot(os.path.join(out, "channels-add-failed.png"))
    expect_no_page_error(s)


@test()
def skills_page(h, s, out):
    watch_page_errors(s)
    open_dashboard_tab(s, "skills", "skills-page")
    # Not deployed here, and the registry is out of reach: the banner and an
    # empty browse list (the browse answers empty when the registry does not);
    # a typed search fails with the error toast.
    s.wait_for("return !!document.querySelector('[data-testid=skills-not-deployed]');")
    empty = s.wait_for("const e = document.querySelector('[data-testid=skills-empty]');"
                       " return e && e.textContent;")
    expect(empty == "暂无技能", f"empty line {empty!r}")
    tunnels = [u for m, u, _ in h.services.requests if m == "CONNECT"]
    expect(any(u.startswith("brambleport.ai:") for u in tunnels), f"no registry request: {tunnels}")
    set_field(s, "[data-testid=skills-search]", "weather")
    toast = toast_with(s, "搜索失败")
    expect("搜索失败，请稍后重试" in toast, f"toast {toast!r}")
    empty = s.wait_for("const e = document.querySelector('[data-testid=skills-empty]');"
                       " return e && e.textContent;")
    expect(empty == "未找到匹配的 Skill", f"empty line after the search {empty!r}")
    s.screenshot(os.path.join(out, "skills.png"))
    expect_no_page_error(s)


if __name__ == "__main__":
    sys.exit(main_of_table(TESTS))
