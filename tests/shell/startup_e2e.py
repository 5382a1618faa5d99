#!/usr/bin/env python3
"""Start-up, main window size and updater of the real program with the pages it carries, under
Xvfb and WebKitWebDriver in QA mode.

usage: startup_e2e.py PROGRAM WORK_DIR

WORK_DIR/update holds "package" (the new program), "package.sig" (its minisign signature, base64)
and "public-key" (the minisign public key, base64), made by the calling test.

Four runs of PROGRAM:
1. the start-up window is closed before the hand-over: the program ends with exit code 0;
2. the hand-over shows the main window; the page policy blocks an inline script and a fetch to
   another origin; a tampered update is refused; the main window is resized to 900 x 600 and
   closed, which writes "window-size.json";
3. the next start restores 900 x 600, the main window keeps its minimum of 480 x 340; a signed
   update replaces the install target and ends the program with exit code 0;
4. Escape on the start-up page ends the program with exit code 0.
Exit status 0 means success.
"""
import json
import os
import shutil
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

from e2e_webdriver import (STEP_SECONDS, expect, open_session, print_log_tail, start_driver, stop_driver, wait_exit,
                           wait_for, wait_for_main_alone)

CHANNEL = 9001  # far above the ids the page's own channels use


class Releases:
    """A loopback release server whose files the test swaps between steps."""

    def __init__(self):
        self.files = {}
        self.requested = []
        releases = self

        class Handler(BaseHTTPRequestHandler):
            def do_GET(self):
                releases.requested.append(self.path)
                body = releases.files.get(self.path)
                if body is None:
                    self.send_response(404)
                    self.end_headers()
                    return
                self.send_response(200)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.origin = f"http://127.0.0.1:{self.server.server_address[1]}"
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def publish(self, package, signature):
        self.files["/files/velmora"] = package
        self.files["/velmora/downloads/latest.json"] = json.dumps({
            "version": "0.7.41", "notes": "Fixes", "pub_date": "2026-12-13T00:00:00Z",
            "platforms": {"linux-x86_64": {"url": self.origin + "/files/velmora", "signature": signature}}}).encode()


def write_launcher(work, name, program, env):
    """A launcher that starts PROGRAM with `env` and records its exit code."""
    exit_file = os.path.join(work, name + ".exit")
    log = os.path.join(work, name + ".log")
    launcher = os.path.join(work, name + ".sh")
    exports = "".join(f"export {key}='{value}'\n" for key, value in env.items())
    with open(launcher, "w") as f:
        f.write(f'#!/bin/sh\n{exports}"{program}" "$@" 2> "{log}"\necho $? > "{exit_file}"\n')
    os.chmod(launcher, 0o755)
    return launcher, exit_file, log


def end_session(driver):
    try:
        if driver.session:
            driver.call("DELETE", "", timeout=10)
    except Exception:
        pass
    driver.session = None


def close_current_window(driver):
    try:
        driver.call("DELETE", "/window", timeout=30)
    except Exception:
        pass  # the program may be gone before the driver answers


def window_states(driver):
    """Label -> handle and what the page reports, for every window."""
    states = {}
    for handle in driver.call("GET", "/window/handles"):
        driver.call("POST", "/window", {"handle": handle})
        state = driver.run("return { label: window.__VELMORA_IPC__.label, visibility: document.visibilityState,"
                           "         width: innerWidth, height: innerHeight };")
        states[state["label"]] = dict(state, handle=handle)
    return states


def wait_page(driver, script, expected, what, seconds=STEP_SECONDS):
    deadline = time.time() + seconds
    value = None
    while time.time() < deadline:
        value = driver.run(script)
        if value == expected:
            return
        time.sleep(0.1)
    raise AssertionError(f"{what}: {value}")


def ipc(driver, name, args):
    """One call through the page's transport, as the page's own shell module sends it."""
    return driver.run(
        "const ipc = window.__VELMORA_IPC__;"
        "if (!window.qaChannel) {"
        "  window.qaChannel = []; window.qaEvents = []; const previous = ipc.handler;"
        f"  ipc.handler = (m) => {{ if (m && m.kind === 'channel' && m.id === {CHANNEL}) {{ window.qaChannel.push(m); return; }}"
        "                          if (m && m.kind === 'event') window.qaEvents.push(m);"
        "                          if (previous) previous(m); else ipc.pending.push(m); };"
        "}"
        f"const response = await fetch('ipc://localhost/' + encodeURIComponent({json.dumps(name)}), {{"
        "  method: 'POST', headers: { 'Content-Type': 'application/json' },"
        f"  body: JSON.stringify({json.dumps(args)}) }});"
        "return { status: response.status, body: await response.json() };")


