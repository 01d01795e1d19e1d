#!/usr/bin/env python3
"""End-to-end tests of the window and the page's reach into the program,
where WebKitGTK behaves unlike a browser: the clipboard, the frameless
window under the mouse, openers, event payloads and frames inside the app's
page. Real X input comes from xdotool, the clipboard from xclip.
    window_e2e.py --program P --output DIR TEST"""

import json
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from webdriver import (LocalSite, Pointer, element_on_screen, expect, geometry,  # noqa: E402
                       main_of_table, test_table, wait_until)

TESTS, test = test_table()


def read_clipboard(h, form="UTF8_STRING"):
    r = subprocess.run(["xclip", "-selection", "clipboard", "-o", "-t", form],
                       env=h.env(h.display), capture_output=True, timeout=10)
    return r.stdout.decode(errors="replace") if r.returncode == 0 else None


@test(tools=("xclip",))
def copy_long_after_the_click(h, s, out):
    # The skills page copies the manual install command seconds after the
    # click, when WebKitGTK no longer lets the page write the clipboard; the
    # program writes it instead, for another program to read.
    text = "tidewick skills install 'odd'\\''slug;x' 技能"
    got = s.execute_async(
        "const done = arguments[arguments.length - 1];"
        "setTimeout(() => window.__TIDEWICK__.invoke('write_clipboard_text', {text: arguments[0]})"
        "  .then(v => done({ok: v}), e => done({error: String(e)})), 1500);", text)
    expect(got == {"ok": None}, f"write_clipboard_text answered {got}")
    read = wait_until(lambda: read_clipboard(h) == text and text, "the clipboard holds the text", 10)
    expect(read == text, f"another program read {read_clipboard(h)!r}")


