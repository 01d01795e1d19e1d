#!/usr/bin/env python3
"""A user's first day with the real program under Xvfb, driven through
WebKitWebDriver by clicks and typing on the visible page, against loopback
stand-ins of every service (see stand_ins.py): the first installation from
the home page to the dashboard, the recovery after the program was killed
during the npm install, the wizard's fallback after a Node.js archive with a
wrong digest, and the platform's upgrade in tiers.
    first_day_e2e.py --program P --output DIR TEST

Every test checks that the program's log and every event the page received
hold none of the fake secrets in the clear, and that every process started
under the test's HOME is gone at the end."""

import argparse
import http.client
import json
import os
import shutil
import signal
import subprocess
import sys
import threading
import time
import traceback

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.dirname(HERE))
from webdriver import SKIP, Harness, Session, expect, free_port, wait_until  # noqa: E402
from driving import EventRecorder, click, find, save_text, secrets_in, settled_screenshot, type_into  # noqa: E402
import stand_ins  # noqa: E402
from stand_ins import ACCOUNT_TOKEN, API_KEY, GATEWAY_TOKEN, Loopback  # noqa: E402

SECRETS = {"API key": API_KEY, "account token": ACCOUNT_TOKEN, "Gateway token": GATEWAY_TOKEN}
OLD_VERSION = "2026.1.15"
NEW_VERSION = "2026.2.0"
OLD_NODE_VERSION = "22.11.0"
# The maker's file CDN as the page's build configuration names it.
CDN_HOST = "cdn.kzqtidewick.com"
CDN_PATH = "/ziruza/kzqtidewick/"
ENVIRONMENT_GENERATOR = "/usr/lib/systemd/user-environment-generators/30-systemd-environment-d-generator"

TESTS = {}


def test(fn):
    TESTS[fn.__name__] = fn
    return fn


class FirstDayHarness(Harness):
    """The harness with the loopback stand-ins, the account service's
    address for the program, and a second start of the program."""

    def __init__(self, program, out):
        super().__init__(program, out)
        self.loop = Loopback(self.tmp)
        # The maker's file CDN answers through the sink's HTTPS tunnel, under
        # a certificate of the test's own authority.
        authority, cert, key = stand_ins.make_authority(self.tmp, [CDN_HOST])
        stand_ins.intercept_tls(self.services, self.loop, {CDN_HOST: (CDN_PATH, "/cdn/")}, cert, key)
        self.extra_env = {"TW_E2E_ACCOUNT_SERVICE_BASE": self.loop.account + "/apiv2",
                          "TW_E2E_TRUSTED_CA": authority}
        self.gateway_port = free_port()

    def env(self, display):
        env = super().env(display)
        env.update(self.extra_env)
        return env

    def restart(self):
        """A new session, so a new start of the program, after the last one ended."""
        old = self.session
        old.close()
        caps = {"alwaysMatch": {"webkitgtk:browserOptions": {"binary": self.program, "args": self.args}}}
        self.session = Session(old.base, caps)
        self.session.wait_for(
            "return document.readyState === 'complete' && !!window.__TIDEWICK__ &&"
            " !!document.querySelector('[data-testid=titlebar]');")
        self.session.wait_for("return !document.querySelector('[data-testid=init-overlay]');", 40)
        return self.session

    def install_dir(self):
        return os.path.join(self.home, "kzqtidewick")


# ---- the path through the wizard --------------------------------------------


def step_of(s):
    return s.execute("const p = document.querySelector('[data-testid=deploy-page]');"
                     " return p ? [p.dataset.state, Number(p.dataset.step)] : null;")


def no_error_screen(s):
    expect(s.execute("return !document.querySelector('[data-testid=error-screen]');"),
           "the error screen is shown")


def failure_text(s):
    return s.execute("const d = document.querySelector('[data-testid=failure-dialog]');"
                     " return d ? d.textContent : null;")


