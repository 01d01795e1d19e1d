#!/usr/bin/env python3
"""The skills page in the real program under Xvfb against a stand-in of the
skill registry (reached through the services' sink over an HTTPS tunnel under
the test's own authority). Hostile readmes: the page goes on answering bridge
calls while each is shown, the web processes' memory stays bounded, and an
ordinary readme is still drawn as Markdown. A failed install: the manual
command reaches the X clipboard, read by another program.
    readme_e2e.py --program P --output DIR TEST"""

import json
import os
import subprocess
import sys
import threading
import time
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "first_day"))
import stand_ins  # noqa: E402
from dashboard_e2e import deploy_fake_platform  # noqa: E402
from webdriver import expect, free_port, main, set_field, wait_until, web_process_pids  # noqa: E402

REGISTRY_HOST = "brambleport.ai"


def nested_list(levels):
    return "\n".join(" " * (2 * i) + f"- item {i}" for i in range(levels))


def wide_table(columns):
    return "\n".join("|" + f" {c} |" * columns for c in ("a", "-", "b"))


# Each slug's SKILL.md: the four that froze the page, one that the parser
# would take many seconds over although it is small, and an ordinary one.
READMES = {
    "quotes": ">" * 20000 + " deep",
    "lists": nested_list(1000),
    "emphasis": "*a_" * 200000,
    "table": wide_table(2000),
    "slow-emphasis": "*a_" * 20000,
    "ordinary": "# Ordinary\n\n- one\n  - two\n\n| x | y |\n|---|---|\n| 1 | 2 |\n",
}
PLAIN = "此 SKILL.md 过长或结构过于复杂，以下按纯文本显示，可能不完整"
# Bridge calls while a readme is shown: all but one in twenty answered within
# 100 ms and none after a second; and the web processes' resident memory (a
# frozen page took minutes and gigabytes).
ANSWER_LIMIT_MS = 100
STALL_LIMIT_MS = 1000
MEMORY_LIMIT = 1536 * 1024 * 1024


class Registry:
    """The registry's REST API: search, detail and SKILL.md of the slugs above."""
    pace = 0

    def __init__(self):
        self.lock = threading.Lock()
        self.requests = []

    def route(self, handler, path, body):
        parts = urllib.parse.urlsplit(path).path.strip("/").split("/")
        if parts == ["search"]:
            results = [{"slug": slug, "displayName": slug} for slug in READMES]
            reply = json.dumps({"results": results, "nextCursor": None}).encode()
            handler.send_bytes(200, reply, "application/json")
        elif len(parts) == 3 and parts[0] == "skills" and parts[2] == "file":
            handler.send_bytes(200, READMES[parts[1]].encode(), "text/markdown; charset=utf-8")
        elif len(parts) == 2 and parts[0] == "skills":
            reply = json.dumps({"skill": {"slug": parts[1], "displayName": parts[1]}}).encode()
            handler.send_bytes(200, reply, "application/json")
        else:
            handler.send_bytes(404, b"not here")


def prepare(h):
    authority, cert, key = stand_ins.make_authority(h.tmp, [REGISTRY_HOST])
    stand_ins.intercept_tls(h.services, Registry(), {REGISTRY_HOST: ("/api/v1", "")}, cert, key)
    os.environ["TW_E2E_TRUSTED_CA"] = authority


def web_process_memory(h):
    """Resident bytes of this program's web processes."""
    total = 0
    for pid in web_process_pids(h.home):
        try:
            with open(f"/proc/{pid}/status") as f:
                rss = next(line for line in f if line.startswith("VmRSS:"))
            total += int(rss.split()[1]) * 1024
        except (OSError, StopIteration):
            continue
    return total


def readme_state(s):
    return s.execute(
        "const r = document.querySelector('[data-testid=skill-readme]');"
        "if (!r) return null;"
        "const plain = r.querySelector('[data-testid=skill-readme-plain]');"
        "return plain ? {plain: plain.textContent, text: r.querySelector('pre').textContent.length}"
        " : {tags: [...r.querySelectorAll('*')].map(e => e.tagName.toLowerCase())};")


def search_skills(s):
    s.execute("window.location.hash = '#/dashboard'; return true;")
    s.wait_for("return !!document.querySelector('[data-testid=tab-skills]');")
    s.execute("document.querySelector('[data-testid=tab-skills]').click();")
    s.wait_for("return !!document.querySelector('[data-testid=skills-search]');")
    set_field(s, "[data-testid=skills-search]", "readme")
    s.wait_for("return document.querySelectorAll('[data-testid=skill-card]').length === arguments[0];",
               30, len(READMES))


def open_skill(s, slug):
    s.execute("document.querySelector(`[data-testid=skill-card][data-slug='${arguments[0]}']`).click();",
              slug)
    s.wait_for("return document.querySelector('[data-testid=skill-detail]')?.dataset.slug === arguments[0];",
               30, slug)