@test(tools=("xclip", "xdotool"))
def paste_from_another_program(h, s, out):
    text = "从别处复制 copied elsewhere 123"
    # WebKit reads the "text/plain" form, which desktop programs offer beside
    # UTF8_STRING; xclip offers the one form it is given.
    clip = subprocess.Popen(["xclip", "-selection", "clipboard", "-i", "-quiet",
                             "-t", "text/plain;charset=utf-8"],
                            stdin=subprocess.PIPE, env=h.env(h.display),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    h.procs.append(clip)
    clip.stdin.write(text.encode())
    clip.stdin.close()
    wait_until(lambda: read_clipboard(h, "text/plain;charset=utf-8") == text, "xclip holds the clipboard")
    s.execute("const f = document.createElement('input'); f.id = 'e2e-field';"
              "Object.assign(f.style, {position: 'fixed', left: '120px', top: '200px',"
              " width: '320px', height: '32px', zIndex: 1000});"
              "document.body.appendChild(f);")
    pointer = Pointer(h)
    pointer.click(*element_on_screen(s, "#e2e-field"), button=3)
    # The menu offers Paste only once the clipboard could be read.
    wait_until(lambda: s.execute(
        "const m = document.getElementById('edit-context-menu');"
        "const p = m && m.querySelector('[data-action=paste]');"
        "return !!p && m.style.display !== 'none' && !p.classList.contains('disabled');"),
        "the menu offers Paste")
    pointer.click(*element_on_screen(s, "#edit-context-menu [data-action=paste]"))
    value = wait_until(lambda: s.execute("return document.getElementById('e2e-field').value;"),
                       "the field holds the pasted text")
    expect(value == text, f"pasted {value!r}")
    s.screenshot(os.path.join(out, "pasted.png"))

    # Nor is a frame inside the app's page, whatever its origin.
    reader = ("<body style='margin:0'><div id=b style='width:300px;height:200px;"
              "background:#fc0'>read</div><script>document.getElementById('b').onmousedown="
              "() => navigator.clipboard.readText().then(t => parent.postMessage('read:' + t, '*'),"
              " e => parent.postMessage('refused:' + e.name, '*'));</script>")
    framed = LocalSite("<!doctype html>" + reader)
    try:
        for src in [framed.url]:
            s.execute("window.__got = []; window.addEventListener('message', e => window.__got.push(e.data));"
                      "document.getElementById('e2e-frame')?.remove();"
                      "const f = document.createElement('iframe'); f.id = 'e2e-frame'; f.src = arguments[0];"
                      "window.__frameLoaded = false; f.onload = () => window.__frameLoaded = true;"
                      "Object.assign(f.style, {position: 'fixed', left: '100px', top: '260px',"
                      " width: '300px', height: '200px', zIndex: 1000, border: '0'});"
                      "document.body.appendChild(f);", src)
            s.wait_for("return window.__frameLoaded;")
            x, y, _, _ = geometry(s)
            pointer.click(x + 250, y + 360)
            got = wait_until(lambda: s.execute("return window.__got;"), f"the frame {src[:20]} answered")
            expect(got[0].startswith("refused:"), f"a frame read the clipboard: {got}")

    finally:
        framed.close()

    # A page of another origin is not granted the clipboard.
    site = LocalSite(
        "<!doctype html><title>remote</title><button id=b style='position:fixed;left:0;top:0;"
        "width:300px;height:200px'>read</button><script>document.getElementById('b').onclick="
        "() => navigator.clipboard.readText().then(t => document.title = 'read:' + t,"
        " e => document.title = 'refused:' + e.name);</script>")
    try:
        before = s.handles()
        r = s.call("plugin:webview|create_webview_window",
                   {"label": "chat-window", "url": site.url, "width": 400, "height": 300,
                    "x": 20, "y": 20, "center": False})
        expect(r["ok"], f"creating chat-window: {r}")
        handle = wait_until(lambda: [x for x in s.handles() if x not in before], "the window")[0]
        s.switch_to(handle)
        s.wait_for("return document.readyState === 'complete' && document.title === 'remote';")
        expect(s.execute("return typeof window.__TIDEWICK__;") == "undefined",
               "the remote page sees the bridge")
        pointer.click(20 + 150, 20 + 100)
        title = wait_until(lambda: s.execute(
            "return document.title.startsWith('r') && document.title !== 'remote'"
            " ? document.title : '';"), "the remote page's read finished")
        expect(title.startswith("refused:"), f"the remote page read the clipboard: {title!r}")
    finally:
        site.close()


@test(tools=("xdotool", "openbox"), window_manager=True)
def frameless_window_by_mouse(h, s, out):
    pointer = Pointer(h)
    x, y, w, h0 = geometry(s)
    expect((w, h0) == (908, 688), f"starts at {w}x{h0}")
    # Bottom-right corner: dragging far inwards stops at the minimum size.
    pointer.drag((x + w - 2, y + h0 - 2), (x + 300, y + 200))
    size = wait_until(lambda: geometry(s)[2:] if geometry(s)[2:] != (w, h0) else None,
                      "the corner drag resized the window")
    expect(size == (820, 620), f"corner drag gave {size}")
    # The right edge alone makes it wider again.
    x, y, w, h0 = geometry(s)
    pointer.drag((x + w - 2, y + h0 // 2), (x + w + 98, y + h0 // 2))
    size = wait_until(lambda: geometry(s)[2:] if geometry(s)[2] != w else None,
                      "the edge drag resized the window")
    expect(abs(size[0] - (w + 100)) <= 4 and size[1] == h0, f"edge drag gave {size}")
    # The title bar moves the window.
    x, y, w, h0 = geometry(s)
    pointer.drag((x + w // 2, y + 20), (x + w // 2 + 60, y + 20 + 45))
    moved = wait_until(lambda: geometry(s)[:2] if geometry(s)[:2] != (x, y) else None,
                       "the title bar drag moved the window")
    expect(abs(moved[0] - (x + 60)) <= 4 and abs(moved[1] - (y + 45)) <= 4,
           f"moved from {(x, y)} to {moved}")
    # A double click on the title bar maximises, another one restores.
    x, y, w, h0 = geometry(s)
    pointer.click(x + w // 2, y + 20, repeat=2)
    wait_until(lambda: s.call("plugin:window|is_maximized")["value"], "the window is maximised")
    s.screenshot(os.path.join(out, "maximised.png"))
    x2, y2, _, _ = geometry(s)
    pointer.click(x2 + 400, y2 + 20, repeat=2)
    wait_until(lambda: s.call("plugin:window|is_maximized")["value"] is False,
               "the window is restored")


def fake_opener(folder, record):
    """An xdg-open that notes its argument and then stays for 30 s, as a
    launcher does that waits for the program it opened."""
    path = os.path.join(folder, "xdg-open")
    with open(path, "w") as f:
        f.write(f"#!/bin/sh\necho \"$1\" >> '{record}'\nexec sleep 30\n")
    os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR | stat.S_IXGRP | stat.S_IXOTH)


OPENER_DIR = tempfile.mkdtemp(prefix="tw-e2e-opener-")
OPENED = os.path.join(OPENER_DIR, "opened.txt")


@test(path_first=OPENER_DIR, wait_for_registration=False)
def openers_do_not_block(h, s, out):
    fake_opener(OPENER_DIR, OPENED)
    folder = os.path.join(h.home, "some folder")
    os.makedirs(folder)
    calls = [
        ("open_directory", {"path": folder}, folder),
        ("plugin:shell|open", {"path": "https://example.invalid/guide.html"},
         "https://example.invalid/guide.html"),
        ("plugin:shell|open", {"path": "mailto:help@example.invalid"}, "mailto:help@example.invalid"),
        ("open_dashboard", {"port": 18789}, "http://127.0.0.1:18789/"),
    ]
    for name, args, target in calls:
        started = time.monotonic()
        r = s.call(name, args)
        took = time.monotonic() - started
        expect(r == {"ok": True, "value": None}, f"{name}: {r}")
        expect(took < 5, f"{name} waited {took:.1f}s for the opener")
        # The window answers at once while the opened program still runs.
        started = time.monotonic()
        expect(s.call("get_home_dir")["ok"], "the window stopped answering")
        expect(time.monotonic() - started < 2, "the window answered late")
        wait_until(lambda: os.path.exists(OPENED) and target in open(OPENED).read().splitlines(),
                   f"the opener got {target}")
    # Shell open takes web and mail addresses only.
    for target in ["file:///etc/passwd", folder, "javascript:alert(1)", "smb://host/share"]:
        r = s.call("plugin:shell|open", {"path": target})
        expect(r == {"ok": False,
                     "error": "only http, https and mailto addresses can be opened: " + target},
               f"shell open of {target}: {r}")
    expect(len(open(OPENED).read().splitlines()) == len(calls), "a refused target was opened")


SLOW_TOOLS_DIR = tempfile.mkdtemp(prefix="tw-e2e-slow-")


def slow_git(h):
    """A `git` whose version query takes 2 s."""
    path = os.path.join(SLOW_TOOLS_DIR, "git")
    with open(path, "w") as f:
        f.write("#!/bin/sh\nsleep 2\necho 'git version 2.39.5'\n")
    os.chmod(path, 0o755)


@test(path_first=SLOW_TOOLS_DIR, prepare=slow_git)
def window_answers_while_a_check_waits(h, s, out):
    # A synchronous command that waits for a child holds no call behind it.
    got = s.execute_async(
        "const done = arguments[arguments.length - 1];"
        "const tw = window.__TIDEWICK__;"
        "const start = performance.now();"
        "const check = tw.invoke('check_dependency', {name: 'git'});"
        "tw.invoke('greet', {name: 'Ann'}).then(async greeting => {"
        "  const greetMs = performance.now() - start;"
        "  const checked = await check;"
        "  done({greeting, greetMs, checked, checkMs: performance.now() - start});"
        "}).catch(e => done({error: String(e)}));")
    expect("error" not in got, f"a call failed: {got}")
    expect(got["greeting"] == "Hello, Ann! Welcome to Tidewick!", f"greet answered {got}")
    # The fault costs the child's 2 s; the limit leaves room for a loaded machine.
    expect(got["greetMs"] < 500, f"greet waited {got['greetMs']:.0f} ms behind the check")
    expect(got["checked"]["installed"] is True, f"check_dependency answered {got['checked']}")
    expect(got["checkMs"] >= 1900, f"the check took {got['checkMs']:.0f} ms, not its child's 2 s")


@test(wait_for_registration=False)
def event_payloads_keep_their_order(h, s, out):
    # An onboarding without a deployed platform fails at once: it sends keyed
    # lines with and without parameters, then its step error.
    got = s.execute_async(
        "const done = arguments[arguments.length - 1];"
        "const seen = {'deploy:log': [], 'deploy:error': []};"
        "const keep = e => seen[e.event].push(Object.keys(e.payload));"
        "Promise.all(Object.keys(seen).map(n => window.__TIDEWICK__.listen(n, keep)))"
        ".then(() => window.__TIDEWICK__.invoke('run_onboard',"
        "  {authChoice: 'skip', port: 18789, installDaemon: false}))"
        ".catch(() => {}).then(() => setTimeout(() => done(seen), 300));")
    expect(got["deploy:error"] == [["step", "message"]], f"deploy:error keys {got}")
    lines = got["deploy:log"]
    expect(["line", "i18n_key"] in lines, f"deploy:log without parameters: {lines}")
    expect(["line", "i18n_key", "i18n_params"] in lines, f"deploy:log with parameters: {lines}")
    expect(all(k[0] == "line" for k in lines), f"deploy:log keys {lines}")


@test(wait_for_registration=False)
def frames_reach_nothing(h, s, out):
    site = LocalSite("<!doctype html><title>framed</title><p>remote frame</p>")
    try:
        probe = (
            "(function () {"
            " const h = window.webkit && window.webkit.messageHandlers;"
            " const names = h ? Object.getOwnPropertyNames(h).concat(Object.keys(h)) : [];"
            " for (const k in (h || {})) names.push(k);"
            " window.__seen = [];"
            " window.__TIDEWICK__ = {__event: (e, p) => window.__seen.push(e)};"
            " return JSON.stringify({names: names, tw: !!(h && h.tw)});"
            "})()")
        s.execute(
            "for (const [id, attrs] of arguments[0]) {"
            " const f = document.createElement('iframe'); f.id = id;"
            " f.onload = () => f.__loaded = true;"
            " for (const [k, v] of Object.entries(attrs)) f.setAttribute(k, v);"
            " document.body.appendChild(f); }",
            [["same", {"srcdoc": "<p>same origin</p>"}],
             ["sandboxed", {"srcdoc": "<p>sandboxed</p>", "sandbox": "allow-scripts"}],
             ["data", {"src": "data:text/html,<p>data</p>"}],
             ["remote", {"src": site.url}]])
        # Each frame is probed once it has loaded.
        s.wait_for("return ['same', 'sandboxed', 'data', 'remote']"
                   ".every(id => document.getElementById(id).__loaded);")
        frames = {}
        for fid in ["same", "sandboxed", "data", "remote"]:
            s.cmd("POST", "/frame", {"id": s.execute(f"return document.getElementById('{fid}');")})
            try:
                frames[fid] = json.loads(s.execute("return " + probe + ";"))
                # Whatever a frame may guess, the old fixed channel name is gone and
                # none is listed to it.
                expect(frames[fid]["names"] == [] and not frames[fid]["tw"],
                       f"frame {fid} sees a channel: {frames[fid]}")
                r = s.execute_async(
                    "const done = arguments[arguments.length - 1];"
                    "const h = window.webkit && window.webkit.messageHandlers;"
                    "const names = ['tw', 'tw_0', 'tidewick'];"
                    "Promise.all(names.map(n => h && h[n] ? h[n].postMessage(arguments[0])"
                    " .then(t => 'answered ' + t, e => 'error ' + e) : 'none')).then(done);",
                    json.dumps({"cmd": "set_app_setting",
                                "args": {"key": "close_to_tray", "value": False}}))
                expect(all(x == "none" for x in r), f"frame {fid} posted: {r}")
            finally:
                s.cmd("POST", "/frame/parent", {})
        expect(not os.path.exists(os.path.join(h.home, ".tidewick", "app_settings.json")),
               "a frame ran a command")
        # Events go to the top-level page only.
        got = s.execute_async(
            "const done = arguments[arguments.length - 1];"
            "window.__TIDEWICK__.listen('e2e-ping', e => setTimeout(() => done(e.payload), 500))"
            ".then(() => window.__TIDEWICK__.invoke('plugin:event|emit',"
            " {event: 'e2e-ping', payload: {b: 1, a: 2}}));")
        expect(got == {"b": 1, "a": 2}, f"top-level page got {got}")
        for fid in ["same", "sandboxed", "data", "remote"]:
            s.cmd("POST", "/frame", {"id": s.execute(f"return document.getElementById('{fid}');")})
            try:
                seen = s.execute("return window.__seen;")
                expect(seen == [], f"frame {fid} received events: {seen}")
            finally:
                s.cmd("POST", "/frame/parent", {})
    finally:
        site.close()


if __name__ == "__main__":
    try:
        sys.exit(main_of_table(TESTS))
    finally:
        shutil.rmtree(OPENER_DIR, ignore_errors=True)
        shutil.rmtree(SLOW_TOOLS_DIR, ignore_errors=True)