def open_wizard_from_home(s, out, shots=True):
    s.execute("window.location.hash = '#/'; return true;")
    click(s, "[data-testid=deploy-cta]")
    s.wait_for("return !!document.querySelector('[data-testid=install-path]') &&"
               " document.querySelector('[data-testid=install-path]').value !== '';")
    if shots:
        settled_screenshot(s, os.path.join(out, "wizard-0-start.png"))


def run_environment_check(h, s, out, shots=True):
    click(s, "[data-testid=deploy-start]")
    s.wait_for("return !!document.querySelector('[data-testid=deploy-next]') ||"
               " !!document.querySelector('[data-testid=failure-dialog]');", 120)
    rows = s.execute("return Object.fromEntries([...document.querySelectorAll('[data-testid^=env-]')]"
                     ".filter(e => e.dataset.status).map(e => [e.dataset.testid.slice(4), e.dataset.status]));")
    expect(rows.get("route_node") == "pass" and rows.get("route_npm") == "pass", f"environment rows {rows}")
    if shots:
        settled_screenshot(s, os.path.join(out, "wizard-1-environment.png"))
    return rows


def download_and_install(h, s, out, shots=True):
    """From the environment check's "next" to the configuration step;
    the download percentages the page showed on the way."""
    click(s, "[data-testid=deploy-next]")
    shown = []
    taken = set()
    deadline = time.monotonic() + 240
    while time.monotonic() < deadline:
        state = step_of(s)
        failure = failure_text(s)
        expect(failure is None, f"the wizard failed: {failure}")
        if state and state[0] == "failed":
            raise AssertionError(f"the run failed at step {state[1]}")
        step = state[1] if state else 0
        if step == 2:
            p = s.execute("const b = document.querySelector('[data-testid=download-progress]');"
                          " return b ? Number(b.dataset.percent) : null;")
            if p is not None:
                shown.append(p)
                if shots and "download" not in taken and 0 < p < 100:
                    taken.add("download")
                    s.screenshot(os.path.join(out, "wizard-2-download.png"))
        if step == 3 and shots and "install" not in taken and \
                s.execute("return !!document.querySelector('[data-testid=install-panel]');"):
            taken.add("install")
            s.screenshot(os.path.join(out, "wizard-3-install.png"))
        if s.execute("return !!document.querySelector('[data-testid=config-step]');"):
            return shown
        time.sleep(0.15)
    raise AssertionError(f"the configuration step did not come (at {step_of(s)})")


def dismiss_tour(s, out, shots):
    """The first visit of the configuration step may point at the provider
    field with a tour (once per PC): read, then closed with its button."""
    deadline = time.monotonic() + 3
    while time.monotonic() < deadline:
        if s.execute("return !!document.querySelector('.driver-popover');"):
            if shots:
                settled_screenshot(s, os.path.join(out, "wizard-4-tour.png"))
            click(s, ".driver-popover-next-btn")
            s.wait_for("return !document.querySelector('.driver-popover');")
            return
        time.sleep(0.2)


def configure_custom_provider(h, s, out, shots=True):
    dismiss_tour(s, out, shots)
    click(s, "[data-testid=provider-button]")
    type_into(s, "[data-testid=provider-search]", "custom")
    click(s, "[data-testid=provider-custom]")
    type_into(s, "[data-testid=base-url]", h.loop.provider)
    type_into(s, "[data-testid=api-key]", API_KEY)
    type_into(s, "[data-testid=model-input]", "firstday-model")
    type_into(s, "[data-testid=gateway-port]", str(h.gateway_port))
    fields = s.execute("return [...document.querySelectorAll('[data-testid=config-step] input')]"
                       ".map(i => [i.dataset.testid, i.value]);")
    expect(dict(fields).get("gateway-port") == str(h.gateway_port), f"the form holds {fields}")
    s.wait_for("return !document.querySelector('[data-testid=config-confirm]').disabled;")
    if shots:
        settled_screenshot(s, os.path.join(out, "wizard-4-config.png"))
    click(s, "[data-testid=config-confirm]")
    health_shot = False
    deadline = time.monotonic() + 180
    while time.monotonic() < deadline:
        error = s.execute("const e = document.querySelector('[data-testid=config-error]'); return e && e.textContent;")
        expect(not error, f"the configuration step refused: {error}")
        if shots and not health_shot and s.execute("return !!document.querySelector('[data-testid=health-panel]');"):
            health_shot = True
            s.screenshot(os.path.join(out, "wizard-5-health.png"))
        if s.execute("return !!document.querySelector('[data-testid=success-panel]');"):
            break
        time.sleep(0.15)
    else:
        raise AssertionError(f"the wizard did not finish (at {step_of(s)})")
    no_error_screen(s)
    if shots:
        settled_screenshot(s, os.path.join(out, "wizard-6-done.png"))
    # The key was checked against the provider, with the key the user typed.
    checked = h.loop.asked("/provider/v1/")
    expect(checked and all(r[2] == "Bearer " + API_KEY for r in checked), f"provider requests {checked}")


