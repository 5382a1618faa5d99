#!/usr/bin/env python3
"""A scene sent from the browser studio, received by the real program.

usage: online_webdriver.py PROGRAM WORK_DIR STUDIO_SERVER CA_FILE TOKEN

Starts PROGRAM in QA mode with "velmora://import/TOKEN" on its command line, the studio service
at STUDIO_SERVER (host:port, trusted through the PEM file CA_FILE), under Xvfb and WebKitWebDriver.
The main page receives the scene once, acknowledges it and shows "Your browser scene is saved in
Favorites."; nothing stays pending. Then "VM2.x" in "Import by code" asks for an update. The
caller's server counts the consume requests. Exit status 0 means success.
"""
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_webdriver import (  # noqa: E402
    calls, click_button, expect, fill_field, reload_main_page, run_in_program, use_private_home, wait_for, wait_notice)

SAVED = "Your browser scene is saved in Favorites."


def invoke_script(name, args=None):
    """A script that calls a command the way the page does and answers {status, body}."""
    return (f"const r = await fetch('ipc://localhost/{name}', {{ method: 'POST',"
            f"  headers: {{ 'Content-Type': 'application/json' }}, body: {json.dumps(json.dumps(args or {}))} }});"
            "return { status: r.status, body: await r.text() };")


def main():
    program, work, server, ca_file, token = sys.argv[1:6]
    program, work, ca_file = (os.path.abspath(a) for a in (program, work, ca_file))
    use_private_home(work)
    qa_dir = os.path.join(work, "velmora-qa-online")
    os.makedirs(qa_dir, exist_ok=True)

    def steps(driver):
        # The first page reads the default server, which is out of reach here: its catalogue
        # never gets ready, so the transfer waits for the reloaded page on the local files.
        reload_main_page(driver, storage={"velmora.welcome-revision": "studio-1"})
        wait_notice(driver, [SAVED], "the received-scene toast")
        wait_for(driver, "return JSON.parse(localStorage.getItem('velmora.scenes.v1') || '[]').length === 1;",
                 "the stored scene")
        stored = driver.run("return JSON.parse(localStorage.getItem('velmora.scenes.v1'))[0].name;")
        expect(stored == "Beach day", f"stored scene: {stored}")
        # The page acknowledges the token once it has shown the scene.
        wait_for(driver, "const answer = await (async () => { " + invoke_script("pending_scene_transfer") + " })();"
                 "return answer.status === 200 && answer.body === 'null';", "no token pending after the page acknowledged it")
        received, acknowledged = calls(driver, "receive_scene_transfer"), calls(driver, "acknowledge_scene_transfer")
        # The recorder may come after a fast pass; what it saw must be this one token, once.
        expect(len(received) <= 1 and len(acknowledged) <= 1, f"calls: {received} {acknowledged}")
        expect(all(c["args"] == {"token": token} for c in received + acknowledged), f"calls: {received} {acknowledged}")

        # The export dialog opened with the scene; closed, the favourites take a newer code.
        click_button(driver, ".panel-dialog-close")
        click_button(driver, ".section-button[data-section='favorites']")
        wait_for(driver, "return [...document.querySelectorAll('button')].some((b) => b.textContent.trim() === 'Import by code');",
                 "the import button")
        click_button(driver, "button", "Import by code")
        wait_for(driver, "return document.querySelector('.import-code-dialog textarea') !== null;", "the import dialog")
        fill_field(driver, ".import-code-dialog textarea", "VM2.x")
        click_button(driver, ".import-code-dialog button[type=submit]")
        wait_for(driver, "return document.querySelector('.import-code-dialog [role=alert]')?.textContent "
                 "=== 'Update Velmora to import this code.';", "the update message")

    return run_in_program("online e2e", program, work, qa_dir, steps,
                          extra_env={"VELMORA_QA_PRIMARY_SERVER": server, "VELMORA_QA_CA_FILE": ca_file},
                          program_args=[f"velmora://import/{token}"])


if __name__ == "__main__":
    sys.exit(main())
