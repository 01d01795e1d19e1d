#!/usr/bin/env python3
"""Only what is the platform's own is ended or removed: the clean-up of an old
installation, "停止服务" on the dashboard and the upgrade's Gateway stop in
the real program, beside decoys that must all survive: a `node` of another
user inside a folder named like the installation, a `node` of the same
Node.js version outside the installation, a user's own `tidewick` in a
per-user npm prefix, a home-folder link to a folder of photos, a `bin` link
of an old Node.js folder to the user's own scripts, a backup cron line and a
user systemd timer that name the platform, and a web server on the Gateway's
port.
    own_processes_e2e.py --program P --output DIR TEST

Each test runs in a private PID and mount namespace of its own (it starts
itself again under `unshare --pid --mount --fork --mount-proc`, which needs
root), so that the program's process sweeps see only this test's processes
and none of another test's beside it; elsewhere it is skipped, under CI=true
it fails."""

import argparse
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import traceback
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.dirname(HERE))
from webdriver import SKIP, Harness, expect, free_port, wait_until  # noqa: E402
from driving import EventRecorder, click, save_text, settled_screenshot  # noqa: E402
import stand_ins  # noqa: E402
import first_day_e2e as first_day  # noqa: E402

INSIDE = "TW_E2E_OWN_NAMESPACE"
NODE_FOLDER = f"node-v{stand_ins.NODE_VERSION}-linux-x64"
NOBODY = 65534
TESTS = {}


def test(fn):
    TESTS[fn.__name__] = fn
    return fn


def ci():
    return os.environ.get("CI") == "true"


# ---- processes ------------------------------------------------------------------


class Processes:
    """The test's own processes (strays of the platform and decoys), each
    with a name; every one still running is ended at the end."""

    def __init__(self):
        self.procs = {}

    def start(self, name, argv, user=None, env=None, cwd=None):
        def drop():
            os.setgroups([])
            os.setgid(user)
            os.setuid(user)
        p = subprocess.Popen(argv, env=env, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL, preexec_fn=drop if user is not None else None,
                             start_new_session=True)
        self.procs[name] = p
        return p

    def alive(self, name):
        p = self.procs[name]
        if p.poll() is not None:
            return False
        try:
            with open(f"/proc/{p.pid}/stat") as f:
                return f.read().rsplit(")", 1)[1].split()[0] not in ("Z", "X")
        except OSError:
            return False

    def ended(self):
        return sorted(n for n in self.procs if not self.alive(n))

    def stop(self):
        for p in self.procs.values():
            if p.poll() is None:
                try:
                    os.killpg(p.pid, signal.SIGKILL)
                except OSError:
                    pass
                p.wait()


def forever_node(node):
    return [node, "-e", "setInterval(() => {}, 1 << 30)"]


def answers(port):
    try:
        with urllib.request.urlopen(f"http://127.0.0.1:{port}/", timeout=3) as r:
            return r.status
    except Exception as e:  # an HTTP error is an answer too
        return getattr(e, "code", None)


def decoy_folder():
    """A folder another user can enter, with the Node.js of the test archive."""
    folder = tempfile.mkdtemp(prefix="tw-own-decoys-")
    os.chmod(folder, 0o755)
    return folder


def node_copy(source_node, folder):
    """bin/node of a Node.js folder at `folder`, the same file as `source_node`."""
    target = os.path.join(folder, NODE_FOLDER, "bin", "node")
    os.makedirs(os.path.dirname(target))
    for d in (folder, os.path.dirname(os.path.dirname(target)), os.path.dirname(target)):
        os.chmod(d, 0o755)
    try:
        os.link(source_node, target)
    except OSError:
        shutil.copy2(source_node, target)
    return target


def start_decoys(procs, node, folder, port=None):
    """A node of another user inside a folder named like an installation, a
    node of the same version outside the installation, and a web server on
    the Gateway's port."""
    foreign = node_copy(node, os.path.join(folder, "other-user", "kzqtidewick", "tools"))
    procs.start("node of another user", forever_node(foreign), user=NOBODY)
    elsewhere = node_copy(node, os.path.join(folder, "projects", "kzqtidewick-demo"))
    procs.start("node of the same version elsewhere", forever_node(elsewhere))
    if port:
        procs.start("web server on the Gateway's port",
                    [sys.executable, "-m", "http.server", str(port), "--bind", "127.0.0.1"], cwd=folder)
        wait_until(lambda: answers(port), "the web server answering")
    wait_until(lambda: all(procs.alive(n) for n in procs.procs), "the decoys running")
    return elsewhere


# ---- the old installation ---------------------------------------------------------