def prepare_first_day(h, platform_version=OLD_VERSION, node_sha256=False):
    """Remote configuration with the loopback sources, the CDN manifest, the
    registry's versions, and the fake platform's onboarding writing the
    Gateway's token as the real one does."""
    loop = h.loop
    loop.publish(OLD_VERSION, NEW_VERSION)
    h.services.config = json.dumps(loop.remote_config())
    h.services.manifest = loop.manifest(platform_version, node_sha256=node_sha256)
    state = os.path.join(h.home, ".fake-tidewick")
    os.makedirs(state)
    with open(os.path.join(state, "control.json"), "w") as f:
        json.dump({"rules": [{"match": ["onboard"], "stdout": "Onboarding complete\n",
                                            "write_config": {"gateway": {"mode": "local",
                                                                         "auth": {"token": GATEWAY_TOKEN}}}}]}, f)


def wait_remote_config(s):
    s.wait_for("return !!localStorage.getItem('tidewick-remote-config-cache');", 30)


# ---- the Gateway, the dashboard and the shell --------------------------------


def gateway_page(port):
    """(status, version header) of the Gateway's page, or None when nothing listens."""
    try:
        c = http.client.HTTPConnection("127.0.0.1", port, timeout=3)
        c.request("GET", "/")
        r = c.getresponse()
        body = r.read().decode(errors="replace")
        c.close()
        return r.status, r.getheader("x-tidewick-version"), body
    except OSError:
        return None


def dashboard_status(s):
    return s.execute("const e = document.querySelector('[data-testid=dashboard-status]');"
                     " return e ? e.dataset.status : null;")


def new_shell_version(home):
    """`tidewick --version` in a new shell of a new session: the session's
    environment from the user's environment.d, as a login would build it."""
    base = {"HOME": home, "PATH": "/usr/local/bin:/usr/bin:/bin", "LANG": "C.UTF-8"}
    env = dict(base)
    if os.access(ENVIRONMENT_GENERATOR, os.X_OK):
        r = subprocess.run([ENVIRONMENT_GENERATOR], env=base, capture_output=True, text=True, timeout=20)
        for line in r.stdout.splitlines():
            if "=" in line:
                k, v = line.split("=", 1)
                env[k] = v
    else:
        folder = os.path.join(home, ".config", "environment.d")
        for name in sorted(os.listdir(folder)) if os.path.isdir(folder) else []:
            with open(os.path.join(folder, name)) as f:
                for line in f:
                    line = line.strip()
                    if line and not line.startswith("#") and "=" in line:
                        k, v = line.split("=", 1)
                        env[k] = v.replace("${PATH}", env.get("PATH", ""))
    r = subprocess.run(["sh", "-c", "command -v tidewick && tidewick --version"], env=env,
                       capture_output=True, text=True, timeout=30)
    return r.returncode, r.stdout.strip().splitlines(), r.stderr