def channel_events(driver):
    messages = wait_for(driver, "const m = window.qaChannel; return m.length > 0 && m[m.length - 1].message.event === 'Finished' && m;",
                        "the download's last event")
    expect([m["index"] for m in messages] == list(range(len(messages))), f"channel indexes: {messages}")
    return [m["message"]["event"] for m in messages]


def run_closed_early(driver, launcher, exit_file, size_file):
    open_session(driver, launcher)
    page = driver.run("return { label: window.__VELMORA_IPC__.label, width: innerWidth, height: innerHeight };")
    expect(page == {"label": "startup", "width": 440, "height": 390}, f"start-up window: {page}")
    close_current_window(driver)
    code = wait_exit(exit_file)
    expect(code == "0", f"exit code after closing the start-up window early: {code}")
    expect(not os.path.exists(size_file), "a window size was written without a main window close")
    end_session(driver)


def run_escape(driver, launcher, exit_file):
    open_session(driver, launcher)
    wait_page(driver, "return document.querySelector('.startup-frame') !== null;", True, "start-up page")
    escape = {"type": "key", "id": "keyboard", "actions": [{"type": "keyDown", "value": "\ue00c"},
                                                            {"type": "keyUp", "value": "\ue00c"}]}
    try:
        driver.call("POST", "/actions", {"actions": [escape]}, timeout=30)
    except Exception:
        pass  # the program may be gone before the driver answers
    code = wait_exit(exit_file)
    expect(code == "0", f"exit code after Escape on the start-up page: {code}")
    end_session(driver)


def run_hand_over_policy_update_and_resize(driver, launcher, exit_file, size_file, releases, update, target):
    open_session(driver, launcher)
    states = window_states(driver)
    expect(set(states) == {"startup", "main"}, f"windows before the hand-over: {states}")
    expect(states["startup"]["width"] == 440 and states["startup"]["height"] == 390, f"start-up size: {states}")
    expect(states["startup"]["visibility"] == "visible", f"start-up window hidden: {states}")
    expect(states["main"]["visibility"] == "hidden", f"main window shown before the hand-over: {states}")

    wait_for_main_alone(driver)
    wait_page(driver, "return [document.visibilityState, innerWidth, innerHeight];", ["visible", 1280, 800],
              "main window after the first hand-over")

    # The page policy: no inline script runs and no other origin is reachable.
    blocked = driver.run(
        "const violations = [];"
        "document.addEventListener('securitypolicyviolation', (e) => violations.push(e.violatedDirective));"
        "window.qaInlineRan = false;"
        "const script = document.createElement('script'); script.textContent = 'window.qaInlineRan = true;';"
        "document.head.appendChild(script);"
        "let fetched = 'loaded';"
        f"try {{ await fetch({json.dumps(releases.origin + '/csp-probe')}); }} catch (e) {{ fetched = 'blocked'; }}"
        # The reports come as events of their own; a policy that reports nothing fails below.
        f"const until = performance.now() + {STEP_SECONDS * 1000};"
        "while (performance.now() < until && !(violations.some((v) => v.startsWith('script-src')) && violations.includes('connect-src')))"
        "  await new Promise((resolve) => setTimeout(resolve, 50));"
        "return { inline: window.qaInlineRan, fetched, violations };")
    expect(blocked["inline"] is False and blocked["fetched"] == "blocked", f"page policy: {blocked}")
    expect(any(v.startswith("script-src") for v in blocked["violations"]) and "connect-src" in blocked["violations"],
           f"policy violations: {blocked}")
    expect("/csp-probe" not in releases.requested, "the page reached another origin")

    # A tampered package is refused after the download and leaves the program file alone.
    original = open(target, "rb").read()
    releases.publish(update["package"] + b"!", update["signature"])
    checked = ipc(driver, "plugin:updater|check", {"timeout": 60000})
    expect(checked["status"] == 200 and checked["body"]["version"] == "0.7.41", f"update check: {checked}")
    installed = ipc(driver, "plugin:updater|download_and_install",
                    {"rid": checked["body"]["rid"], "onEvent": {"__velmoraChannel": CHANNEL}})
    expect(installed["status"] == 400 and "does not match the downloaded file" in installed["body"],
           f"tampered update: {installed}")
    events = channel_events(driver)
    expect(events[0] == "Started" and events[-1] == "Finished" and "Progress" in events, f"download events: {events}")
    expect(open(target, "rb").read() == original, "a refused update changed the program file")
    released = ipc(driver, "plugin:resources|close", {"rid": checked["body"]["rid"]})
    expect(released == {"status": 200, "body": None}, f"releasing the update: {released}")

    driver.call("POST", "/window/rect", {"width": 900, "height": 600})
    wait_page(driver, "return [innerWidth, innerHeight];", [900, 600], "main window after the resize")
    wait_page(driver, "return window.qaEvents.filter((m) => m.event === 'velmora://window-resized').at(-1)?.payload;",
              {"width": 900, "height": 600}, "resize event to the page")
    close_current_window(driver)
    code = wait_exit(exit_file)
    expect(code == "0", f"exit code after closing the main window: {code}")
    saved = open(size_file).read() if os.path.exists(size_file) else "missing"
    expect(saved == '{"width":900.0,"height":600.0,"maximized":false}', f"window-size.json: {saved}")
    end_session(driver)


