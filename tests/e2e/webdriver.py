"""A small W3C WebDriver client over plain HTTP, and the harness that starts
Xvfb, WebKitWebDriver and the program for one test with its own HOME."""

import http.server
import json
import os
import random
import shutil
import socket
import subprocess
import tempfile
import threading
import time
import traceback
import urllib.error
import urllib.parse
import urllib.request

SKIP = 77


class WebDriverError(Exception):
    pass


def _ephemeral_low():
    try:
        with open("/proc/sys/net/ipv4/ip_local_port_range") as f:
            return int(f.read().split()[0])
    except (OSError, ValueError, IndexError):
        return 32768


_ports = random.SystemRandom()


def free_port():
    """A free loopback port for a program that binds it later. Taken at random
    below the kernel's ephemeral range: the kernel hands those out for port 0
    and outgoing connections, so another test's server or client running
    meanwhile could take one before our program binds it."""
    high = _ephemeral_low()
    for _ in range(1000):
        port = _ports.randrange(max(1024, high - 16384), high)
        with socket.socket() as s:
            try:
                s.bind(("127.0.0.1", port))
            except OSError:
                continue
            return port
    raise RuntimeError("no free loopback port below the ephemeral range")


class Session:
    def __init__(self, base_url, capabilities, timeout=60):
        self.base = base_url
        value = self._call("POST", "/session", {"capabilities": capabilities}, timeout=timeout)
        self.id = value["sessionId"]

    def _call(self, method, path, body=None, timeout=60):
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(self.base + path, data=data, method=method,
                                     headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(req, timeout=timeout) as r:
                payload = json.loads(r.read() or b"{}")
        except urllib.error.HTTPError as e:
            payload = json.loads(e.read() or b"{}")
            raise WebDriverError(f"{method} {path}: {payload.get('value')}") from None
        return payload.get("value")

    def cmd(self, method, path, body=None, timeout=60):
        return self._call(method, f"/session/{self.id}{path}", body, timeout)

    def execute(self, script, *args):
        return self.cmd("POST", "/execute/sync", {"script": script, "args": list(args)})

    def execute_async(self, script, *args):
        return self.cmd("POST", "/execute/async", {"script": script, "args": list(args)})

    def call(self, name, args=None):
        """Invokes a command or shell operation from the page; returns
        {"ok": bool, "value" or "error": ...}."""
        return self.execute_async(
            "const done = arguments[arguments.length - 1];"
            "window.__TIDEWICK__.invoke(arguments[0], arguments[1])"
            ".then(v => done({ok: true, value: v}), e => done({ok: false, error: e}));",
            name, args if args is not None else {})

    def wait_for(self, script, timeout=30, *args):
        deadline = time.monotonic() + timeout
        last = None
        while time.monotonic() < deadline:
            try:
                last = self.execute(script, *args)
                if last:
                    return last
            except WebDriverError as e:
                last = e
            time.sleep(0.2)
        raise AssertionError(f"timed out waiting for {script!r}: {last}")

    def handles(self):
        return self.cmd("GET", "/window/handles")

    def switch_to(self, handle):
        self.cmd("POST", "/window", {"handle": handle})

    def screenshot(self, path):
        import base64
        # The main window is painted without compositing, where a snapshot
        # waits for the next painted frame; a still page paints none, so a
        # one-pixel mark changes for a moment to bring one.
        self.execute(
            "const m = document.createElement('div');"
            "m.style.cssText = 'position:fixed;left:0;top:0;width:1px;height:1px;"
            "pointer-events:none;opacity:0.01';"
            "document.documentElement.appendChild(m);"
            "let n = 0;"
            "const tick = () => { m.style.background = n % 2 ? '#000' : '#fff';"
            "  if (++n < 60) requestAnimationFrame(tick); else m.remove(); };"
            "requestAnimationFrame(tick);")
        png = base64.b64decode(self.cmd("GET", "/screenshot"))
        with open(path, "wb") as f:
            f.write(png)

    def close(self):
        try:
            self._call("DELETE", f"/session/{self.id}", timeout=20)
        except Exception:
            pass


class ServiceSink:
    """Stands in for the maker's services: the program's HTTP clients and the
    web view are pointed at it as their proxy, so no request of a test leaves
    the loopback. Event reports are accepted with "1", the remote
    configuration answers `config`, the CDN manifest `manifest` (404 while
    None), every HTTPS tunnel is refused; each request is recorded as
    (method, absolute URL, body)."""

    def __init__(self):
        self.config = "{}"
        self.manifest = None
        self.requests = []
        self.lock = threading.Lock()
        sink = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def answer(self, status, body, content_type="text/plain; charset=utf-8"):
                data = body.encode()
                self.send_response(status)
                self.send_header("Content-Type", content_type)
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                self.wfile.write(data)

            def handle_any(self):
                length = int(self.headers.get("Content-Length") or 0)
                body = self.rfile.read(length).decode(errors="replace") if length else ""
                with sink.lock:
                    sink.requests.append((self.command, self.path, body))
                path = urllib.parse.urlsplit(self.path).path
                if self.command == "POST" and path.startswith("/api/client"):
                    self.answer(200, "1")
                elif self.command == "GET" and path.endswith("_cfg.json"):
                    self.answer(200, sink.config, "application/json")
                elif self.command == "GET" and "_manifest_" in path and sink.manifest is not None:
                    self.answer(200, sink.manifest, "application/json")
                else:
                    self.answer(404, "not here")

            do_GET = handle_any
            do_POST = handle_any

            def do_CONNECT(self):
                with sink.lock:
                    sink.requests.append(("CONNECT", self.path, ""))
                self.send_error(403)

            def log_message(self, *a):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.url = f"http://127.0.0.1:{self.server.server_address[1]}"
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def reports(self):
        """The event reports so far: (endpoint, body as JSON)."""
        with self.lock:
            done = list(self.requests)
        return [(urllib.parse.urlsplit(u).path.rsplit("/", 1)[-1], json.loads(b))
                for m, u, b in done if m == "POST" and "/api/client" in u]

    def close(self):
        self.server.shutdown()
        self.server.server_close()


# The test's own session bus: a session-type bus on a private socket, with
# no service directories, so that nothing the machine has installed is
# started on it and nothing outlives the test.
SESSION_BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path={socket}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""


def start_session_bus(folder, env):
    """A dbus-daemon of its own on <folder>/bus, started with `env` (the
    test's HOME, so that the leftover checks see it and whatever it starts);
    (process, address). Never auto-launched: every program of the test is
    given this address."""
    socket_path = os.path.join(folder, "bus")
    config = os.path.join(folder, "session-bus.conf")
    with open(config, "w") as f:
        f.write(SESSION_BUS_CONFIG.format(socket=socket_path))
    read_fd, write_fd = os.pipe()
    bus = subprocess.Popen(["dbus-daemon", "--nofork", "--nopidfile", f"--config-file={config}",
                            f"--print-address={write_fd}"],
                           pass_fds=(write_fd,), env=env, stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_fd)
    with os.fdopen(read_fd, "rb") as r:
        address = r.readline().decode().strip()
    if not address:
        bus.kill()
        bus.wait()
        raise RuntimeError("dbus-daemon did not report its address")
    return bus, address


def bus_objects_under(env, path):
    """The peers of the bus in env that export an object below `path`
    (unique name -> introspection text)."""
    def send(*args):
        r = subprocess.run(["dbus-send", "--session", "--print-reply", *args], env=env,
                           capture_output=True, text=True, timeout=10)
        return r.stdout if r.returncode == 0 else ""
    names = [w.strip('"') for w in send("--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                                        "org.freedesktop.DBus.ListNames").split()
             if w.startswith('":')]
    found = {}
    for name in names:
        text = send(f"--dest={name}", path, "org.freedesktop.DBus.Introspectable.Introspect")
        if "<node name=" in text:
            found[name] = text
    return found


def web_process_pids(home):
    """WebKit's web processes of the programs started with this HOME."""
    pids = []
    for entry in os.listdir("/proc"):
        try:
            with open(f"/proc/{entry}/comm", "rb") as f:
                if not f.read().startswith(b"WebKitWebProces"):
                    continue
            with open(f"/proc/{entry}/environ", "rb") as f:
                if f"HOME={home}".encode() not in f.read().split(b"\0"):
                    continue
        except OSError:
            continue
        pids.append(int(entry))
    return pids


class Harness:
    """Xvfb + WebKitWebDriver + the program, with a fresh HOME,
    XDG_RUNTIME_DIR and session bus for each test."""

    def __init__(self, program, output_dir, args=None, path_first=None, window_manager=False,
                 no_bus=False, wait_for_registration=True):
        self.program = os.path.realpath(program)
        # False: the test begins once the bridge and the frame are there,
        # while the page's device registration may still run.
        self.wait_for_registration = wait_for_registration
        self.no_bus = no_bus  # the programs are given a bus address where nothing listens
        self.args = args or []
        self.path_first = path_first  # a folder put before PATH for the program
        self.window_manager = window_manager
        self.output_dir = output_dir
        self.procs = []
        self.tmp = tempfile.mkdtemp(prefix="tw-e2e-")
        self.home = os.path.join(self.tmp, "home")
        self.runtime_dir = os.path.join(self.tmp, "run")
        os.makedirs(self.home)
        os.makedirs(self.runtime_dir, mode=0o700)
        os.makedirs(output_dir, exist_ok=True)
        self.session = None
        self.services = ServiceSink()
        self.bus = None
        self.bus_address = None

    def helper_pids(self):
        """The harness's own processes that run with the test's HOME (the
        session bus, the driver): not the program's leftovers."""
        return {p.pid for p in self.procs if p.poll() is None}

    @staticmethod
    def missing_tools(extra=()):
        return [t for t in ("Xvfb", "WebKitWebDriver", "dbus-daemon", *extra) if shutil.which(t) is None]

    def env(self, display):
        env = {k: v for k, v in os.environ.items()
               if not k.startswith("XDG_") and k not in ("WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS")}
        env.update({
            "HOME": self.home,
            "XDG_RUNTIME_DIR": self.runtime_dir,
            "DISPLAY": display,
            "GDK_BACKEND": "x11",
            "NO_AT_BRIDGE": "1",
        })
        if self.bus_address:
            env["DBUS_SESSION_BUS_ADDRESS"] = self.bus_address
        if self.path_first:
            env["PATH"] = self.path_first + os.pathsep + env.get("PATH", "")
        # The maker's services are reached only through the sink, loopback fakes directly.
        for name in ("HTTP_PROXY", "ALL_PROXY", "all_proxy"):
            env.pop(name, None)
        for name in ("http_proxy", "https_proxy", "HTTPS_PROXY"):
            env[name] = self.services.url
        for name in ("no_proxy", "NO_PROXY"):
            env[name] = "127.0.0.1,localhost,::1"
        return env

    def start(self):
        # The bus first, so that it ends last.
        if self.no_bus:
            self.bus_address = "unix:path=" + os.path.join(self.tmp, "no-bus")
        else:
            self.bus, self.bus_address = start_session_bus(self.tmp, self.env(""))
            self.procs.append(self.bus)
        read_fd, write_fd = os.pipe()
        # -noreset: the X server would otherwise reset when its last client
        # leaves (a killed program), refusing a new start for that moment.
        xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
             "-noreset"],
            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.procs.append(xvfb)
        os.close(write_fd)
        number = b""
        with os.fdopen(read_fd, "rb") as r:
            while not number.endswith(b"\n"):
                chunk = r.read(1)
                if not chunk:
                    raise RuntimeError("Xvfb did not report a display")
                number += chunk
        display = ":" + number.decode().strip()
        self.display = display
        if self.window_manager:
            # Maximising, and moving or resizing through the window manager,
            # need one; openbox is small and follows the desktop standards.
            wm = subprocess.Popen(["openbox", "--sm-disable"], env=self.env(display),
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            self.procs.append(wm)
            time.sleep(0.5)

        port = free_port()
        self.driver_log = open(os.path.join(self.output_dir, "driver.log"), "wb")
        driver = subprocess.Popen(["WebKitWebDriver", f"--port={port}"], env=self.env(display),
                                  stdout=self.driver_log, stderr=subprocess.STDOUT)
        self.procs.append(driver)
        base = f"http://127.0.0.1:{port}"
        deadline = time.monotonic() + 20
        while True:
            try:
                urllib.request.urlopen(base + "/status", timeout=2).read()
                break
            except Exception:
                if time.monotonic() > deadline:
                    raise RuntimeError("WebKitWebDriver did not start")
                time.sleep(0.1)

        caps = {"alwaysMatch": {"webkitgtk:browserOptions": {"binary": self.program, "args": self.args}}}
        self.session = Session(base, caps)
        # The page is ready once the bridge is there and the frame has drawn.
        self.session.wait_for(
            "return document.readyState === 'complete' && !!window.__TIDEWICK__ &&"
            " !!document.querySelector('[data-testid=titlebar]');")
        # Device registration covers the window with its overlay until it ends
        # (with its retries, some seconds when the account service is away).
        if self.wait_for_registration:
            self.session.wait_for("return !document.querySelector('[data-testid=init-overlay]');", 40)
        return self.session

    def run_program(self, args, timeout=30):
        """Starts the program once more in this test's session; returns its
        exit code and output."""
        r = subprocess.run([self.program] + args, env=self.env(self.display), timeout=timeout,
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        return r.returncode, r.stdout.decode(errors="replace")

    def program_pids(self):
        """The running instances of the program that belong to this test."""
        pids = []
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                exe = os.readlink(f"/proc/{entry}/exe")
                with open(f"/proc/{entry}/environ", "rb") as f:
                    env = f.read().split(b"\0")
                with open(f"/proc/{entry}/comm", "rb") as f:
                    comm = f.read().strip()
            except OSError:
                continue
            # The program's job watchdog is a copy of it, waiting for its end.
            if comm == b"tw-job-watchdog":
                continue
            if exe == self.program and f"HOME={self.home}".encode() in env:
                pids.append(int(entry))
        return pids

    def read_log(self):
        try:
            with open(self.log_file(), encoding="utf-8") as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def log_file(self):
        return os.path.join(self.home, ".local", "state", "com.mossbay.tidewick", "logs", "logs.log")

    def stop(self):
        if self.session:
            self.session.close()
        for p in reversed(self.procs):
            if p.poll() is None:
                p.terminate()
                try:
                    p.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()
        self.services.close()
        shutil.rmtree(self.tmp, ignore_errors=True)


class LocalSite:
    """A page served on 127.0.0.1 only, standing in for a remote site."""

    def __init__(self, html, content_type="text/html; charset=utf-8"):
        body = html if isinstance(html, bytes) else html.encode()

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                self.send_response(200)
                self.send_header("Content-Type", content_type)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *a):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.url = f"http://127.0.0.1:{self.server.server_address[1]}/"
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()


class Pointer:
    """Real pointer input through the X server (XTEST), as a user's mouse."""

    def __init__(self, h):
        self.env = h.env(h.display)

    def run(self, *args):
        subprocess.run(["xdotool", *map(str, args)], env=self.env, check=True, timeout=20)

    def move(self, x, y):
        self.run("mousemove", "--sync", int(x), int(y))

    def drag(self, start, end, steps=8):
        self.move(*start)
        self.run("mousedown", 1)
        time.sleep(0.3)
        for i in range(1, steps + 1):
            self.move(start[0] + (end[0] - start[0]) * i / steps,
                      start[1] + (end[1] - start[1]) * i / steps)
            time.sleep(0.05)
        time.sleep(0.2)
        self.run("mouseup", 1)
        time.sleep(0.3)

    def click(self, x, y, button=1, repeat=1):
        self.move(x, y)
        self.run("click", "--repeat", repeat, "--delay", 80, button)


def geometry(s):
    pos = s.call("plugin:window|inner_position")["value"]
    size = s.call("plugin:window|inner_size")["value"]
    return pos["x"], pos["y"], size["width"], size["height"]


def element_on_screen(s, selector):
    """The centre of an element in screen coordinates."""
    x, y, _, _ = geometry(s)
    r = s.execute("const r = document.querySelector(arguments[0]).getBoundingClientRect();"
                  "return [r.left + r.width / 2, r.top + r.height / 2];", selector)
    return x + r[0], y + r[1]


def watch_page_errors(s):
    """Collects the page's uncaught errors and rejections from now on (routes
    change by hash, so the document and its listeners stay)."""
    s.execute("window.__pageErrors = [];"
              "window.addEventListener('error', e => window.__pageErrors.push(String(e.message)));"
              "window.addEventListener('unhandledrejection',"
              " e => window.__pageErrors.push('rejection: ' + String(e.reason)));")


def expect_no_page_error(s):
    """No error collected since watch_page_errors, and no error screen."""
    errors = s.execute("return window.__pageErrors;")
    expect(errors == [], f"page errors: {errors}")
    expect(s.execute("return !document.querySelector('[data-testid=error-screen]');"),
           "the error screen is shown")


def set_field(s, selector, value):
    """Sets a field's value the way typing does (React sees only its input event)."""
    s.execute("const f = document.querySelector(arguments[0]);"
              "Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(f, arguments[1]);"
              "f.dispatchEvent(new Event('input', {bubbles: true}));", selector, value)


def test_table():
    """A script's table of tests and the decorator that fills it:
    @test(tools=(...), **harness options) over a case(h, s, out)."""
    tests = {}

    def test(tools=(), **options):
        def register(fn):
            tests[fn.__name__] = (fn, tools, options)
            return fn
        return register
    return tests, test


def wait_until(predicate, what, timeout=20):
    """Polls predicate() until it gives something true, and returns that."""
    deadline = time.monotonic() + timeout
    last = None
    while time.monotonic() < deadline:
        last = predicate()
        if last:
            return last
        time.sleep(0.1)
    raise AssertionError(f"timed out waiting until {what} (last: {last!r})")


def expect(cond, message):
    if not cond:
        raise AssertionError(message)


def run_case(program, output, name, case, program_args=None, tools=(), prepare=None, **options):
    """One end-to-end case against a fresh start of the program, its files
    in <output>/<name>: SKIP without Xvfb, WebKitWebDriver or the case's own
    `tools` (a failure instead under CI=true, where every tool must be
    there), 0 when case(harness, session, folder) passes, 1 (with a
    screenshot of the failure when a session exists) when it raises.
    `options` go to the Harness (path_first, window_manager, no_bus,
    wait_for_registration); prepare(harness), when given, runs before the
    program starts."""
    missing = Harness.missing_tools(tools)
    if missing:
        print("missing " + ", ".join(missing))
        return 1 if os.environ.get("CI") == "true" else SKIP
    out = os.path.join(output, name)
    h = Harness(os.path.abspath(program), out, program_args, **options)
    try:
        if prepare:
            prepare(h)
        s = h.start()
        case(h, s, out)
        print(f"PASS {name}")
        return 0
    except Exception:
        traceback.print_exc()
        try:
            if h.session:
                h.session.screenshot(os.path.join(out, "failure.png"))
        except Exception:
            pass
        return 1
    finally:
        h.stop()


def main_of_table(tests):
    """The command line of a script whose tests come from test_table()."""
    return main({name: (case, None, tools, options) for name, (case, tools, options) in tests.items()})


def main(tests):
    """The command line of a test script: run_e2e.py --program P --output DIR
    TEST, where `tests` maps each name to (case, program arguments, tools,
    harness options)."""
    import argparse
    p = argparse.ArgumentParser()
    p.add_argument("--program", required=True)
    p.add_argument("--output", required=True)
    p.add_argument("test", choices=sorted(tests))
    a = p.parse_args()
    case, args, tools, options = tests[a.test]
    return run_case(a.program, a.output, a.test, case, args, tools, **options)