def stop_and_start_from_dashboard(h, s, out):
    port = h.gateway_port
    click(s, "[data-testid=gateway-stop]")
    wait_until(lambda: dashboard_status(s) == "stopped", "the dashboard shows the Gateway stopped", 60)
    wait_until(lambda: gateway_page(port) is None, "the Gateway's port is closed", 30)
    settled_screenshot(s, os.path.join(out, "dashboard-stopped.png"))
    click(s, "[data-testid=gateway-start]")
    wait_until(lambda: dashboard_status(s) == "running", "the dashboard shows the Gateway running", 60)
    wait_until(lambda: gateway_page(port), "the Gateway answers again", 30)


def stop_gateway_from_dashboard(h, s):
    click(s, "[data-testid=gateway-stop]")
    wait_until(lambda: dashboard_status(s) == "stopped", "the dashboard shows the Gateway stopped", 60)
    wait_until(lambda: gateway_page(h.gateway_port) is None, "the Gateway's port is closed", 30)


def end_program(h, s):
    """Ends the program as its exit does (the tray's quit)."""
    s.call("request_exit")
    try:
        s.call("plugin:window|close")
    except Exception:
        pass
    wait_until(lambda: not h.program_pids(), "the program ended", 30)


def leftovers(root):
    """Half-written or temporary files below `root`."""
    found = []
    for folder, dirs, files in os.walk(root):
        for name in dirs + files:
            lower = name.lower()
            if lower.endswith((".tmp", ".part", ".partial", ".download")) or ".tmp-" in lower or \
                    lower.startswith(".tidewick-") or lower == ".staging":
                found.append(os.path.relpath(os.path.join(folder, name), root))
    return found


# ---- the tests ---------------------------------------------------------------


def prepare_first_install(h):
    prepare_first_day(h)


@test
def first_install(h, s, out, rec):
    wait_remote_config(s)
    open_wizard_from_home(s, out)
    run_environment_check(h, s, out)
    shown = download_and_install(h, s, out)
    expect(any(0 < p < 100 for p in shown), f"no download progress was shown: {shown}")
    expect(h.loop.asked(f"/mirror/v{stand_ins.NODE_VERSION}/SHASUMS256.txt"),
           "the archive's digest was not taken from the mirror's SHASUMS256.txt")
    configure_custom_provider(h, s, out)

    click(s, "[data-testid=open-console]")
    wait_until(lambda: dashboard_status(s) == "running", "the dashboard shows the Gateway running", 90)
    page = wait_until(lambda: gateway_page(h.gateway_port), "the Gateway answers on its port", 30)
    expect(page[0] == 200 and "Tidewick Gateway" in page[2], f"the Gateway's page {page}")
    version = s.wait_for("const v = document.querySelector('[data-testid=version]');"
                         " return v && /^[0-9]/.test(v.textContent) && v.textContent;", 30)
    expect(version == OLD_VERSION, f"the dashboard shows version {version!r}")
    settled_screenshot(s, os.path.join(out, "dashboard.png"))
    no_error_screen(s)

    code, lines, err = new_shell_version(h.home)
    expect(code == 0 and lines[-1:] == [OLD_VERSION], f"tidewick --version in a new shell: {code} {lines} {err}")
    expect(lines[0].startswith(h.install_dir()), f"the shell found tidewick at {lines[0]}")

    stop_and_start_from_dashboard(h, s, out)
    stop_gateway_from_dashboard(h, s)
    rec.collect(s)
    end_program(h, s)
    expect(not leftovers(h.install_dir()), f"partial files: {leftovers(h.install_dir())}")
    expect_secrets_were_handled(h)


def expect_secrets_were_handled(h):
    """The secrets the log and events are searched for did pass through the
    program: the device registration answered the account token, onboarding
    wrote the Gateway's token, the key went to the provider; the reports
    reached the report service's stand-in."""
    expect(h.loop.asked("/account/apiv2/user/getClientDeviceId"), "the device was not registered")
    with open(os.path.join(h.home, ".tidewick", "tidewick.json")) as f:
        config = json.load(f)
    expect(config.get("gateway", {}).get("auth", {}).get("token") == GATEWAY_TOKEN,
           f"the Gateway's token is not configured: {config.get('gateway')}")
    expect(h.loop.asked("/provider/v1/", "POST"), "the key was never checked")
    expect(h.services.reports(), "no event report reached the report service")



