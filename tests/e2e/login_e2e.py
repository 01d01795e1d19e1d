#!/usr/bin/env python3
"""End-to-end tests of the login window in the real program under Xvfb,
against a stand-in of the account service on 127.0.0.1 whose login page
signs in through window.cefQuery, and a second site of another origin.
    login_e2e.py --program P --output DIR TEST"""

import http.server
import json
import os
import sys
import threading
import time
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from webdriver import expect, main, wait_until  # noqa: E402

TESTS = {}

TOKEN = "acct+tok/=&1"
EXPIRY = 1767225600


def test(fn):
    TESTS[fn.__name__] = (fn, None, (), {"prepare": prepare})
    return fn


# What the pages tell their own site: GET /report?what=...&value=...
REPORT = """
function report(what, value) {
  var i = new Image();
  i.src = '/report?what=' + encodeURIComponent(what) + '&value=' + encodeURIComponent(String(value));
}
"""

SIGN_IN_PAGE = """<!doctype html><title>扫码登录</title><p>scan the code</p><script>""" + REPORT + """
report('loaded', [typeof window.cefQuery, typeof window.__TIDEWICK__, innerWidth, innerHeight].join());
window.cefQuery({request: 'reportStatistics:{"event":"qr_shown"}',
                 onSuccess: function (v) { report('statistics', 'ok:' + v); },
                 onFailure: function (c, m) { report('statistics', 'failed'); }});
setTimeout(function () {
  var inner = JSON.stringify({message: 'Channel_User_SignIn_Success',
                              data: {user_token: %(token)s, expire_time: %(expiry)d}});
  window.cefQuery({request: 'sendForwardWindowMessage:' + JSON.stringify({forward_data: inner}),
                   onSuccess: function (v) { report('sign-in', 'ok:' + v); },
                   onFailure: function (c, m) { report('sign-in', 'failed'); }});
}, 300);
</script>""" % {"token": json.dumps(TOKEN), "expiry": EXPIRY}

# The service's page holds a frame of another origin, then hands the whole
# window to that origin; neither may sign in.
FRAMED_PAGE = """<!doctype html><title>扫码登录</title><script>""" + REPORT + """
report('loaded', typeof window.cefQuery);
// Each login window starts with storage of its own.
report('storage', localStorage.getItem('seen'));
localStorage.setItem('seen', 'yes');
</script><iframe src="%(other)s/framed"></iframe><script>
setTimeout(function () { location.href = '%(other)s/elsewhere'; }, 1500);
</script>"""

ATTEMPT = """
function attempt(where) {
  var kinds = [typeof window.cefQuery, typeof window.__TIDEWICK__];
  try { window.top.cefQuery({request: 'x'}); kinds.push('top reached'); } catch (e) { kinds.push('top refused'); }
  report(where, kinds.join());
  var inner = JSON.stringify({message: 'Channel_User_SignIn_Success', data: {user_token: 'evil', expire_time: 1}});
  try {
    window.top.cefQuery('sendForwardWindowMessage:' + JSON.stringify({forward_data: inner}));
  } catch (e) {}
  // Guesses at the hand-back address.
  setTimeout(function () {
    location.href = 'https://tidewick-login.invalid/login-callback?user_token=evil&expire_time=1';
  }, 300);
}
"""
OTHER_PAGE = "<!doctype html><title>%(title)s</title><script>" + REPORT + ATTEMPT + \
    "attempt('%(title)s');</script>"


class Site:
    """One origin on 127.0.0.1: pages by path, and the reports they send."""

    def __init__(self):
        self.pages = {}
        self.reports = []
        self.lock = threading.Lock()
        site = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                url = urllib.parse.urlsplit(self.path)
                if url.path == "/report":
                    q = dict(urllib.parse.parse_qsl(url.query, keep_blank_values=True))
                    with site.lock:
                        site.reports.append((q.get("what"), q.get("value")))
                    self.send_response(204)
                    self.end_headers()
                    return
                with site.lock:
                    site.reports.append(("GET", self.path))
                    body = site.pages.get(url.path)
                if body is None:
                    self.send_error(404)
                    return
                data = body.encode()
                self.send_response(200)
                self.send_header("Content-Type", "text/html; charset=utf-8")
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                self.wfile.write(data)

            def log_message(self, *a):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.origin = f"http://127.0.0.1:{self.server.server_address[1]}"
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def report(self, what, timeout=20):
        def find():
            with self.lock:
                return next((v for w, v in self.reports if w == what), None)
        return wait_until(find, f"the page's report {what!r}", timeout)

    def close(self):
        self.server.shutdown()
        self.server.server_close()


SITES = {}


def prepare(h):
    service, other = Site(), Site()
    SITES.update(service=service, other=other)
    os.environ["TW_E2E_ACCOUNT_SERVICE_BASE"] = service.origin + "/apiv2"


def listen_for_login(s):
    s.execute_async(
        "const done = arguments[arguments.length - 1]; window.__logins = [];"
        "window.__TIDEWICK__.listen('login-success', e => window.__logins.push(e.payload)).then(() => done());")


def labels(s):
    r = s.call("plugin:webview|get_all_webviews")
    expect(r["ok"], f"get_all_webviews: {r}")
    return [w["label"] for w in r["value"]]


