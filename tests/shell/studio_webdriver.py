#!/usr/bin/env python3
"""The inspect studio in the real program, with a synthetic game installation as model source.

usage: studio_webdriver.py PROGRAM FAKE_GAME WORK_DIR

Writes a full fake Counter-Strike 2 installation into a home of its own, starts PROGRAM in QA
mode with its carried pages under Xvfb and WebKitWebDriver, chooses the local game files as the
model source, opens a weapon with a finish from the catalogue and expects its model painted with
the badge "Local". Then it hides the game archive, opens another weapon, expects "Model failed to
load" with the back end's own text, puts the archive back and expects "Retry" to prepare the model
again. Exit status 0 means success.
"""
import base64
import json
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_webdriver import open_session, print_log_tail, start_driver, stop_driver  # noqa: E402

GAME = ".local/share/Steam/steamapps/common/Counter-Strike Global Offensive/game/csgo"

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
return true;
"""


def expect(condition, what):
    if not condition:
        raise AssertionError(what)


def wait_for(driver, script, what, seconds=60):
    """Polls an async script until it answers something truthy."""
    deadline = time.time() + seconds
    last = None
    while time.time() < deadline:
        last = driver.run(script)
        if last and not (isinstance(last, dict) and "thrown" in last):
            return last
        time.sleep(0.25)
    raise AssertionError(f"timed out waiting for {what}; last answer: {last}")


def click_button(driver, selector, text=None):
    found = driver.run(
        f"const all = [...document.querySelectorAll({json.dumps(selector)})];"
        f"const want = {json.dumps(text)};"
        "const button = all.find((b) => want === null || b.textContent.trim() === want || (b.getAttribute('aria-label') || '').startsWith(want));"
        "if (!button) return false; button.click(); return true;")
    expect(found is True, f"button {selector} {text!r} not found")


def open_from_catalogue(driver, query, card_label):
    click_button(driver, ".section-button[data-section='catalog']")
    wait_for(driver, "return document.querySelector('input[type=search]') !== null;", "the catalogue's search field")
    driver.run(
        "const input = document.querySelector('input[type=search]');"
        "const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;"
        f"setValue.call(input, {json.dumps(query)}); input.dispatchEvent(new Event('input', {{ bubbles: true }})); return true;")
    card = json.dumps(f'.item-card-open[aria-label^="Open {card_label}"]')
    wait_for(driver, f"return document.querySelector({card}) !== null;", f"the card of {card_label}")
    click_button(driver, ".item-card-open", f"Open {card_label}")
    wait_for(driver, "return document.querySelector('.work-area[data-page=inspect] .inspect-studio') !== null;", "the studio")


def badge(driver):
    return driver.run("const b = document.querySelector('.studio-source-badge'); return b ? b.textContent : null;")


def calls(driver, name):
    return driver.run(f"return (window.__studioCalls || []).filter((c) => c.name === {json.dumps(name)});")


def main():
    program, fake_game, work = (os.path.abspath(a) for a in sys.argv[1:4])
    home = os.path.join(work, "home")
    os.makedirs(home, exist_ok=True)
    made = subprocess.run([fake_game, "--full", home], capture_output=True, text=True)
    expect(made.returncode == 0, f"fake game: {made.stderr}")
    # The program finds Steam and keeps its settings and caches under this home only.
    os.environ["HOME"] = home
    for name in ("XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"):
        os.environ.pop(name, None)
    qa_dir = os.path.join(work, "velmora-qa-studio")
    os.makedirs(qa_dir, exist_ok=True)
    launcher = os.path.join(work, "launch.sh")
    program_log = os.path.join(work, "program.log")
    with open(launcher, "w") as f:
        f.write(f'#!/bin/sh\nexec "{program}" "$@" 2> "{program_log}"\n')
    os.chmod(launcher, 0o755)

    # An empty pages folder: the program serves its carried pages.
    xvfb, driver_process, driver = start_driver(qa_dir, "")
    try:
        open_session(driver, launcher)
        driver.call("POST", "/timeouts", {"script": 180000})
        main_handle = None
        for _ in range(100):
            for handle in driver.call("GET", "/window/handles"):
                driver.call("POST", "/window", {"handle": handle})
                if driver.run("return window.__VELMORA_IPC__ && window.__VELMORA_IPC__.label;") == "main":
                    main_handle = handle
            if main_handle:
                break
            time.sleep(0.1)
        expect(main_handle is not None, "no main window")
        driver.call("POST", "/window", {"handle": main_handle})

        # The model source "local game files" is an empty server address in the page's storage.
        # The marker tells the old page from the reloaded one: under load the reload may not have
        # started yet when the old page still reads as complete.
        driver.run("window.__beforeReload = true;"
                   "localStorage.setItem('velmora.asset-server.v1', ''); localStorage.setItem('velmora.language', 'en');"
                   "localStorage.setItem('velmora.welcome-revision', 'studio-1');"
                   "location.reload(); return true;")
        wait_for(driver, "return !window.__beforeReload && document.readyState === 'complete' && "
                 "document.querySelector('.side-bar') !== null;", "the main page")
        driver.run(RECORDER)
        wait_for(driver, "return document.querySelector('.side-bar-footer')?.textContent === 'CS2 · Local';", "the local source")

        open_from_catalogue(driver, "ak-47 redline", "AK-47 | Redline")
        wait_for(driver, "return document.querySelector('.studio-source-badge')?.dataset.state === 'ready';", "a painted model", 240)
        expect(badge(driver) == "Local", f"badge: {badge(driver)}")
        expect(driver.run("return document.querySelector('.studio-stage canvas') !== null;"), "no canvas on the stage")
        prepared = calls(driver, "prepare_local_model")
        expect([c["args"] for c in prepared] == [{"request": {"definitionIndex": 7, "paintIndex": 282}}], f"prepared: {prepared}")
        answer = prepared[0]["answer"]
        read = calls(driver, "read_local_model")
        expect(read and all(c["status"] == 200 and c["args"]["key"] == answer["key"] for c in read), f"reads: {read}")
        assets = {c["args"]["asset"] for c in read}
        expect(answer["model"] in assets and answer["paint"]["vmat"] in assets, f"model and finish not read: {assets} of {answer}")

        # A back end that cannot read the game files: its text reaches the page, and Retry asks again.
        archive = os.path.join(home, GAME, "pak01_dir.vpk")
        os.rename(archive, archive + ".hidden")
        open_from_catalogue(driver, "m4a4 howl", "M4A4 | Howl")
        wait_for(driver, "return document.body.textContent.includes('Model failed to load');", "the error panel", 240)
        failed = calls(driver, "prepare_local_model")[-1]
        expect(failed["status"] == 400 and failed["error"], f"failed call: {failed}")
        shown = driver.run(f"return document.body.textContent.includes({json.dumps(failed['error'])});")
        expect(shown is True, f"the back end's text {failed['error']!r} is not shown")
        expect(badge(driver) == "Asset unavailable", f"badge after the error: {badge(driver)}")
        os.rename(archive + ".hidden", archive)
        before = len(calls(driver, "prepare_local_model"))
        click_button(driver, "button", "Retry")
        wait_for(driver, "return document.querySelector('.studio-source-badge')?.dataset.state === 'ready';", "the model after Retry", 240)
        again = calls(driver, "prepare_local_model")
        expect(len(again) == before + 1 and again[-1]["status"] == 200, f"Retry did not prepare again: {again[before - 1:]}")
        expect(badge(driver) == "Local", f"badge after Retry: {badge(driver)}")
        print("studio e2e passed")
        return 0
    except Exception as error:
        print(f"studio e2e failed: {error}", file=sys.stderr)
        try:
            shot = driver.call("GET", "/screenshot", timeout=20)
            with open(os.path.join(work, "failure.png"), "wb") as f:
                f.write(base64.b64decode(shot))
            print(f"page at the failure: {os.path.join(work, 'failure.png')}", file=sys.stderr)
        except Exception:
            pass
        print_log_tail(program_log, "program's error stream")
        return 1
    finally:
        stop_driver(driver, driver_process, xvfb)


if __name__ == "__main__":
    sys.exit(main())