def prepare_recovery(h):
    prepare_first_day(h)
    # The registry keeps npm waiting for the platform's package, so the
    # program can be killed while its npm install runs.
    h.loop.hold_tarballs = threading.Event()


def tree(root):
    listing = []
    for folder, dirs, files in os.walk(root):
        listing += [os.path.relpath(os.path.join(folder, n), root) for n in dirs + files]
    return sorted(listing)


@test
def recovery_after_kill_during_npm_install(h, s, out, rec):
    wait_remote_config(s)
    open_wizard_from_home(s, out, shots=False)
    run_environment_check(h, s, out, shots=False)
    click(s, "[data-testid=deploy-next]")
    wait_until(lambda: h.loop.held.is_set(), "npm asking for the platform's package", 180)
    expect(step_of(s) == ["running", 3], f"the wizard is at {step_of(s)}")
    npm = wait_until(lambda: [c for c in stand_ins.processes_of(h.home).values() if "npm-cli.js" in c or c.startswith("npm ")],
                     "the npm install running")
    settled_screenshot(s, os.path.join(out, "killed-during-npm-install.png"))
    rec.collect(s)
    pids = h.program_pids()
    expect(len(pids) == 1, f"program processes {pids}")
    os.kill(pids[0], signal.SIGKILL)
    wait_until(lambda: not h.program_pids(), "the killed program gone")
    left = stand_ins.wait_gone(h.home, exclude=h.helper_pids())
    expect(not left, f"processes of the killed program left running (npm was {npm}): {left}")
    h.loop.hold_tarballs.set()
    h.loop.hold_tarballs = None
    save_text(out, "after-kill.txt", "\n".join(tree(h.install_dir())) + "\n")
    package = os.path.join(h.install_dir(), "tools", "tidewick", "node_modules", "tidewick")
    expect(not os.path.exists(os.path.join(package, "tidewick.mjs")), "the platform was complete before the kill")

    s = h.restart()
    rec.attach(s)
    wait_remote_config(s)
    open_wizard_from_home(s, out, shots=False)
    run_environment_check(h, s, out, shots=False)
    settled_screenshot(s, os.path.join(out, "second-start-environment.png"))
    download_and_install(h, s, out, shots=False)
    configure_custom_provider(h, s, out, shots=False)
    click(s, "[data-testid=open-console]")
    wait_until(lambda: dashboard_status(s) == "running", "the dashboard shows the Gateway running", 90)
    page = wait_until(lambda: gateway_page(h.gateway_port), "the Gateway answers on its port", 30)
    expect(page[1] == OLD_VERSION, f"the Gateway runs {page[1]}")
    settled_screenshot(s, os.path.join(out, "dashboard.png"))
    code, lines, err = new_shell_version(h.home)
    expect(code == 0 and lines[-1:] == [OLD_VERSION], f"tidewick --version in a new shell: {code} {lines} {err}")
    stop_gateway_from_dashboard(h, s)
    rec.collect(s)
    end_program(h, s)
    expect(not leftovers(h.install_dir()), f"partial files: {leftovers(h.install_dir())}")
    save_text(out, "after-recovery.txt", "\n".join(tree(h.install_dir())) + "\n")


def prepare_bad_digest(h):
    # The manifest carries the archive's digest; the mirror serves the
    # archive with one byte changed.
    prepare_first_day(h, node_sha256=True)
    h.loop.tampered_mirror = True