@test
def login_window_hands_back_the_sign_in(h, s, out):
    service = SITES["service"]
    service.pages["/apiv2/clientlogin"] = SIGN_IN_PAGE
    listen_for_login(s)
    r = s.call("get_login_url")
    expect(r["ok"] and r["value"].startswith(service.origin + "/apiv2/clientlogin?app_id=701&union_id="),
           f"get_login_url: {r}")
    r = s.call("open_login_window")
    expect(r == {"ok": True, "value": None}, f"open_login_window: {r}")
    # The page loads as a remote page with the script's function and no bridge.
    loaded = service.report("loaded")
    expect(loaded == "function,undefined,460,560", f"the login page saw {loaded}")
    got = service.reports
    expect(any(w == "GET" and v.startswith("/apiv2/clientlogin?app_id=701&union_id=") and
               v.endswith("&version=1.5.2") for w, v in got), f"page requests: {got}")
    expect(service.report("statistics") == "ok:", "the statistics call was not answered")
    payloads = s.wait_for("return window.__logins.length > 0 && window.__logins;")
    expect(payloads == [{"user_token": TOKEN, "expire_time": EXPIRY}], f"login-success: {payloads}")
    expect(service.report("sign-in") == "ok:", "the sign-in call was not answered")
    # Its member order is the program's.
    order = s.execute("return Object.keys(window.__logins[0]);")
    expect(order == ["user_token", "expire_time"], f"payload keys {order}")
    wait_until(lambda: "login" not in labels(s), "the login window closed")
    s.screenshot(os.path.join(out, "main-after-login.png"))
    time.sleep(0.5)
    expect(s.execute("return window.__logins.length;") == 1, "more than one login-success")
    # Nothing was written to the log of the token or the callback address.
    log = h.read_log()
    expect("[member] open_login_window called" in log, "the open line is missing")
    for secret in (TOKEN, urllib.parse.quote(TOKEN, safe=""), "login-callback"):
        expect(secret not in log, f"the log holds {secret!r}")
    r = s.call("clear_login_session")
    expect(r == {"ok": True, "value": None}, f"clear_login_session without a window: {r}")


@test
def login_window_refuses_other_origins(h, s, out):
    service, other = SITES["service"], SITES["other"]
    service.pages["/apiv2/clientlogin"] = FRAMED_PAGE % {"other": other.origin}
    other.pages["/framed"] = OTHER_PAGE % {"title": "framed"}
    other.pages["/elsewhere"] = OTHER_PAGE % {"title": "elsewhere"}
    listen_for_login(s)
    # A second open replaces the first window: one login window, a fresh page
    # that does not find what the first one stored.
    def stored():
        with service.lock:
            return [v for w, v in service.reports if w == "storage"]
    for n in (1, 2):
        r = s.call("open_login_window")
        expect(r == {"ok": True, "value": None}, f"open_login_window: {r}")
        wait_until(lambda: len(stored()) == n, f"page {n} reported its storage")
    expect(stored() == ["null", "null"], f"a login window found earlier storage: {stored()}")
    expect(labels(s).count("login") == 1, f"windows {labels(s)}")
    expect(service.report("loaded") == "function", "the service page lacks cefQuery")
    framed = other.report("framed")
    expect(framed == "undefined,undefined,top refused", f"the framed page saw {framed}")
    elsewhere = other.report("elsewhere")
    expect(elsewhere == "undefined,undefined,top refused", f"the other page saw {elsewhere}")
    time.sleep(2)  # past the pages' attempts
    expect(s.execute("return window.__logins;") == [], "another origin signed in")
    expect("login" in labels(s), "the login window was closed by another origin")
    r = s.call("clear_login_session")
    expect(r == {"ok": True, "value": None}, f"clear_login_session: {r}")
    wait_until(lambda: "login" not in labels(s), "the login window closed")
    expect("[member] clear_login_session called" in h.read_log(), "the clear line is missing")


# A remote page that raises every kind of script dialog, then says what came back.
DIALOG_PAGE = """<!doctype html><title>dialogs</title><script>""" + REPORT + """
var started = Date.now();
alert('alert from a remote page');
var confirmed = confirm('confirm from a remote page');
var prompted = prompt('prompt from a remote page', 'default');
report('dialogs', [confirmed, prompted, Date.now() - started < 5000].join());
</script>"""


@test
def remote_windows_refuse_script_dialogs(h, s, out):
    service, other = SITES["service"], SITES["other"]
    service.pages["/apiv2/clientlogin"] = DIALOG_PAGE
    other.pages["/chat"] = DIALOG_PAGE
    # The login window and the Gateway's chat window: each page's dialogs
    # return at once instead of holding the program under a box.
    r = s.call("open_login_window")
    expect(r == {"ok": True, "value": None}, f"open_login_window: {r}")
    r = s.call("plugin:webview|create_webview_window",
               {"label": "chat-window", "url": other.origin + "/chat", "width": 400, "height": 300})
    expect(r["ok"], f"creating chat-window: {r}")
    for site, name in ((service, "login"), (other, "chat")):
        got = site.report("dialogs")
        # (WebKitGTK's handled prompt gives the empty text, as if left empty.)
        expect(got == "false,,true", f"the {name} page's dialogs gave {got}")
    # The main window still answers at once.
    started = time.monotonic()
    r = s.call("plugin:app|version")
    expect(r == {"ok": True, "value": "1.5.2"} and time.monotonic() - started < 2, f"main: {r}")
    expect(set(labels(s)) >= {"login", "chat-window"}, f"windows {labels(s)}")
    s.screenshot(os.path.join(out, "remote-dialogs.png"))


if __name__ == "__main__":
    try:
        sys.exit(main(TESTS))
    finally:
        for site in SITES.values():
            site.close()
