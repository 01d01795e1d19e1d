#!/usr/bin/env python3
"""The deploy wizard in the real program under Xvfb: its start form, and a
run through the real commands up to the configuration step and on to the
success panel. Node.js counts as deployed (a stand-in under the install
folder), the platform's command as installed (a stand-in on PATH), and the
download sources are a loopback site named by the remote configuration.
dashboard_after_deployment: the same run, then the success panel's
"打开控制台": the dashboard only watches for the Gateway (its status checks),
it never starts it by itself.
    deploy_e2e.py --program P --output DIR TEST"""

import json
import os
import stat
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from webdriver import LocalSite, expect, main  # noqa: E402

TESTS = {}


def test(prepare=None):
    def register(fn):
        options = {"prepare": prepare} if prepare else {}
        TESTS[fn.__name__] = (fn, None, (), options)
        return fn
    return register


def script(path, body):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write("#!/bin/sh\n" + body)
    os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR | stat.S_IXGRP | stat.S_IXOTH)


NO_PAGE_ERROR = "return !document.querySelector('[data-testid=error-screen]');"

# The screen's texts carry emoji ("🎉", "⏱️"); drawn with the fonts this
# WebKitGTK finds, a colour glyph has coloured pixels where a missing one
# leaves an empty or grey box.
EMOJI_COLOUR_PIXELS = (
    "const c = document.createElement('canvas'); c.width = 48; c.height = 48;"
    " const x = c.getContext('2d'); x.font = '32px sans-serif'; x.textBaseline = 'top';"
    " x.fillText('🎉', 4, 4);"
    " const d = x.getImageData(0, 0, 48, 48).data; let n = 0;"
    " for (let i = 0; i < d.length; i += 4)"
    "   if (d[i + 3] > 0 && (Math.abs(d[i] - d[i + 1]) > 40 || Math.abs(d[i + 1] - d[i + 2]) > 40)) n++;"
    " return n;")


def settled_screenshot(s, path):
    """A screenshot after the page has painted its latest state."""
    s.execute_async("const done = arguments[arguments.length - 1];"
                    " requestAnimationFrame(() => requestAnimationFrame(() => done(true)));")
    s.screenshot(path)


def open_wizard(s):
    s.execute("window.location.hash = '#/deploy';")
    s.wait_for("return !!document.querySelector('[data-testid=deploy-page]') &&"
               " document.querySelector('[data-testid=install-path]').value !== '';")


@test()
def deploy_wizard_start_form(h, s, out):
    open_wizard(s)
    path = s.execute("return document.querySelector('[data-testid=install-path]').value;")
    expect(path == os.path.join(h.home, "kzqtidewick"), f"default install path {path!r}")
    steps = s.execute("return [...document.querySelectorAll('[data-testid^=step-]')]"
                      ".map(e => e.textContent.replace(/^\\d/, ''));")
    expect(steps == ["环境检测", "下载资源", "安装程序", "配置参数", "健康检查", "完成部署"], f"steps {steps}")
    disk = s.execute("return document.querySelector('[data-testid=disk-line]').textContent;")
    expect(disk.endswith("可用") and " GB / " in disk, f"disk line {disk!r}")
    # The path loses its trailing separator and gains the folder name.
    s.execute("const f = document.querySelector('[data-testid=install-path]');"
              "const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;"
              "set.call(f, '/opt/apps/'); f.dispatchEvent(new Event('input', {bubbles: true}));"
              "f.focus(); f.blur();")
    shown = s.wait_for("const v = document.querySelector('[data-testid=install-path]').value;"
                       " return v.endsWith('kzqtidewick') && v;")
    expect(shown == "/opt/apps/kzqtidewick", f"normalised path {shown!r}")
    # Nothing outgrows the fixed window: the start button is on screen.
    box = s.execute("const r = document.querySelector('[data-testid=deploy-start]').getBoundingClientRect();"
                    " return [r.bottom, window.innerHeight, r.width];")
    expect(box[0] <= box[1] and box[2] > 0, f"start button outside the window: {box}")
    expect(s.execute(NO_PAGE_ERROR), "the error screen is shown")
    settled_screenshot(s, os.path.join(out, "deploy-start-form.png"))


SITE = {}


def prepare_installed(h):
    install = os.path.join(h.home, "kzqtidewick")
    script(os.path.join(install, "tools", "node-v22.24.0-linux-x64", "bin", "node"), "echo v22.24.0\n")
    os.makedirs(os.path.join(h.home, ".tidewick"), exist_ok=True)
    with open(os.path.join(h.home, ".tidewick", "install_config.json"), "w") as f:
        json.dump({"install_path": install}, f)
    bin_dir = os.path.join(h.tmp, "bin")
    script(os.path.join(bin_dir, "tidewick"),
           'if [ "$1" = "--version" ]; then echo 2026.1.2; fi\nexit 0\n')
    h.path_first = bin_dir
    site = LocalSite("mirror")
    SITE["site"] = site
    h.services.config = json.dumps({"deploy": {"sources": {
        "node": [{"url": site.url + "node/", "eventId": 207}],
        "npm": [{"url": site.url + "npm/", "eventId": 221}]}}})