@test
def first_install_falls_back_after_a_bad_digest(h, s, out, rec):
    wait_remote_config(s)
    open_wizard_from_home(s, out, shots=False)
    run_environment_check(h, s, out, shots=False)
    download_and_install(h, s, out, shots=False)
    settled_screenshot(s, os.path.join(out, "config-step-after-fallback.png"))
    archive = f"node/v{stand_ins.NODE_VERSION}/{stand_ins.NODE_ARCHIVE}"
    expect(h.loop.asked("/mirror/v" + archive[len("node/v"):], "GET"), "the mirror was not asked")
    expect(h.loop.asked("/cdn/" + archive, "GET"), "the CDN was not asked after the mirror")
    log = h.read_log()
    print("\n".join(l for l in log.splitlines() if "SHA256" in l or "高速通道" in l))
    expect("切换高速通道重试" in log, "the wizard did not report the failed download and switch")
    # What lies on disk is the genuine archive, unpacked.
    downloaded = os.path.join(h.install_dir(), "downloads", f"node-v{stand_ins.NODE_VERSION}.tar.gz")
    expect(stand_ins.sha256_file(downloaded) == h.loop.node_sha256, "the damaged archive was kept")
    node = os.path.join(h.install_dir(), "tools", f"node-v{stand_ins.NODE_VERSION}-linux-x64", "bin", "node")
    version = subprocess.run([node, "--version"], capture_output=True, text=True, timeout=30).stdout.strip()
    expect(version == "v" + stand_ins.NODE_VERSION, f"the installed Node.js answers {version!r}")
    rec.collect(s)
    end_program(h, s)


def prepare_upgrade(h, snapshot):
    """The older platform deployed as a first day leaves it (Node.js from
    the same archive, the platform at the older version, a configured
    provider and Gateway); the manifest offers the newer version, with its
    dependency snapshot on the CDN when `snapshot`; the registry has both."""
    loop = h.loop
    loop.publish(OLD_VERSION, NEW_VERSION)
    archive = stand_ins.platform_snapshot(NEW_VERSION, h.tmp) if snapshot else None
    h.services.config = json.dumps(loop.remote_config())
    h.services.manifest = loop.manifest(NEW_VERSION, node_sha256=True, snapshot=archive)
    tools = os.path.join(h.install_dir(), "tools")
    os.makedirs(tools)
    subprocess.run(["tar", "-xzf", loop.node_archive, "-C", tools], check=True)
    # The deployed Node.js is known by its folder's name: an older one, so
    # the upgrade has a Node.js tier before the platform's.
    os.rename(os.path.join(tools, f"node-v{stand_ins.NODE_VERSION}-linux-x64"),
              os.path.join(tools, f"node-v{OLD_NODE_VERSION}-linux-x64"))
    package = os.path.join(tools, "tidewick", "node_modules", "tidewick")
    os.makedirs(package)
    for name, data in stand_ins.fixture_files(OLD_VERSION).items():
        with open(os.path.join(package, name), "wb") as f:
            f.write(data)
    config_dir = os.path.join(h.home, ".tidewick")
    os.makedirs(config_dir)
    with open(os.path.join(config_dir, "install_config.json"), "w") as f:
        json.dump({"install_path": h.install_dir()}, f)
    with open(os.path.join(config_dir, "tidewick.json"), "w") as f:
        json.dump({
            "gateway": {"port": h.gateway_port, "mode": "local", "auth": {"token": GATEWAY_TOKEN}},
            "models": {"providers": {"custom": {"baseUrl": loop.provider, "apiKey": API_KEY,
                                                "models": [{"id": "firstday-model"}]}}},
            "agents": {"defaults": {"model": {"primary": "custom/firstday-model"}}},
        }, f, indent=2)


def prepare_upgrade_through_npm(h):
    # No snapshot anywhere: the registry is the only source of the platform.
    prepare_upgrade(h, snapshot=False)


def prepare_upgrade_through_the_snapshot(h):
    # The registry lists the newer version but never serves it: the CDN's
    # snapshot is the only source of the platform.
    prepare_upgrade(h, snapshot=True)
    h.loop.withheld_tarballs.add(NEW_VERSION)


def upgrade_phase(s):
    return s.execute(
        "for (const id of ['platform-upgrade-done', 'platform-upgrade-error', 'platform-upgrade-progress',"
        " 'platform-upgrade-start']) if (document.querySelector(`[data-testid=${id}]`)) return id;"
        " return null;")


