#!/usr/bin/env python3
"""End-to-end run of the windowed program under Xvfb, driven by WebKitWebDriver.

usage: e2e_webdriver.py PROGRAM PAGES_DIR WORK_DIR [--channels]

Starts its own Xvfb and WebKitWebDriver, starts PROGRAM in QA mode through the driver,
checks the page <-> back-end transport from both windows, then closes the "startup"
window and expects the program to end with exit code 0. Exit status 0 means success.
"""
import base64
import contextlib
import fcntl
import json
import os
import shlex
import socket
import subprocess
import sys
import tempfile
import time
import urllib.request
import zlib

# How long one step may wait for the page's own signal before it counts as failed. Every wait
# returns as soon as its signal comes; the limit leaves room for a machine loaded many times over.
STEP_SECONDS = 180
# The session's limit on one script, and the driver's answer to it a little later.
SCRIPT_SECONDS = 300


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


@contextlib.contextmanager
def port_claim():
    """Held from the choice of a free port until its process listens on it, by every script of
    every build on this machine. WebKitWebDriver's own port (chosen here) and the inspector port it
    chooses for the program are found free and released before another process binds them; two
    scripts side by side could pick the same one, and one driver would then drive the other's
    program."""
    with open(os.path.join(tempfile.gettempdir(), "velmora-webdriver-ports.lock"), "a") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        yield


def start_xvfb():
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1600x1000x24", "-nolisten", "tcp"],
                            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    display = b""
    while not display.endswith(b"\n"):
        chunk = os.read(read_end, 16)
        if not chunk:
            raise RuntimeError("Xvfb did not report a display")
        display += chunk
    os.close(read_end)
    return xvfb, ":" + display.decode().strip()