def write(path, text, mode=None):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)
    if mode:
        os.chmod(path, mode)


def install_fake_platform(folder, version=first_day.OLD_VERSION):
    os.makedirs(folder, exist_ok=True)
    for name, data in stand_ins.fixture_files(version).items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


class OldInstallation:
    """What an earlier deployment and the user left in a home folder."""

    def __init__(self, home, port):
        self.home = home
        self.tools = os.path.join(home, "kzqtidewick", "tools")
        os.makedirs(self.tools)
        subprocess.run(["tar", "-xzf", stand_ins.node_archive(), "-C", self.tools], check=True)
        self.node_dir = os.path.join(self.tools, NODE_FOLDER)
        self.node = os.path.join(self.node_dir, "bin", "node")
        self.package = os.path.join(self.node_dir, "lib", "node_modules", "tidewick")
        self.entry = os.path.join(self.package, "tidewick.mjs")
        install_fake_platform(self.package)
        os.symlink("../lib/node_modules/tidewick/tidewick.mjs", os.path.join(self.node_dir, "bin", "tidewick"))
        # An older Node.js folder whose bin is a link to the user's own scripts.
        self.user_bin = os.path.join(home, "bin")
        write(os.path.join(self.user_bin, "tidewick"), "#!/bin/sh\necho my own tidewick\n", 0o755)
        old = os.path.join(self.tools, "node-v20.0.0-linux-x64")
        install_fake_platform(os.path.join(old, "lib", "node_modules", "tidewick"))
        os.symlink(self.user_bin, os.path.join(old, "bin"))
        # The platform's configuration: the Gateway's port, a fake platform
        # rule that keeps a stray run going.
        write(os.path.join(home, ".tidewick", "tidewick.json"), json.dumps({"gateway": {"port": port}}))
        write(os.path.join(home, ".fake-tidewick", "control.json"),
              json.dumps({"rules": [{"match": ["stray"], "hang": True}]}))
        # The user's own tidewick in a per-user npm prefix.
        self.user_prefix = os.path.join(home, ".npm-global")
        write(os.path.join(home, ".npmrc"), f"prefix={self.user_prefix}\n")
        self.user_package = os.path.join(self.user_prefix, "lib", "node_modules", "tidewick")
        install_fake_platform(self.user_package, "2026.3.1")
        os.makedirs(os.path.join(self.user_prefix, "bin"))
        os.symlink("../lib/node_modules/tidewick/tidewick.mjs", os.path.join(self.user_prefix, "bin", "tidewick"))
        # Photos, reached through links from the home folder and the install folder.
        self.photo = os.path.join(home, "Pictures", "holiday", "beach.jpg")
        write(self.photo, "a photo")
        os.symlink(os.path.join(home, "Pictures"), os.path.join(home, "tidewicktest"))
        os.symlink(os.path.join(home, "Pictures"), os.path.join(home, "kzqtidewick", "photos"))
        # Scheduled jobs: the platform's unit and cron line, and the user's own
        # timer and backup line that merely name it.
        units = os.path.join(home, ".config", "systemd", "user")
        self.platform_unit = os.path.join(units, "tidewick-gateway.service")
        write(self.platform_unit, f"[Service]\nExecStart={self.node} {self.entry} gateway --allow-unconfigured\n")
        self.user_timer = os.path.join(units, "my-tidewick-notes-sync.timer")
        write(self.user_timer, "[Timer]\nOnCalendar=daily\n")
        write(os.path.join(units, "my-tidewick-notes-sync.service"),
              "[Service]\nExecStart=/usr/bin/rsync -a %h/notes /mnt/backup/tidewick-notes/\n")
        self.backup_line = "0 3 * * * tar czf /mnt/backup/tidewick-notes/notes.tgz " + os.path.join(home, "notes")
        self.platform_line = f"@reboot {self.node} {self.entry} gateway"


def crontab_stand_in(folder, table):
    """`crontab` on the program's PATH over a table file of the test."""
    write(os.path.join(folder, "crontab"),
          f"#!/bin/sh\ntable='{table}'\n"
          "if [ \"$1\" = -l ]; then [ -f \"$table\" ] || exit 1; cat \"$table\"; else cat \"$1\" > \"$table\"; fi\n",
          0o755)


def deploy_log(rec):
    return [json.loads(p) for n, p in rec.events if n == "deploy:log"]


# ---- the tests ------------------------------------------------------------------------


