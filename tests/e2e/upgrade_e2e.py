#!/usr/bin/env python3
"""The upgrade checks in the real program: the tray's update request on a
platform without a product key, and the platform-upgrade check at start-up
against a deployed platform and the CDN manifest of the services' stand-in,
with the dashboard's new-version link and the upgrade dialog it opens.
    upgrade_e2e.py --program P --output DIR TEST"""

import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from webdriver import (expect, expect_no_page_error, main_of_table, test_table, wait_until,  # noqa: E402
                       watch_page_errors)

TESTS, test = test_table()


@test()
def self_update_not_supported(h, s, out):
    watch_page_errors(s)
    r = s.call("plugin:event|emit", {"event": "tray-check-update", "payload": None})
    expect(r["ok"], f"emitting the tray's request: {r}")
    toast = s.wait_for("const t = document.querySelector('[data-sonner-toast]'); return t && t.textContent;")
    expect("当前平台暂不支持在线升级" in toast, f"toast {toast!r}")
    expect(s.execute("return !document.querySelector('[data-testid=self-update-dialog]');"),
           "the update dialog opened")
    # Without a product key nothing is asked of the update service.
    asked = [u for m, u, b in h.services.requests if "vinfo" in u]
    expect(asked == [], f"update requests {asked}")
    s.screenshot(os.path.join(out, "not-supported.png"))
    expect_no_page_error(s)


def deployed_platform(h):
    tools = os.path.join(h.home, "kzqtidewick", "tools")
    package = os.path.join(tools, "tidewick", "node_modules", "tidewick")
    os.makedirs(package)
    with open(os.path.join(package, "package.json"), "w") as f:
        json.dump({"name": "tidewick", "version": "2026.1.1"}, f)
    open(os.path.join(package, "tidewick.mjs"), "w").close()
    node = os.path.join(tools, "node-v22.11.0-linux-x64", "bin")
    os.makedirs(node)
    open(os.path.join(node, "node"), "w").close()
    packages = lambda url: {"linux-x64": {"url": url, "size": 1048576, "sha256": "aa" * 32}}
    h.services.manifest = json.dumps({
        "cdn_base_url": "http://cdn.example.invalid",
        "updated_at": "2026-12-01",
        "node": {"version": "22.24.0", "packages": packages("node/node-v22.24.0-linux-x64.tar.xz")},
        "tidewick_with_deps": {"version": "2026.2.0", "packages": packages("deps/linux.tar.zst")},
    })


@test(prepare=deployed_platform)
def platform_upgrade_check(h, s, out):
    watch_page_errors(s)
    # The start-up check reads the manifest through the services' stand-in and
    # the program compares it with what is installed.
    wait_until(lambda: any("_manifest_" in u for m, u, b in h.services.requests), "the manifest fetch")
    log = wait_until(lambda: (lambda t: "[cli-upgrade] check_cli_update 完成" in t and t)(h.read_log())
                     or None, "the update check in the log", timeout=30)
    expect("has_update=true, components=node,tidewick" in log, "the check did not find both updates")
    s.wait_for("return window.location.hash === '#/dashboard';")
    # The dashboard's version row offers the new platform version; the link
    # opens the upgrade dialog with both components.
    link = s.wait_for("const b = document.querySelector('[data-testid=platform-update-badge]');"
                      " return b && b.textContent;")
    expect(link == "v2026.2.0 可用", f"the version link reads {link!r}")
    rows = s.execute("const c = e => { const r = document.querySelector(e).getBoundingClientRect();"
                     " return Math.round(r.top + r.height / 2); };"
                     " return [c('[data-testid=version]'), c('[data-testid=platform-update-badge]')];")
    expect(abs(rows[0] - rows[1]) <= 3, f"the link is not beside the version: {rows}")
    s.screenshot(os.path.join(out, "dashboard.png"))
    s.execute("document.querySelector('[data-testid=platform-update-badge]').click();")
    versions = s.wait_for("const v = document.querySelector('[data-testid=platform-upgrade-versions]');"
                          " return v && v.textContent;")
    expect(versions == "2026.1.1 → 2026.2.0", f"the dialog offers {versions!r}")
    s.screenshot(os.path.join(out, "platform-upgrade-dialog.png"))
    expect_no_page_error(s)


if __name__ == "__main__":
    sys.exit(main_of_table(TESTS))
