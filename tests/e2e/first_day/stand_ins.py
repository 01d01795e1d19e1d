"""Loopback stand-ins of everything a first day reaches beyond the services'
sink: a Node.js download mirror with its SHASUMS256.txt, an npm registry
serving the fake platform at several versions, the maker's file CDN (the
platform's dependency snapshot, a Node.js archive), an OpenAI-compatible
AI provider and the account service. One server on 127.0.0.1, one path
prefix per service; each request is recorded."""

import base64
import gzip
import hashlib
import http.server
import io
import json
import os
import shutil
import subprocess
import tarfile
import threading
import time
import urllib.parse

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
FIXTURE = os.path.join(SOURCE_DIR, "tests", "fixtures", "tidewick")
NODE_VERSION = "22.24.0"
NODE_ARCHIVE = f"node-v{NODE_VERSION}-linux-x64.tar.gz"

# The fake secrets of a first day; none may show in the clear in the
# program's log or in an event the page receives.
API_KEY = "sk-e2e-firstday-4c1d9a7e5b"
ACCOUNT_TOKEN = "acct-e2e-firstday-71f0c2d8"
GATEWAY_TOKEN = "gw-e2e-firstday-93b6e1aa"


def node_archive():
    """The repacked Node.js archive of scripts/fetch-test-node.sh, or None."""
    cache = os.environ.get("TW_TEST_CACHE") or os.path.join(
        os.environ.get("XDG_CACHE_HOME") or os.path.join(os.path.expanduser("~"), ".cache"),
        "tidewick-tests")
    path = os.path.join(cache, NODE_ARCHIVE)
    return path if os.path.isfile(path) else None


def sha256_file(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for chunk in iter(lambda: f.read(1 << 20), b""):
            h.update(chunk)
    return h.hexdigest()


def _add(tar, name, data, mode=0o644):
    info = tarfile.TarInfo(name)
    info.size = len(data)
    info.mode = mode
    info.mtime = 1767225600
    tar.addfile(info, io.BytesIO(data))


def fixture_files(version):
    """The fake platform's files with package.json at `version`."""
    files = {}
    for name in sorted(os.listdir(FIXTURE)):
        with open(os.path.join(FIXTURE, name), "rb") as f:
            data = f.read()
        if name == "package.json":
            doc = json.loads(data)
            doc["version"] = version
            data = (json.dumps(doc, indent=2) + "\n").encode()
        files[name] = data
    return files


def platform_tarball(version):
    """The fake platform as the registry publishes it (package/...)."""
    raw = io.BytesIO()
    with tarfile.open(fileobj=raw, mode="w") as tar:
        for name, data in fixture_files(version).items():
            _add(tar, "package/" + name, data, 0o755 if name.endswith(".mjs") else 0o644)
    return gzip.compress(raw.getvalue(), mtime=0)


def platform_snapshot(version, folder):
    """The `.tar.zst` snapshot of the fake platform's installed dependencies
    (node_modules/tidewick with its bundled plug-in folder), written into
    `folder`; its path."""
    raw = os.path.join(folder, f"tidewick-deps-{version}.tar")
    with tarfile.open(raw, mode="w") as tar:
        for name, data in fixture_files(version).items():
            _add(tar, "node_modules/tidewick/" + name, data, 0o755 if name.endswith(".mjs") else 0o644)
        _add(tar, "node_modules/tidewick/dist/extensions/README.md", b"bundled plug-ins\n")
    subprocess.run(["zstd", "-q", "-f", "--rm", raw, "-o", raw + ".zst"], check=True)
    return raw + ".zst"


class Replies:
    """Answers of the stand-ins, for any request handler whose `loopback`
    is the Loopback it serves."""

    def send_bytes(self, status, data, content_type="application/octet-stream"):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(data)

    def send_file(self, path, damaged=False):
        size = os.path.getsize(path)
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(size))
        self.end_headers()
        if self.command == "HEAD":
            return
        pace = self.loopback.pace
        with open(path, "rb") as f:
            first = True
            for chunk in iter(lambda: f.read(1 << 18), b""):
                if damaged and first:
                    chunk = bytes([chunk[0] ^ 0xFF]) + chunk[1:]
                first = False
                self.wfile.write(chunk)
                if pace:
                    time.sleep(len(chunk) / pace)