@test
def cleanup_ends_and_removes_only_the_platforms_own(program, out):
    tools = os.path.join(tempfile.mkdtemp(prefix="tw-own-bin-"), "bin")
    h = Harness(program, out, path_first=tools)
    procs = Processes()
    decoys = decoy_folder()
    port = free_port()
    try:
        old = OldInstallation(h.home, port)
        table = os.path.join(h.tmp, "crontab")
        write(table, f"MAILTO=me@example.com\n{old.backup_line}\n{old.platform_line}\n")
        crontab_stand_in(tools, table)
        # Everything runs before the program starts: the program finds the
        # old installation and may try to start its Gateway at once, which
        # the web server on the port must refuse.
        start_decoys(procs, old.node, decoys, port)
        env = dict(os.environ, HOME=h.home)
        procs.start("stray node of the installation", forever_node(old.node), env=env)
        procs.start("stray run of the entry script", [old.node, old.entry, "stray"], env=env)
        wait_until(lambda: not procs.ended(), "every process running")
        s = h.start()
        rec = EventRecorder()
        rec.attach(s)
        expect(not procs.ended(), f"ended before the clean-up: {procs.ended()}")

        reply = s.call("cleanup_tidewick")
        rec.collect(s)
        settled_screenshot(s, os.path.join(out, "after-cleanup.png"))
        lines = [e["line"] for e in deploy_log(rec)]
        save_text(out, "cleanup-lines.txt", "\n".join(lines) + "\n")
        expect(reply.get("ok"), f"the clean-up failed: {reply}")

        # Processes: the installation's two ended, each counted once; the
        # decoys run on, the web server on the Gateway's port still answers.
        expect(procs.ended() == ["stray node of the installation", "stray run of the entry script"],
               f"ended: {procs.ended()}")
        expect("  ✗ 已终止 2 个 Tidewick node 进程" in lines, f"lines {lines}")
        expect(not any("已终止 Gateway 进程" in l for l in lines), "the web server was counted as the Gateway")
        expect(answers(port) == 200, "the web server on the Gateway's port no longer answers")

        # Files: the old installation is gone; the user's own things stay.
        expect(not os.path.lexists(os.path.join(h.home, "kzqtidewick")), "the old installation is still there")
        expect(os.path.isfile(os.path.join(old.user_package, "package.json")),
               "npm uninstalled the user's own tidewick from their prefix")
        expect(os.path.islink(os.path.join(old.user_prefix, "bin", "tidewick")), "the user's tidewick link is gone")
        with open(old.photo) as f:
            expect(f.read() == "a photo", "the photos changed")
        expect(os.path.isfile(os.path.join(old.user_bin, "tidewick")),
               "the user's own script behind a linked bin folder was deleted")
        expect(not os.path.lexists(os.path.join(h.home, "tidewicktest")), "the home folder's link stayed")

        # Scheduled jobs: only the platform's own went.
        expect(not os.path.exists(old.platform_unit), "the platform's unit stayed")
        expect(os.path.isfile(old.user_timer), "the user's own timer was deleted")
        with open(table) as f:
            cron = f.read()
        expect(old.backup_line in cron and old.platform_line not in cron, f"the crontab reads {cron!r}")
        removed_tasks = [l for l in lines if l.startswith("  ✗ 删除计划任务: ")]
        expect(sorted(removed_tasks) == sorted(["  ✗ 删除计划任务: tidewick-gateway.service",
                                                "  ✗ 删除计划任务: " + old.platform_line]),
               f"tasks removed: {removed_tasks}")

        # The panel's total is what really went: 2 processes, 1 npm uninstall,
        # 2 configuration places, 1 install folder, 2 scheduled jobs.
        total = reply["value"]["total_cleaned"]
        expect(total == 8, f"total_cleaned {total}")
        expect(f"✅ 清理完成！共清理 {total} 项" in lines, f"lines {lines}")
        print("PASS cleanup_ends_and_removes_only_the_platforms_own")
        return 0
    finally:
        save_text(out, "logs.log", h.read_log())
        procs.stop()
        h.stop()
        shutil.rmtree(decoys, ignore_errors=True)
        shutil.rmtree(os.path.dirname(tools), ignore_errors=True)