def run_to_success(h, s, out):
    """The wizard from its start button to the success panel."""
    # The remote configuration with the loopback sources is cached first.
    s.wait_for("return !!localStorage.getItem('tidewick-remote-config-cache');", 30)
    open_wizard(s)
    s.execute("document.querySelector('[data-testid=deploy-start]').click();")
    s.wait_for("return !!document.querySelector('[data-testid=deploy-next]');", 90)
    rows = s.execute("return Object.fromEntries([...document.querySelectorAll('[data-testid^=env-]')]"
                     ".map(e => [e.dataset.testid.slice(4), e.dataset.status]));")
    expect(rows.get("node") == "pass" and rows.get("tidewick") == "pass", f"environment rows {rows}")
    expect(rows.get("route_node") == "pass" and rows.get("route_npm") == "pass", f"route rows {rows}")
    settled_screenshot(s, os.path.join(out, "deploy-env-check.png"))
    s.execute("document.querySelector('[data-testid=deploy-next]').click();")
    s.wait_for("return !!document.querySelector('[data-testid=config-step]');", 60)
    # The step preselects the built-in provider once its own reads have answered.
    s.wait_for("return document.querySelector('[data-testid=provider-button]').textContent"
               ".includes('内置 AI 平台');", 30)
    settled_screenshot(s, os.path.join(out, "deploy-config-step.png"))
    s.execute("document.querySelector('[data-testid=provider-button]').click();")
    s.wait_for("return !!document.querySelector('[data-testid=provider-ollama]');")
    # The list fits inside the window and shows its logos.
    fit = s.execute("const r = document.querySelector('[data-testid=provider-list]').getBoundingClientRect();"
                    " const img = document.querySelector('[data-testid=provider-deepseek] img');"
                    " return [r.bottom <= window.innerHeight + 1, img.complete && img.naturalWidth > 0];")
    expect(fit == [True, True], f"provider list fit/logo {fit}")
    settled_screenshot(s, os.path.join(out, "deploy-provider-list.png"))
    s.execute("document.querySelector('[data-testid=provider-ollama]').click();")
    s.wait_for("return !document.querySelector('[data-testid=config-confirm]').disabled;")
    s.execute("document.querySelector('[data-testid=config-confirm]').click();")
    s.wait_for("return !!document.querySelector('[data-testid=health-panel]') ||"
               " !!document.querySelector('[data-testid=success-panel]');", 90)
    s.execute("const b = document.querySelector('[data-testid=health-skip]'); if (b) b.click();")
    s.wait_for("return !!document.querySelector('[data-testid=success-panel]');", 30)
    expect(s.execute(NO_PAGE_ERROR), "the error screen is shown")
    title = s.execute("return document.querySelector('[data-testid=success-panel] p').textContent;")
    expect(title == "🎉 Tidewick 已成功部署！", f"success title {title!r}")
    coloured = s.execute(EMOJI_COLOUR_PIXELS)
    expect(coloured > 20, f"the emoji of the title is drawn without colour ({coloured} pixels)")
    settled_screenshot(s, os.path.join(out, "deploy-success.png"))
    # The run recorded the install folder through the real command.
    with open(os.path.join(h.home, ".tidewick", "install_config.json")) as f:
        recorded = json.load(f).get("install_path")
    expect(recorded == os.path.join(h.home, "kzqtidewick"), f"install path recorded {recorded!r}")


@test(prepare=prepare_installed)
def deploy_wizard_run(h, s, out):
    try:
        run_to_success(h, s, out)
    finally:
        SITE["site"].close()


@test(prepare=prepare_installed)
def dashboard_after_deployment(h, s, out):
    try:
        run_to_success(h, s, out)
        # The platform now counts as deployed (its entry in the npm layout),
        # so a dashboard that decided by itself would start its Gateway.
        entry = os.path.join(h.home, "kzqtidewick", "tools", "tidewick", "node_modules", "tidewick",
                             "tidewick.mjs")
        os.makedirs(os.path.dirname(entry), exist_ok=True)
        with open(entry, "w") as f:
            f.write("process.exit(1);\n")
        expect(s.call("is_tidewick_deployed").get("value") is True, "the platform does not count as deployed")
        logged = len(h.read_log())
        s.execute("document.querySelector('[data-testid=open-console]').click();")
        s.wait_for("return !!document.querySelector('[data-testid=dashboard]');")
        # An automatic start would show its banner (attempt 1/3 at once, then
        # 3 s pauses between attempts) and reach the Gateway start command.
        deadline = time.monotonic() + 9
        while time.monotonic() < deadline:
            banner = s.execute("const b = document.querySelector('[data-testid=auto-start-banner],"
                               " [data-testid=auto-start-failed]'); return b && b.textContent;")
            expect(not banner, f"the dashboard started the Gateway by itself: {banner!r}")
            time.sleep(0.2)
        lines = h.read_log()[logged:].splitlines()
        started = [line for line in lines if "[cli] gateway install" in line or "[cli] gateway 启动" in line]
        expect(not started, "the Gateway start ran: " + " | ".join(started))
        checks = [line for line in lines if "[cli] gateway HTTP 检查" in line]
        expect(len(checks) >= 4, f"{len(checks)} status checks in 9 s: {lines}")
        # The deployment-end watch is still checking (up to ten checks 2 s apart).
        status = s.execute("return document.querySelector('[data-testid=dashboard-status]').dataset.status;")
        expect(status == "loading", f"dashboard status {status!r} while the watch runs")
        expect(s.execute(NO_PAGE_ERROR), "the error screen is shown")
        settled_screenshot(s, os.path.join(out, "dashboard-after-deployment.png"))
    finally:
        SITE["site"].close()


if __name__ == "__main__":
    sys.exit(main(TESTS))