NPM_TIER_LINE = f"正在通过 npm 升级 Tidewick 到 {NEW_VERSION}..."


def upgrade_in_tiers(h, s, out, rec, tier):
    s.wait_for("return window.location.hash === '#/dashboard';", 30)
    wait_until(lambda: dashboard_status(s) == "running", "the dashboard starting the Gateway", 90)
    page = wait_until(lambda: gateway_page(h.gateway_port), "the Gateway answering", 30)
    expect(page[1] == OLD_VERSION, f"the Gateway runs {page[1]} before the upgrade")
    # The start-up check found the newer version; the dashboard offers it.
    click(s, "[data-testid=platform-update-badge]", 60)
    offer = s.wait_for("const v = document.querySelector('[data-testid=platform-upgrade-versions]');"
                       " return v && v.textContent;")
    expect(OLD_VERSION in offer and NEW_VERSION in offer, f"the offer reads {offer!r}")
    settled_screenshot(s, os.path.join(out, "upgrade-offer.png"))
    click(s, "[data-testid=platform-upgrade-start]")
    shot = False
    deadline = time.monotonic() + 240
    while time.monotonic() < deadline:
        phase = upgrade_phase(s)
        if phase == "platform-upgrade-progress" and not shot:
            shot = True
            s.screenshot(os.path.join(out, "upgrade-running.png"))
        if phase in ("platform-upgrade-done", "platform-upgrade-error"):
            break
        time.sleep(0.2)
    settled_screenshot(s, os.path.join(out, "upgrade-done.png"))
    error = s.execute("const e = document.querySelector('[data-testid=platform-upgrade-error]'); return e && e.textContent;")
    expect(phase == "platform-upgrade-done", f"the upgrade ended at {phase}: {error}")
    expect_tier(h, rec.collect(s), tier)
    with open(os.path.join(h.install_dir(), "tools", "tidewick", "node_modules", "tidewick", "package.json")) as f:
        expect(json.load(f)["version"] == NEW_VERSION, "the package on disk is not the newer version")
    page = wait_until(lambda: (lambda p: p if p and p[1] == NEW_VERSION else None)(gateway_page(h.gateway_port)),
                      "the Gateway running the newer version", 90)
    expect(h.loop.asked("/cdn/node/", "GET"), "the newer Node.js was not fetched from the CDN")
    new_node = os.path.join(h.install_dir(), "tools", f"node-v{stand_ins.NODE_VERSION}-linux-x64", "bin", "node")
    gateways = [c for c in stand_ins.processes_of(h.home).values() if "gateway" in c and "tidewick.mjs" in c]
    expect(len(gateways) == 1 and gateways[0].startswith(new_node + " "),
           f"the Gateway does not run on the newer Node.js: {gateways}")
    click(s, "[data-testid=platform-upgrade-done]")
    version = s.wait_for("const v = document.querySelector('[data-testid=version]');"
                         f" return v && v.textContent === '{NEW_VERSION}';", 60)
    no_error_screen(s)
    settled_screenshot(s, os.path.join(out, "dashboard-after-upgrade.png"))
    stop_gateway_from_dashboard(h, s)
    rec.collect(s)
    end_program(h, s)
    expect(not leftovers(h.install_dir()), f"partial files: {leftovers(h.install_dir())}")