@test
def stop_and_upgrade_end_only_the_platforms_gateway(program, out):
    h = first_day.FirstDayHarness(os.path.abspath(program), out)
    procs = Processes()
    decoys = decoy_folder()
    rec = EventRecorder()
    try:
        first_day.prepare_upgrade_through_npm(h)
        s = h.start()
        rec.attach(s)
        s.wait_for("return window.location.hash === '#/dashboard';", 30)
        wait_until(lambda: first_day.dashboard_status(s) == "running", "the dashboard starting the Gateway", 90)
        wait_until(lambda: first_day.gateway_page(h.gateway_port), "the Gateway answering", 30)
        node = os.path.join(h.install_dir(), "tools", f"node-v{first_day.OLD_NODE_VERSION}-linux-x64", "bin", "node")
        elsewhere = start_decoys(procs, node, decoys)
        # A Gateway of another installation of the same user, on a port of its
        # own, run by the same Node.js from outside this installation.
        other_home = os.path.join(decoys, "other-home")
        other_entry = os.path.join(other_home, "kzqtidewick", "tools", "tidewick", "node_modules", "tidewick")
        install_fake_platform(other_entry)
        other_port = free_port()
        write(os.path.join(other_home, ".tidewick", "tidewick.json"), json.dumps({"gateway": {"port": other_port}}))
        procs.start("Gateway of another installation",
                    [elsewhere, os.path.join(other_entry, "tidewick.mjs"), "gateway", "--allow-unconfigured"],
                    env=dict(os.environ, HOME=other_home))
        wait_until(lambda: first_day.gateway_page(other_port), "the other installation's Gateway answering", 30)

        click(s, "[data-testid=gateway-stop]")
        wait_until(lambda: first_day.dashboard_status(s) == "stopped", "the dashboard shows the Gateway stopped", 60)
        wait_until(lambda: first_day.gateway_page(h.gateway_port) is None, "the Gateway's port closed", 30)
        settled_screenshot(s, os.path.join(out, "stopped.png"))
        expect(procs.ended() == [], f"the stop ended {procs.ended()}")
        expect(first_day.gateway_page(other_port), "the other installation's Gateway stopped answering")

        click(s, "[data-testid=gateway-start]")
        wait_until(lambda: first_day.dashboard_status(s) == "running", "the dashboard shows the Gateway running", 60)
        click(s, "[data-testid=platform-update-badge]", 60)
        click(s, "[data-testid=platform-upgrade-start]")
        phase = wait_until(lambda: (lambda p: p if p in ("platform-upgrade-done", "platform-upgrade-error") else None)(
            first_day.upgrade_phase(s)), "the upgrade's end", 240)
        settled_screenshot(s, os.path.join(out, "upgraded.png"))
        expect(phase == "platform-upgrade-done", f"the upgrade ended at {phase}")
        wait_until(lambda: (lambda p: p and p[1] == first_day.NEW_VERSION)(first_day.gateway_page(h.gateway_port)),
                   "the Gateway running the newer version", 90)
        expect(procs.ended() == [], f"the upgrade ended {procs.ended()}")
        expect(first_day.gateway_page(other_port), "the other installation's Gateway stopped answering")
        click(s, "[data-testid=platform-upgrade-done]")
        s.wait_for("const v = document.querySelector('[data-testid=version]');"
                   f" return v && v.textContent === '{first_day.NEW_VERSION}';", 60)
        first_day.stop_gateway_from_dashboard(h, s)
        expect(procs.ended() == [], f"the last stop ended {procs.ended()}")
        rec.collect(s)
        first_day.end_program(h, s)
        print("PASS stop_and_upgrade_end_only_the_platforms_gateway")
        return 0
    finally:
        save_text(out, "logs.log", h.read_log())
        try:
            rec.save(os.path.join(out, "events.jsonl"))
        except Exception:
            pass
        procs.stop()
        home = h.home
        h.stop()
        h.loop.close()
        stand_ins.wait_gone(home)
        shutil.rmtree(decoys, ignore_errors=True)


def run(program, output, name):
    missing = Harness.missing_tools(("zstd", "unshare"))
    if stand_ins.node_archive() is None:
        missing.append("the Node.js archive (bash scripts/fetch-test-node.sh)")
    if missing:
        print("missing " + ", ".join(missing))
        return 1 if ci() else SKIP
    if os.environ.get(INSIDE) != "1":
        if os.geteuid() != 0:
            print("a private PID and mount namespace needs root (unshare --pid --mount)")
            return 1 if ci() else SKIP
        env = dict(os.environ, **{INSIDE: "1"})
        return subprocess.run(["unshare", "--pid", "--mount", "--fork", "--mount-proc", sys.executable,
                               os.path.abspath(__file__), "--program", program, "--output", output, name],
                              env=env).returncode
    out = os.path.join(output, name)
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    began = time.monotonic()
    try:
        code = TESTS[name](os.path.abspath(program), out)
    except Exception:
        traceback.print_exc()
        code = 1
    print(f"{name}: {time.monotonic() - began:.1f} s")
    return code


if __name__ == "__main__":
    p = argparse.ArgumentParser()
    p.add_argument("--program", required=True)
    p.add_argument("--output", required=True)
    p.add_argument("test", choices=sorted(TESTS))
    a = p.parse_args()
    sys.exit(run(a.program, a.output, a.test))