class Driver:
    def __init__(self, port):
        self.base = f"http://127.0.0.1:{port}"
        self.session = None

    def call(self, method, path, body=None, timeout=STEP_SECONDS):
        data = None if body is None else json.dumps(body).encode()
        url = self.base + (f"/session/{self.session}" if self.session else "") + path
        request = urllib.request.Request(url, data=data, method=method, headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(request, timeout=timeout) as response:
                return json.loads(response.read() or b"{}").get("value")
        except urllib.error.HTTPError as error:
            raise RuntimeError(f"{method} {path}: {error.code} {error.read().decode(errors='replace')}")

    def run(self, script):
        """Runs an async script whose promise result comes back."""
        wrapped = ("const done = arguments[arguments.length - 1];"
                   f"(async () => {{ {script} }})().then(done, (e) => done({{ thrown: String(e) }}));")
        return self.call("POST", "/execute/async", {"script": wrapped, "args": []}, timeout=SCRIPT_SECONDS + 30)


def start_driver(qa_dir, pages, extra_env=None):
    """Xvfb and WebKitWebDriver for a program in QA mode with pages from `pages` (None: the
    pages the program carries)."""
    xvfb, display = start_xvfb()
    env = dict(os.environ, DISPLAY=display, VELMORA_QA_DATA_DIR=qa_dir, WEBKIT_DISABLE_COMPOSITING_MODE="1",
               **(extra_env or {}))
    if pages is not None:
        env["VELMORA_QA_PAGES_DIR"] = pages
    else:
        env.pop("VELMORA_QA_PAGES_DIR", None)
    env.pop("WAYLAND_DISPLAY", None)
    with port_claim():
        port = free_port()
        driver_process = subprocess.Popen(["WebKitWebDriver", f"--port={port}"], env=env,
                                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        driver = Driver(port)
        driver.display = display
        try:
            wait_driver(driver, driver_process)
        except Exception:
            stop_driver(None, driver_process, xvfb)
            raise
    return xvfb, driver_process, driver


def wait_driver(driver, driver_process):
    """Waits until WebKitWebDriver answers on its port."""
    deadline = time.time() + STEP_SECONDS
    while True:
        try:
            driver.call("GET", "/status", timeout=5)
            return
        except Exception as error:
            if driver_process.poll() is not None or time.time() > deadline:
                raise AssertionError(f"WebKitWebDriver did not answer: {error}")
            time.sleep(0.1)


def open_session(driver, launcher):
    """Starts `launcher` as the automated browser, whose scripts may run for SCRIPT_SECONDS."""
    capabilities = {"capabilities": {"alwaysMatch": {
        "webkitgtk:browserOptions": {"binary": launcher, "args": ["--automation"]}}}}
    # The session answers once the program listens on its inspector port.
    with port_claim():
        driver.session = driver.call("POST", "/session", capabilities, timeout=SCRIPT_SECONDS)["sessionId"]
    driver.call("POST", "/timeouts", {"script": SCRIPT_SECONDS * 1000})


def expect(condition, what):
    if not condition:
        raise AssertionError(what)


def wait_for(driver, script, what, seconds=STEP_SECONDS):
    """Polls an async script until it answers something truthy."""
    deadline = time.time() + seconds
    last = None
    while time.time() < deadline:
        try:
            last = driver.run(script)
        except RuntimeError as error:
            # A poll that lands on a page being unloaded never gets its answer; poll again.
            if "no such frame" not in str(error):
                raise
            last = str(error)
            time.sleep(0.25)
            continue
        if last and not (isinstance(last, dict) and "thrown" in last):
            return last
        time.sleep(0.25)
    raise AssertionError(f"timed out waiting for {what}; last answer: {last}")


def click_matching(driver, selector, predicate, what, seconds=STEP_SECONDS):
    """Waits for the first enabled match of `selector` for which the JavaScript function
    `predicate` answers true, and clicks it. A page on its way out (the work area fades one page
    out before the next comes in) is not clicked."""
    wait_for(driver,
             f"const found = [...document.querySelectorAll({json.dumps(selector)})]"
             f"  .find((b) => !b.disabled && !b.closest('.work-page--leaving') && ({predicate})(b));"
             "if (!found) return false; found.click(); return true;", what, seconds)


def click_button(driver, selector, text=None, seconds=STEP_SECONDS):
    """Clicks the first match of `selector` whose text is `text` or whose label starts with it,
    once the page shows one that can be clicked."""
    want = json.dumps(text)
    click_matching(driver, selector,
                   f"(b) => {want} === null || b.textContent.trim() === {want} || (b.getAttribute('aria-label') || '').startsWith({want})",
                   f"the button {selector} {text!r}", seconds)


def typing_script(text):
    """JavaScript that gives the element in `field` the value `text` the way typing reaches the
    page: the value through its own setter, then an input event."""
    return ("Object.getOwnPropertyDescriptor(Object.getPrototypeOf(field), 'value').set.call(field, " + json.dumps(text) + ");"
            "field.dispatchEvent(new Event('input', { bubbles: true }));")


def fill_field(driver, selector, text):
    """Gives the input or text area of `selector` the value `text` as typing would. Far quicker
    than keys, each of which waits for the busy page."""
    filled = driver.run(
        f"const field = document.querySelector({json.dumps(selector)}); if (!field) return false;"
        + typing_script(text) + " return true;")
    expect(filled is True, f"no field {selector}")


# Every ipc:// request of the page and its answer, kept on the page for the test to read.
RECORDER = """
if (!window.__studioCalls) {
  window.__studioCalls = [];
  const realFetch = window.fetch.bind(window);
  window.fetch = async (input, init = {}) => {
    const url = typeof input === 'string' ? input : input instanceof URL ? input.href : input.url;
    if (!url.startsWith('ipc://localhost/')) return realFetch(input, init);
    const call = { name: decodeURIComponent(url.slice(16)), args: null, status: null, error: null, answer: null };
    if (typeof init.body === 'string') call.args = JSON.parse(init.body);
    window.__studioCalls.push(call);
    const answer = await realFetch(input, init);
    call.status = answer.status;
    if (answer.status !== 200) call.error = await answer.clone().json().catch(() => null);
    else if ((answer.headers.get('Content-Type') || '').startsWith('application/json')) call.answer = await answer.clone().json().catch(() => null);
    return answer;
  };
}
"""

# Every text a passing notice showed (a toast, an accessory's confirmation), in order, kept on the
# page: such a notice can come and go between two polls of a loaded machine.
NOTICE_WATCH = """
if (!window.__notices) {
  window.__notices = [];
  const seen = new WeakMap();
  const note = () => {
    for (const notice of document.querySelectorAll('.toast, .accessory-confirmation')) {
      if (seen.get(notice) === notice.textContent) continue;
      seen.set(notice, notice.textContent);
      window.__notices.push(notice.textContent);
    }
  };
  note();
  new MutationObserver(note).observe(document.documentElement, { childList: true, subtree: true, characterData: true });
}
"""


def notice_mark(driver):
    """Watches the page's passing notices (once per page) and answers how many it has shown: a
    wait_notice from this mark sees only the ones shown after it."""
    return driver.run(NOTICE_WATCH + "return window.__notices.length;")


def wait_notice(driver, texts, what, mark=0, seconds=STEP_SECONDS):
    """Waits until a notice shown since `mark` read one of `texts`; answers the first that did."""
    return wait_for(driver, f"const want = {json.dumps(list(texts))};"
                    f"return (window.__notices || []).slice({mark}).find((shown) => want.includes(shown)) ?? null;",
                    what, seconds)


def calls(driver, name):
    """The recorded calls of one command, in order."""
    return driver.run(f"return (window.__studioCalls || []).filter((c) => c.name === {json.dumps(name)});")


def use_private_home(work, fake_game=None):
    """Points HOME at a folder of the run's own, with a full synthetic game installation when
    `fake_game` is given: the program then finds Steam and keeps its settings and caches there only."""
    home = os.path.join(work, "home")
    os.makedirs(home, exist_ok=True)
    if fake_game is not None:
        made = subprocess.run([fake_game, "--full", home], capture_output=True, text=True)
        expect(made.returncode == 0, f"fake game: {made.stderr}")
    os.environ["HOME"] = home
    for name in ("XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"):
        os.environ.pop(name, None)
    return home


def write_launcher(program, work, program_args=(), leading_args=()):
    """The script the driver starts as its browser: the program (with `leading_args` before the
    driver's own arguments and `program_args` after them), its output kept in "program.out" and
    its error stream in a file. Answers the script's path and the log's."""
    launcher = os.path.join(work, "launch.sh")
    program_log = os.path.join(work, "program.log")
    lead = "".join(" " + shlex.quote(arg) for arg in leading_args)
    extra = "".join(" " + shlex.quote(arg) for arg in program_args)
    output = os.path.join(work, "program.out")
    with open(launcher, "w") as f:
        f.write(f'#!/bin/sh\nexec "{program}"{lead} "$@"{extra} > "{output}" 2> "{program_log}"\n')
    os.chmod(launcher, 0o755)
    return launcher, program_log


def switch_to_main_window(driver):
    """Waits for the main window (the start-up window comes first) and makes it current."""
    deadline = time.time() + STEP_SECONDS
    while time.time() < deadline:
        for handle in driver.call("GET", "/window/handles"):
            try:
                driver.call("POST", "/window", {"handle": handle})
                label = driver.run("return window.__VELMORA_IPC__ && window.__VELMORA_IPC__.label;")
            except RuntimeError as error:
                # The start-up window closes at the hand-over, which may come between the list and the look.
                if "no such window" not in str(error) and "no such frame" not in str(error):
                    raise
                continue
            if label == "main":
                return handle
        time.sleep(0.1)
    raise AssertionError("no main window")


def wait_for_main_alone(driver, seconds=STEP_SECONDS):
    """Waits until the start-up window is gone, then makes the main window current."""
    deadline = time.time() + seconds
    while time.time() < deadline:
        handles = driver.call("GET", "/window/handles")
        if len(handles) == 1:
            driver.call("POST", "/window", {"handle": handles[0]})
            expect(driver.run("return window.__VELMORA_IPC__.label;") == "main", "the window left is not main")
            return
        time.sleep(0.2)
    raise AssertionError("the start-up window did not hand over to the main window")


def reload_main_page(driver, server="", storage=None):
    """Reloads the main page in English with `server` as the model source ("" is the local game
    files) and the given further storage items; the new page's calls and passing notices are
    recorded from the first look at it."""
    items = {"velmora.asset-server.v1": server, "velmora.language": "en", **(storage or {})}
    driver.run("window.__beforeReload = true;" +
               "".join(f"localStorage.setItem({json.dumps(k)}, {json.dumps(v)});" for k, v in items.items()) +
               "return true;")
    # The driver's own reload answers once the new document has loaded, and the marker tells the
    # old page from the new one all the same. The frame index.html draws before the script runs
    # has a side bar too: the footer is the page's own.
    driver.call("POST", "/refresh", {}, timeout=SCRIPT_SECONDS)
    wait_for(driver, "if (window.__beforeReload || document.readyState !== 'complete' ||"
             " document.querySelector('.side-bar-footer') === null) return false;" + RECORDER + NOTICE_WATCH +
             "return true;", "the main page")


def run_in_program(name, program, work, qa_dir, steps, pages="", extra_env=None, on_failure=None, program_args=(),
                   leading_args=()):
    """Starts PROGRAM in QA mode under Xvfb and WebKitWebDriver (pages from `pages`: "" for its
    carried pages), makes its main window current and runs `steps(driver)`. Prints "<name> passed"
    and answers 0 when they pass; otherwise shows the failure, `on_failure(driver)`, a screenshot
    and the program's log tail, and answers 1."""
    launcher, program_log = write_launcher(program, work, program_args, leading_args)
    xvfb, driver_process, driver = start_driver(qa_dir, pages, extra_env)
    try:
        open_session(driver, launcher)
        switch_to_main_window(driver)
        steps(driver)
        print(f"{name} passed")
        return 0
    except Exception as error:
        print(f"{name} failed: {error}", file=sys.stderr)
        if on_failure is not None:
            try:
                on_failure(driver)
            except Exception:
                pass
        save_failure_screenshot(driver, work)
        print_log_tail(program_log, "program's error stream")
        return 1
    finally:
        stop_driver(driver, driver_process, xvfb)


def save_screenshot(driver, path):
    """Writes the picture of the whole Xvfb screen as a PNG file (ImageMagick's import): the
    driver's own snapshot of a page leaves out what WebGL draws."""
    taken = subprocess.run(["import", "-display", driver.display, "-window", "root", path],
                           capture_output=True, text=True, timeout=60)
    expect(taken.returncode == 0, f"screenshot: {taken.stderr}")


def save_failure_screenshot(driver, work):
    try:
        shot = driver.call("GET", "/screenshot", timeout=20)
        with open(os.path.join(work, "failure.png"), "wb") as f:
            f.write(base64.b64decode(shot))
        print(f"page at the failure: {os.path.join(work, 'failure.png')}", file=sys.stderr)
    except Exception:
        pass


def pattern_crc(size):
    """CRC-32 of the bytes "qa_bytes" answers."""
    return zlib.crc32(bytes((i * 7 + (i >> 12)) & 255 for i in range(size)))


def wait_ready(driver):
    wait_for(driver, "return document.readyState === 'complete' && typeof window.qaInvoke === 'function';", "the page")


def wait_exit(exit_file, seconds=STEP_SECONDS):
    """The exit code a launcher wrote when its program ended, or "still running" after `seconds`."""
    deadline = time.time() + seconds
    while time.time() < deadline:
        if os.path.exists(exit_file) and open(exit_file).read().strip():
            return open(exit_file).read().strip()
        time.sleep(0.1)
    return "still running"


def stop_driver(driver, driver_process, xvfb):
    """Ends the session (if any), WebKitWebDriver and Xvfb; never raises."""
    try:
        if driver is not None and driver.session:
            driver.call("DELETE", "", timeout=10)
    except Exception:
        pass
    driver_process.terminate()
    try:
        driver_process.wait(10)
    except subprocess.TimeoutExpired:
        driver_process.kill()
    xvfb.terminate()
    xvfb.wait()


def print_log_tail(path, title, lines=40):
    """Shows the end of a program's error stream after a failure, when there is one."""
    if os.path.exists(path):
        print(f"{title} (last lines):", file=sys.stderr)
        print("".join(open(path, errors="replace").readlines()[-lines:]), file=sys.stderr)


def main():
    program, pages, work = sys.argv[1:4]
    check_channels = "--channels" in sys.argv[4:]
    qa_dir = os.path.join(work, "velmora-qa-e2e")
    os.makedirs(qa_dir, exist_ok=True)
    exit_file = os.path.join(work, "exit-code")
    if os.path.exists(exit_file):
        os.remove(exit_file)
    launcher = os.path.join(work, "launch.sh")
    program_log = os.path.join(work, "program.log")
    with open(launcher, "w") as f:
        f.write(f'#!/bin/sh\n"{program}" "$@" 2> "{program_log}"\necho $? > "{exit_file}"\n')
    os.chmod(launcher, 0o755)

    xvfb, driver_process, driver = start_driver(qa_dir, pages)
    try:
        open_session(driver, launcher)

        handles = {}
        for handle in driver.call("GET", "/window/handles"):
            driver.call("POST", "/window", {"handle": handle})
            wait_ready(driver)
            handles[driver.run("return document.getElementById('page').textContent;")] = handle
        expect(set(handles) == {"startup", "main"}, f"windows found: {sorted(handles)}")

        driver.call("POST", "/window", {"handle": handles["main"]})
        label = driver.run("return window.__VELMORA_IPC__.label;")
        expect(label == "main", f"main page label: {label}")
        served = driver.run(
            "const page = await fetch('/index.html'); const missing = await fetch('/no-such-file.js');"
            "return { policy: page.headers.get('Content-Security-Policy'), missing: missing.status };")
        expect(served["missing"] == 404 and "default-src 'self'" in (served["policy"] or ""),
               f"page policy and missing file: {served}")
        answer = driver.run("return await qaInvoke('remote_client_only');")
        expect(answer == {"status": 200, "body": "false"}, f"remote_client_only: {answer}")
        answer = driver.run("return await qaInvoke('Remote_client_only');")
        expect(answer == {"status": 400, "body": json.dumps("Command Remote_client_only not found")},
               f"unknown command: {answer}")
        answer = driver.run("return await qaInvoke('set_asset_cache_limit', { limitGb: 3.5 });")
        expect(answer["status"] == 400 and "invalid args `limitGb`" in json.loads(answer["body"]),
               f"argument error: {answer}")
        answer = driver.run(
            "const r = await fetch('ipc://localhost/abort_model_export', { method: 'POST',"
            "  headers: { 'Content-Type': 'application/octet-stream' }, body: new Uint8Array([1]) });"
            "return { status: r.status, body: await r.text() };")
        expect(json.loads(answer["body"]).endswith("expected a value for key id but the IPC call used a bytes payload"),
               f"bytes to a JSON command: {answer}")
        # Navigation away from the program's origin is refused.
        try:
            driver.call("POST", "/url", {"url": "file:///etc/hostname"}, timeout=10)
        except Exception:
            pass
        url = driver.call("GET", "/url")
        expect(url == "app://localhost/index.html", f"page after a refused navigation: {url}")
        answer = driver.run("return await qaInvoke('plugin:window|is_maximized');")
        expect(answer["status"] == 200, f"main window may ask is_maximized: {answer}")

        if check_channels:
            answer = driver.run("return await qaInvoke('qa_progress', { progress: { __velmoraChannel: 1 } });")
            expect(answer == {"status": 200, "body": '"done"'}, f"qa_progress: {answer}")
            # The three messages and the event reach the page on their own, maybe after the answer.
            messages = wait_for(driver, "return window.qaMessages.length >= 4 && window.qaMessages;",
                                "the channel's messages and the event")
            events = [m for m in messages if m["kind"] == "event"]
            messages = [m for m in messages if m["kind"] == "channel"]
            expect(events == [{"kind": "event", "event": "qa-event", "payload": {"done": True}}], f"events: {events}")
            expect([m.get("index") for m in messages] == [0, 1, 2], f"channel indexes: {messages}")
            expect([m["message"]["step"] for m in messages] == [1, 2, 3], f"channel messages: {messages}")
            expect(all(m["id"] == 1 for m in messages), f"channel ids: {messages}")
            # Raw bytes and the command's own headers arrive intact; raw answers are bytes.
            echoed = driver.run(
                "const response = await fetch('ipc://localhost/qa_echo', { method: 'POST',"
                "  headers: { 'Content-Type': 'application/octet-stream', 'x-velmora-part': '7' },"
                "  body: new Uint8Array([0, 1, 2, 255]) });"
                "return { status: response.status, type: response.headers.get('Content-Type'),"
                "         bytes: Array.from(new Uint8Array(await response.arrayBuffer())) };")
            expect(echoed == {"status": 200, "type": "application/octet-stream", "bytes": [55, 58, 0, 1, 2, 255]},
                   f"raw echo: {echoed}")
            # Large raw answers reach a page that asks for it as a buffer beside the response;
            # small ones and pages that do not ask get the bytes in the response.
            for size, shared, by_buffer in [(3_000_005, True, True), (3_000_005, False, False),
                                            (1000, True, False)]:
                got = driver.run(f"return await qaRaw('qa_bytes', {{ bytes: {size} }}, {str(shared).lower()});")
                want = {"status": 200, "shared": by_buffer, "size": size, "crc": pattern_crc(size), "written": True}
                expect(got == want, f"raw answer of {size} bytes (shared {shared}): {got}")
            # A page whose dispatcher cannot take the buffer still gets the answer in the response.
            got = driver.run("delete window.__VELMORA_IPC__.deliverRaw;"
                             "return await qaRaw('qa_bytes', { bytes: 3000005 }, true);")
            want = {"status": 200, "shared": False, "size": 3_000_005, "crc": pattern_crc(3_000_005), "written": True}
            expect(got == want, f"raw answer to a page without deliverRaw: {got}")
            # A large request body handed over through shared memory reaches the command whole,
            # once: its id does not serve a second request, nor does an id never offered.
            got = driver.run("return await qaSharedBody(3000005);")
            refused = {"status": 400, "body": json.dumps("The request's body did not reach the back end.")}
            expect(got == {"first": {"status": 200, "prefix": "5:", "size": 3_000_005, "same": True}, "again": refused},
                   f"shared request body: {got}")
            got = driver.run("return await fetch('ipc://localhost/qa_echo', { method: 'POST', headers: {"
                             "  'Content-Type': 'application/octet-stream', 'x-velmora-shared-body': '0123' },"
                             "  body: new Uint8Array(0) }).then(async (r) => ({ status: r.status, body: await r.text() }));")
            expect(got == refused, f"unknown shared body: {got}")
            # A document that is not the program's own page cannot reach the back end.
            before = driver.run("return (await qaInvoke('qa_count')).body;")
            driver.call("POST", "/url", {"url": "about:blank"})
            driver.run("await fetch('ipc://localhost/qa_echo', { method: 'POST', mode: 'no-cors', body: 'x' })"
                       "  .catch(() => null); await new Promise((r) => setTimeout(r, 300)); return true;")
            driver.call("POST", "/url", {"url": "app://localhost/index.html"})
            wait_ready(driver)
            after = driver.run("return (await qaInvoke('qa_count')).body;")
            expect(before == after, f"qa_echo calls from about:blank reached the back end: {before} -> {after}")
            # The page cannot choose its window label.
            answer = driver.run("return await qaInvoke('qa_echo', { window: 'startup' });")
            expect(json.loads(answer["body"]) == {"window": "main", "args": {"window": "startup"}},
                   f"label from the sending view: {answer}")

        driver.call("POST", "/window", {"handle": handles["startup"]})
        label = driver.run("return window.__VELMORA_IPC__.label;")
        expect(label == "startup", f"startup page label: {label}")
        answer = driver.run("return await qaInvoke('plugin:window|minimize');")
        expect(answer == {"status": 400, "body": json.dumps("plugin:window|minimize not allowed on window startup")},
               f"startup may not minimize: {answer}")
        answer = driver.run("return await qaInvoke('plugin:event|listen', { event: 'startup-progress' });")
        expect(answer["status"] == 200, f"startup may listen: {answer}")

        # Closing the start-up window before the hand-over ends the program with code 0.
        try:
            driver.call("DELETE", "/window", timeout=30)
        except Exception:
            pass  # the program may be gone before the driver answers
        code = wait_exit(exit_file)
        expect(code == "0", f"exit code after closing the startup window: {code}")
        print("e2e passed")
        return 0
    except Exception as error:
        print(f"e2e failed: {error}", file=sys.stderr)
        print_log_tail(program_log, "program's error stream")
        return 1
    finally:
        stop_driver(driver, driver_process, xvfb)


if __name__ == "__main__":
    sys.exit(main())