def run_restore_and_update(driver, launcher, exit_file, releases, update, target):
    open_session(driver, launcher)
    wait_for_main_alone(driver)
    wait_page(driver, "return [document.visibilityState, innerWidth, innerHeight];", ["visible", 900, 600],
              "main window after the restoring start")
    driver.call("POST", "/window/rect", {"width": 300, "height": 200})
    wait_page(driver, "return [innerWidth, innerHeight];", [480, 340], "main window below its minimum size")

    releases.publish(update["package"], update["signature"])
    checked = ipc(driver, "plugin:updater|check", {})
    expect(checked["status"] == 200 and checked["body"]["currentVersion"] == "0.7.40", f"update check: {checked}")
    try:
        installed = ipc(driver, "plugin:updater|download_and_install",
                        {"rid": checked["body"]["rid"], "onEvent": {"__velmoraChannel": CHANNEL}})
        expect(installed == {"status": 200, "body": None}, f"signed update: {installed}")
    except RuntimeError:
        pass  # the program may end before the driver answers
    code = wait_exit(exit_file)
    expect(code == "0", f"exit code after installing: {code}")
    expect(open(target, "rb").read() == update["package"], "the signed update was not installed")
    expect(os.access(target, os.X_OK), "the installed program lost its mode")
    end_session(driver)


def main():
    program, work = sys.argv[1:3]
    qa_dir = os.path.join(work, "velmora-qa-startup")
    os.makedirs(qa_dir, exist_ok=True)
    size_file = os.path.join(qa_dir, "window-size.json")
    update_dir = os.path.join(work, "update")
    update = {"package": open(os.path.join(update_dir, "package"), "rb").read(),
              "signature": open(os.path.join(update_dir, "package.sig")).read().strip()}
    # The updater replaces a copy of a small program, never the program under test.
    target = os.path.join(work, "installed", "velmora")
    os.makedirs(os.path.dirname(target), exist_ok=True)
    shutil.copy2(shutil.which("true"), target)
    releases = Releases()
    home = os.path.join(work, "home")
    env = {"HOME": home, "XDG_DATA_HOME": os.path.join(home, "data"), "XDG_CACHE_HOME": os.path.join(home, "cache"),
           "XDG_CONFIG_HOME": os.path.join(home, "config"), "VELMORA_QA_DATA_DIR": qa_dir,
           "VELMORA_QA_UPDATE_ORIGIN": releases.origin, "VELMORA_QA_UPDATE_TARGET": target,
           "VELMORA_QA_UPDATE_PUBLIC_KEY": open(os.path.join(update_dir, "public-key")).read().strip()}
    runs = [write_launcher(work, name, program, env) for name in ("early", "resize", "restore", "escape")]

    xvfb, driver_process, driver = start_driver(qa_dir, None)
    try:
        run_closed_early(driver, runs[0][0], runs[0][1], size_file)
        run_hand_over_policy_update_and_resize(driver, runs[1][0], runs[1][1], size_file, releases, update, target)
        run_restore_and_update(driver, runs[2][0], runs[2][1], releases, update, target)
        run_escape(driver, runs[3][0], runs[3][1])
        print("startup e2e passed")
        return 0
    except Exception as error:
        print(f"startup e2e failed: {error}", file=sys.stderr)
        for _, _, log in runs:
            print_log_tail(log, os.path.basename(log), lines=20)
        return 1
    finally:
        end_session(driver)
        stop_driver(None, driver_process, xvfb)
        releases.server.shutdown()


if __name__ == "__main__":
    sys.exit(main())
