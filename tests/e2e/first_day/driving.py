"""What a person does on the page, through WebDriver's element commands
(the driver clicks and types into the visible page; nothing is called in
the bridge), and the recorder of every event the page receives."""

import json
import os
import time

ELEMENT = "element-6066-11e4-a52e-4f735466cecf"

# Every event the program sends to its pages.
EVENT_NAMES = ("deploy:log", "deploy:progress", "deploy:error", "deploy:npm-progress",
               "deploy:snapshot-progress", "cn:migration-event", "login-success",
               "update-progress", "update-before-exit", "tray-check-update")


def find(s, selector, timeout=30):
    """The element a CSS selector names once it is on the page and shown."""
    deadline = time.monotonic() + timeout
    last = None
    while time.monotonic() < deadline:
        try:
            found = s.cmd("POST", "/element", {"using": "css selector", "value": selector})
            element = found[ELEMENT]
            if s.cmd("GET", f"/element/{element}/displayed"):
                return element
            last = "not displayed"
        except Exception as e:  # not there yet
            last = e
        time.sleep(0.2)
    raise AssertionError(f"no {selector} on the page: {last}")


def click(s, selector, timeout=30):
    element = find(s, selector, timeout)
    # As a person scrolls a form to the field (the driver's own scrolling
    # leaves fields of a nested scrolling area outside the window).
    s.execute("arguments[0].scrollIntoView({block: 'center'});", {ELEMENT: element})
    deadline = time.monotonic() + 10
    while True:
        try:
            s.cmd("POST", f"/element/{element}/click", {})
            return
        except Exception:
            # Still disabled, covered by an overlay or moving in.
            if time.monotonic() > deadline:
                raise
            time.sleep(0.3)


def type_into(s, selector, text, clear=True):
    """Clicks into the field (which scrolls it into view) and types `text`,
    over what it held when `clear`."""
    click(s, selector)
    element = find(s, selector)
    if clear:
        s.cmd("POST", f"/element/{element}/clear", {})
    s.cmd("POST", f"/element/{element}/value", {"text": text})


def settled_screenshot(s, path):
    """A screenshot after the page has painted its latest state."""
    s.execute_async("const done = arguments[arguments.length - 1];"
                    " requestAnimationFrame(() => requestAnimationFrame(() => done(true)));")
    s.screenshot(path)


class EventRecorder:
    """Listens to every event of the program in the page and keeps the
    payloads as they arrived (the page's own listeners go on as before)."""

    def __init__(self):
        self.events = []

    def attach(self, s):
        s.execute_async(
            "const done = arguments[arguments.length - 1];"
            "window.__firstDayEvents = window.__firstDayEvents || [];"
            "Promise.all(arguments[0].map(n => window.__TIDEWICK__.listen(n, e =>"
            "  window.__firstDayEvents.push([n, JSON.stringify(e.payload)])))).then(() => done(true));",
            list(EVENT_NAMES))

    def collect(self, s):
        """Moves what the page recorded so far into this recorder."""
        got = s.execute("const e = window.__firstDayEvents || []; window.__firstDayEvents = []; return e;")
        self.events.extend(got or [])
        return self.events

    def save(self, path):
        with open(path, "w", encoding="utf-8") as f:
            for name, payload in self.events:
                f.write(json.dumps({"event": name, "payload": payload}, ensure_ascii=False) + "\n")


def secrets_in(text, secrets):
    return [name for name, value in secrets.items() if value and value in text]


def save_text(folder, name, text):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "w", encoding="utf-8") as f:
        f.write(text)