# From inside the page: a bridge call every 50 ms, and the longest any took
# to answer (a page blocked by a parse answers none until the parse ends).
START_PROBE = """
window.__probe = {times: []};
window.__probeTimer = setInterval(() => {
  const started = performance.now();
  window.__TIDEWICK__.invoke('plugin:app|version').then(() => {
    window.__probe.times.push(performance.now() - started);
  });
}, 50);
return true;"""
STOP_PROBE = "clearInterval(window.__probeTimer); return window.__probe;"


def hostile_readmes_leave_the_page_answering(h, s, out):
    search_skills(s)
    for slug, text in READMES.items():
        s.execute(START_PROBE)
        open_skill(s, slug)
        # For three seconds (past the parser's time limit) the page answers
        # every call at once and the web processes' memory stays bounded.
        peak = 0
        until = time.monotonic() + 3
        while time.monotonic() < until:
            peak = max(peak, web_process_memory(h))
            time.sleep(0.1)
        times = sorted(s.execute(STOP_PROBE)["times"])
        shown = wait_until(lambda: readme_state(s), f"the readme of {slug}", 10)
        late = [t for t in times if t >= ANSWER_LIMIT_MS]
        print(f"{slug}: {len(times)} calls, slowest {times[-1] if times else 0:.0f} ms,"
              f" {len(late)} at {ANSWER_LIMIT_MS} ms or more,"
              f" web processes {peak >> 20} MiB, shown {str(shown)[:80]}")
        # A blocked page answers nothing for as long as it is blocked; a
        # loaded machine may delay a single frame now and then.
        expect(len(times) >= 30, f"{slug}: only {len(times)} calls answered")
        expect(len(late) <= len(times) // 20, f"{slug}: calls of {late} ms")
        expect(times[-1] < STALL_LIMIT_MS, f"{slug}: a call took {times[-1]:.0f} ms")
        expect(peak < MEMORY_LIMIT, f"{slug}: the web processes held {peak >> 20} MiB")
        if slug == "ordinary":
            expect({"h1", "ul", "table"} <= set(shown.get("tags", [])), f"ordinary readme drawn as {shown}")
        else:
            expect(shown.get("plain") == PLAIN, f"{slug}: shown as {shown}")
            expect(shown["text"] == min(len(text), 64 * 1024), f"{slug}: plain text of {shown['text']} chars")
        s.screenshot(os.path.join(out, f"readme-{slug}.png"))
        s.execute("[...document.querySelectorAll('button')].find(b => b.textContent.trim() === '返回').click();")
        s.wait_for("return !document.querySelector('[data-testid=skill-detail]');")


def prepare_deployed(h):
    prepare(h)
    deploy_fake_platform(h, free_port())
    # The platform's tool fails the install; the registry's download is out
    # of reach (the sink refuses its tunnel), so the install fails seconds
    # after the click.
    control = os.path.join(h.home, ".fake-tidewick", "control.json")
    os.makedirs(os.path.dirname(control), exist_ok=True)
    with open(control, "w") as f:
        json.dump({"rules": [{"match": ["skills", "install"], "stderr": "no such skill\n",
                              "exit": 1}]}, f)


def read_clipboard(h):
    r = subprocess.run(["xclip", "-selection", "clipboard", "-o", "-t", "UTF8_STRING"],
                       env=h.env(h.display), capture_output=True, timeout=10)
    return r.stdout.decode(errors="replace") if r.returncode == 0 else None


def failed_install_copies_the_command(h, s, out):
    search_skills(s)
    open_skill(s, "ordinary")
    s.wait_for("const b = document.querySelector('[data-testid=skill-install]');"
               "return !!b && !b.disabled;")
    s.execute("document.querySelector('[data-testid=skill-install]').click();")
    s.wait_for("return !!document.querySelector('[data-testid=skill-risk-accept]');")
    # The box is ticked once the dialog has settled.
    wait_until(lambda: s.execute(
        "const box = document.querySelector('[data-testid=skill-risk-accept]');"
        "if (!box.checked) box.click();"
        "return !document.querySelector('[data-testid=skill-risk-confirm]').disabled;"),
        "the risk notice accepted", 30)
    s.execute("document.querySelector('[data-testid=skill-risk-confirm]').click();")
    copied = s.wait_for("return [...document.querySelectorAll('[data-sonner-toast]')]"
                        ".map(t => t.textContent).find(t => t.includes('安装命令已复制')) || null;", 90)
    expect(copied == "安装命令已复制到剪贴板，可在终端手动执行", f"toast {copied!r}")
    expect(read_clipboard(h) == "tidewick skills install ordinary",
           f"another program read {read_clipboard(h)!r}")
    s.screenshot(os.path.join(out, "install-failed.png"))


TESTS = {"hostile_readmes_leave_the_page_answering":
         (hostile_readmes_leave_the_page_answering, None, ("openssl",), {"prepare": prepare}),
         "failed_install_copies_the_command":
         (failed_install_copies_the_command, None, ("openssl", "xclip"), {"prepare": prepare_deployed})}

if __name__ == "__main__":
    sys.exit(main(TESTS))