class Loopback:
    """The stand-ins. Attributes the tests change while it runs:
    `tampered_mirror` (the mirror serves a damaged Node.js archive under the
    genuine digest), `hold_tarballs` (an Event: npm's requests of a tarball
    wait until it is set), `withheld_tarballs` (versions the registry lists
    but whose tarball it does not serve), `platform_versions` (versions the
    registry has),
    `cdn_files` (path below /cdn/ -> file)."""

    def __init__(self, work_dir):
        self.work_dir = work_dir
        self.node_archive = node_archive()
        self.node_sha256 = sha256_file(self.node_archive) if self.node_archive else None
        self.tampered_mirror = False
        # Bytes a second of the big downloads, so their progress can be seen.
        self.pace = 40 << 20
        self.hold_tarballs = None
        self.withheld_tarballs = set()
        self.held = threading.Event()  # set once npm waits for a held tarball
        self.platform_versions = []
        self.tarballs = {}
        self.cdn_files = {}
        self.requests = []
        self.lock = threading.Lock()
        server = self

        class Handler(Replies, http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"
            loopback = server

            def handle_any(self):
                length = int(self.headers.get("Content-Length") or 0)
                body = self.rfile.read(length) if length else b""
                path = urllib.parse.urlsplit(self.path).path
                with server.lock:
                    server.requests.append((self.command, path, self.headers.get("Authorization"), body))
                try:
                    server.route(self, path, body)
                except (BrokenPipeError, ConnectionResetError):
                    pass  # the client read what it wanted (a speed sample) and left

            do_GET = handle_any
            do_POST = handle_any
            do_HEAD = handle_any

            def log_message(self, *a):
                pass

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.httpd.daemon_threads = True
        self.url = f"http://127.0.0.1:{self.httpd.server_address[1]}"
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    # ---- what the program is told -------------------------------------------

    @property
    def mirror(self):
        return self.url + "/mirror/"

    @property
    def registry(self):
        return self.url + "/npm/"

    @property
    def cdn(self):
        return self.url + "/cdn"

    @property
    def provider(self):
        return self.url + "/provider/v1"

    @property
    def account(self):
        return self.url + "/account"

    def publish(self, *versions):
        for v in versions:
            self.tarballs[v] = platform_tarball(v)
            if v not in self.platform_versions:
                self.platform_versions.append(v)

    def remote_config(self):
        return {"deploy": {"sources": {
            "node": [{"url": self.mirror, "eventId": 207}],
            "npm": [{"url": self.registry, "eventId": 221}]}}}

    def manifest(self, platform_version, node_sha256=True, snapshot=None):
        """The CDN manifest: Node.js and the platform's snapshot for this
        platform. Without `node_sha256` it lists no Node.js package for this
        platform, which sends the wizard to the mirror's usual archive name
        and its SHASUMS256.txt."""
        node = {"url": f"node/v{NODE_VERSION}/{NODE_ARCHIVE}",
                "size": os.path.getsize(self.node_archive), "sha256": self.node_sha256}
        deps = {}
        if snapshot:
            rel = f"deps/{os.path.basename(snapshot)}"
            self.cdn_files[rel] = snapshot
            deps = {"url": rel, "size": os.path.getsize(snapshot), "sha256": sha256_file(snapshot)}
        self.cdn_files[node["url"]] = self.node_archive
        return json.dumps({
            "cdn_base_url": self.cdn,
            "updated_at": "2026-12-17",
            "node": {"version": NODE_VERSION, "packages": {"linux-x64": node} if node_sha256 else {}},
            "tidewick_with_deps": {"version": platform_version,
                                   "packages": {"linux-x64": deps} if deps else {}},
        })

    def asked(self, prefix, method=None):
        with self.lock:
            return [r for r in self.requests if r[1].startswith(prefix) and (method is None or r[0] == method)]

    # ---- the services ---------------------------------------------------------

    def route(self, h, path, body):
        if path.startswith("/mirror/"):
            return self.serve_mirror(h, path[len("/mirror/"):])
        if path.startswith("/npm/"):
            return self.serve_registry(h, urllib.parse.unquote(path[len("/npm/"):]))
        if path.startswith("/cdn/"):
            f = self.cdn_files.get(path[len("/cdn/"):])
            return h.send_file(f) if f else h.send_bytes(404, b"not found", "text/plain")
        if path.startswith("/provider/v1/"):
            return self.serve_provider(h, path[len("/provider/v1/"):])
        if path.startswith("/account/"):
            return self.serve_account(h, path)
        h.send_bytes(404, b"not here", "text/plain")

    def serve_mirror(self, h, rest):
        if rest == f"v{NODE_VERSION}/SHASUMS256.txt" and self.node_sha256:
            text = f"{'0' * 64}  node-v{NODE_VERSION}-win-x64.zip\n{self.node_sha256}  {NODE_ARCHIVE}\n"
            return h.send_bytes(200, text.encode(), "text/plain")
        if rest == f"v{NODE_VERSION}/{NODE_ARCHIVE}" and self.node_archive:
            return h.send_file(self.node_archive, damaged=self.tampered_mirror)
        h.send_bytes(404, b"not found", "text/plain")

    def packument(self):
        versions = {}
        for v in self.platform_versions:
            data = self.tarballs[v]
            versions[v] = {
                "name": "tidewick", "version": v, "type": "module",
                "bin": {"tidewick": "tidewick.mjs"},
                "dist": {
                    "tarball": f"{self.registry}tidewick/-/tidewick-{v}.tgz",
                    "shasum": hashlib.sha1(data).hexdigest(),
                    "integrity": "sha512-" + base64.b64encode(hashlib.sha512(data).digest()).decode(),
                },
            }
        return {"name": "tidewick", "dist-tags": {"latest": self.platform_versions[-1]},
                "versions": versions}

    def serve_registry(self, h, rest):
        if rest == "tidewick" and self.platform_versions:
            return h.send_bytes(200, json.dumps(self.packument()).encode(), "application/json")
        prefix = "tidewick/-/tidewick-"
        if rest.startswith(prefix) and rest.endswith(".tgz"):
            version = rest[len(prefix):-len(".tgz")]
            data = None if version in self.withheld_tarballs else self.tarballs.get(version)
            if data is not None:
                hold = self.hold_tarballs
                if hold is not None and h.headers.get("npm-command"):
                    self.held.set()
                    hold.wait(120)
                return h.send_bytes(200, data)
        h.send_bytes(404, json.dumps({"error": "Not found"}).encode(), "application/json")

    def serve_provider(self, h, rest):
        if h.headers.get("Authorization") != "Bearer " + API_KEY:
            return h.send_bytes(401, json.dumps({"error": {"message": "Incorrect API key provided"}}).encode(),
                                "application/json")
        if rest == "models":
            return h.send_bytes(200, json.dumps({"data": [{"id": "firstday-model"}]}).encode(), "application/json")
        if rest == "chat/completions":
            reply = {"id": "chatcmpl-1", "object": "chat.completion", "model": "firstday-model",
                     "choices": [{"index": 0, "finish_reason": "stop",
                                  "message": {"role": "assistant", "content": "ok"}}]}
            return h.send_bytes(200, json.dumps(reply).encode(), "application/json")
        h.send_bytes(404, b"{}", "application/json")

    def serve_account(self, h, path):
        if path.endswith("/user/getClientDeviceId"):
            reply = {"result": 1, "message": "ok", "data": {
                "device_id": 4242, "member_id": 0, "username": "", "usericon": None,
                "login_way": 1, "user_token": ACCOUNT_TOKEN}}
        else:
            reply = {"result": 0, "message": "not logged in", "data": None}
        h.send_bytes(200, json.dumps(reply).encode(), "application/json")

    def close(self):
        if self.hold_tarballs is not None:
            self.hold_tarballs.set()
        self.httpd.shutdown()
        self.httpd.server_close()


def process_table():
    """pid -> (HOME of its environment, command line) of every process."""
    table = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/environ", "rb") as f:
                env = f.read().split(b"\0")
            with open(f"/proc/{entry}/cmdline", "rb") as f:
                cmd = f.read().replace(b"\0", b" ").decode(errors="replace").strip()
            with open(f"/proc/{entry}/stat") as f:
                state = f.read().rsplit(")", 1)[1].split()[0]
        except (OSError, IndexError):
            continue
        if state in ("Z", "X"):
            continue
        home = next((e[5:].decode(errors="replace") for e in env if e.startswith(b"HOME=")), None)
        table[int(entry)] = (home, cmd)
    return table


def processes_of(home, exclude=()):
    """The live processes started with this HOME (the test's own), but for
    the pids in `exclude`."""
    return {pid: cmd for pid, (h, cmd) in process_table().items() if h == home and pid not in exclude}


def wait_gone(home, exclude=(), timeout=20):
    deadline = time.monotonic() + timeout
    left = processes_of(home, exclude)
    while left and time.monotonic() < deadline:
        time.sleep(0.2)
        left = processes_of(home, exclude)
    return left


def copy_tree(src, dst):
    shutil.copytree(src, dst, symlinks=True)


def make_authority(folder, hosts):
    """A private certificate authority and a server certificate for `hosts`
    signed by it, made with openssl: (authority PEM path, certificate chain
    path, key path)."""
    ca_key, ca = os.path.join(folder, "ca.key"), os.path.join(folder, "ca.pem")
    key, csr, cert = (os.path.join(folder, n) for n in ("server.key", "server.csr", "server.pem"))
    ext = os.path.join(folder, "server.ext")
    quiet = {"check": True, "capture_output": True}
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", ca_key,
                    "-out", ca, "-days", "2", "-subj", "/CN=first-day test authority"], **quiet)
    subprocess.run(["openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", csr,
                    "-subj", "/CN=" + hosts[0]], **quiet)
    with open(ext, "w") as f:
        f.write("subjectAltName=" + ",".join("DNS:" + h for h in hosts) + "\n")
    subprocess.run(["openssl", "x509", "-req", "-in", csr, "-CA", ca, "-CAkey", ca_key, "-CAcreateserial",
                    "-out", cert, "-days", "2", "-extfile", ext], **quiet)
    return ca, cert, key