def expect_tier(h, events, tier):
    """The platform came through `tier` ("npm" or "snapshot") alone: the
    start line of the upgrade in the log names it, the snapshot's progress
    events and its download are there only for the snapshot, npm's line only
    for npm."""
    log = h.read_log()
    start = [l for l in log.splitlines() if "install_cli_upgrade_tiered 开始" in l]
    snapshot_events = [p for n, p in events if n == "deploy:snapshot-progress"]
    npm_lines = [p for n, p in events if n == "deploy:log" and NPM_TIER_LINE in p]
    fetched = h.loop.asked("/cdn/deps/", "GET")
    expect(len(start) == 1, f"upgrade start lines: {start}")
    if tier == "snapshot":
        expect("use_cdn_snapshot=true" in start[0], f"the upgrade did not choose the snapshot: {start[0]}")
        expect("[cli-upgrade][CN][snapshot] 快照包: version=" + NEW_VERSION in log,
               "the log does not name the snapshot it installed")
        expect(fetched, "the snapshot was not downloaded from the CDN")
        stages = [json.loads(p).get("stage") for p in snapshot_events]
        expect(stages, "no deploy:snapshot-progress event")
        expect(not npm_lines, f"npm ran as well: {npm_lines}")
        print(f"installed through the CDN snapshot ({len(stages)} progress events: {sorted(set(stages))})")
    else:
        expect("use_cdn_snapshot=false" in start[0], f"the upgrade did not choose npm: {start[0]}")
        expect(npm_lines, "no deploy:log line of the npm tier")
        expect(h.loop.asked(f"/npm/tidewick/-/tidewick-{NEW_VERSION}.tgz", "GET"),
               "npm did not fetch the newer version")
        expect(not snapshot_events and not fetched, f"a snapshot was installed: {snapshot_events}")
        print("installed through npm (no snapshot on offer)")


@test
def upgrade_in_tiers_through_npm(h, s, out, rec):
    upgrade_in_tiers(h, s, out, rec, "npm")


@test
def upgrade_in_tiers_through_the_snapshot(h, s, out, rec):
    upgrade_in_tiers(h, s, out, rec, "snapshot")


# ---- the runner --------------------------------------------------------------

PREPARE = {"first_install": prepare_first_install,
           "recovery_after_kill_during_npm_install": prepare_recovery,
           "first_install_falls_back_after_a_bad_digest": prepare_bad_digest,
           "upgrade_in_tiers_through_npm": prepare_upgrade_through_npm,
           "upgrade_in_tiers_through_the_snapshot": prepare_upgrade_through_the_snapshot}


def run(program, output, name):
    missing = Harness.missing_tools(("zstd",))
    if stand_ins.node_archive() is None:
        missing.append("the Node.js archive (bash scripts/fetch-test-node.sh)")
    if missing:
        print("missing " + ", ".join(missing))
        return 1 if os.environ.get("CI") == "true" else SKIP
    out = os.path.join(output, name)
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    began = time.monotonic()
    h = FirstDayHarness(os.path.abspath(program), out)
    rec = EventRecorder()
    failed = False
    try:
        PREPARE[name](h)
        s = h.start()
        rec.attach(s)
        TESTS[name](h, s, out, rec)
    except Exception:
        traceback.print_exc()
        failed = True
        try:
            h.session.screenshot(os.path.join(out, "failure.png"))
        except Exception:
            pass
    finally:
        try:
            rec.collect(h.session)
        except Exception:
            pass
        log = h.read_log()
        save_text(out, "logs.log", log)
        rec.save(os.path.join(out, "events.jsonl"))
        home = h.home
        h.stop()
        h.loop.close()
    problems = []
    leaked = secrets_in(log, SECRETS)
    if leaked:
        problems.append(f"the program's log holds the {', '.join(leaked)}")
    leaked = secrets_in("\n".join(p for _, p in rec.events), SECRETS)
    if leaked:
        problems.append(f"an event of the page holds the {', '.join(leaked)}")
    if not rec.events and not failed:
        problems.append("no event of the program reached the page")
    left = stand_ins.wait_gone(home)
    if left:
        for pid in left:
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass
        problems.append(f"processes left behind: {left}")
    for p in problems:
        print("FAIL: " + p)
    print(f"{name}: {time.monotonic() - began:.1f} s")
    if failed or problems:
        return 1
    print(f"PASS {name}")
    return 0


if __name__ == "__main__":
    p = argparse.ArgumentParser()
    p.add_argument("--program", required=True)
    p.add_argument("--output", required=True)
    p.add_argument("test", choices=sorted(TESTS))
    a = p.parse_args()
    sys.exit(run(a.program, a.output, a.test))