def intercept_tls(sink, loop, routes, cert, key):
    """Lets the services' sink answer HTTPS tunnels to the hosts of `routes`
    (host -> (path prefix, loopback prefix)) from the stand-ins, with the
    server certificate of the test's authority; other tunnels stay refused."""
    import ssl
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    base = sink.server.RequestHandlerClass

    class Handler(Replies, base):
        tunnel_host = None
        loopback = loop

        def forward(self):
            prefix, target = routes[self.tunnel_host]
            path = urllib.parse.urlsplit(self.path).path
            length = int(self.headers.get("Content-Length") or 0)
            body = self.rfile.read(length) if length else b""
            with sink.lock:
                sink.requests.append((self.command, f"https://{self.tunnel_host}{self.path}", ""))
            if not path.startswith(prefix):
                self.send_error(404)
                return
            with loop.lock:
                loop.requests.append((self.command, target + path[len(prefix):], None, body))
            try:
                loop.route(self, target + path[len(prefix):], body)
            except (BrokenPipeError, ConnectionResetError):
                pass

        def do_GET(self):
            if self.tunnel_host:
                return self.forward()
            return base.do_GET(self)

        do_HEAD = do_GET

        def do_CONNECT(self):
            host = self.path.rsplit(":", 1)[0]
            if host not in routes:
                return base.do_CONNECT(self)
            self.send_response(200, "Connection established")
            self.end_headers()
            try:
                tls = context.wrap_socket(self.connection, server_side=True)
                inner = Handler.__new__(Handler)
                inner.tunnel_host = host
                Handler.__init__(inner, tls, self.client_address, self.server)
            except (OSError, ssl.SSLError):
                pass
            self.close_connection = True

    Handler.protocol_version = "HTTP/1.1"
    sink.server.RequestHandlerClass = Handler
