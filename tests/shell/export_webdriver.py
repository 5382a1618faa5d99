#!/usr/bin/env python3
"""Screenshot and 3D export in the real program, under Xvfb and WebKitWebDriver.

usage: export_webdriver.py PROGRAM FAKE_GAME VALIDATOR WORK_DIR

Starts PROGRAM in QA mode with a fresh data folder, English, the local game files as model source
and scripted native dialogs. Stars the Stiletto Black Pearl in the catalogue, opens it, saves a
screenshot, exports it as GLB from its favourites card and validates the GLB with VALIDATOR
(tools/validate-glb.mjs). Then starts a second export and cancels it while the models are being
prepared: the dialog shows the cancel text, the session is aborted and no work folder remains.
Prints the measured times on the error stream. Exit status 0 means success.
"""
import json
import os
import struct
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_webdriver import (  # noqa: E402
    STEP_SECONDS, calls, click_button, expect, notice_mark, reload_main_page, run_in_program, use_private_home,
    wait_for, wait_notice)
from studio_webdriver import find_in_catalogue  # noqa: E402

KNIFE = "★ Stiletto Knife | Doppler · Black Pearl"
# Every call's start and end time, next to the recorder's arguments and answers.
TIMER = """
if (!window.__callTimes) {
  window.__callTimes = [];
  const recorded = window.fetch;
  window.fetch = async (input, init = {}) => {
    const url = typeof input === 'string' ? input : input instanceof URL ? input.href : input.url;
    const entry = { name: decodeURIComponent(url.slice(16)), start: performance.now(), end: null };
    if (url.startsWith('ipc://localhost/')) window.__callTimes.push(entry);
    try { return await recorded(input, init); } finally { entry.end = performance.now(); }
  };
}
return true;
"""


def toast(driver):
    return driver.run("return document.querySelector('.toast')?.textContent ?? null;")


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    expect(head[:8] == b"\x89PNG\r\n\x1a\n", f"{path} is not a PNG")
    return list(struct.unpack(">II", head[16:24]))


def leftovers(folder):
    return [name for name in os.listdir(folder) if name.startswith(".Velmora-export-")] if os.path.isdir(folder) else []


def open_knife(driver, star):
    """Finds the knife in the catalogue, stars it when asked, and opens its demo view."""
    card = find_in_catalogue(driver, "stiletto", KNIFE)
    if star:
        starred = driver.run(
            f"const card = document.querySelector({json.dumps(card)}).closest('.item-card');"
            "const star = card.querySelector('.favorite-button, [aria-pressed]'); if (!star) return false; star.click(); return true;")
        expect(starred is True, "no star on the knife's card")
    click_button(driver, card)
    wait_for(driver, "return document.querySelector('.studio-stage')?.dataset.view === 'demo';", "the demo view")
    wait_for(driver, "return document.querySelector('.studio-stage canvas') !== null;", "the knife's canvas", 240)


def take_screenshot(driver, name):
    """Clicks "Save screenshot" until the view can capture; answers the toast and the seconds from
    the last click to it."""
    saved = f"Screenshot saved · {name}"
    waiting = "Wait for the model to load."
    # The view registers its capture once the knife is in its scene; until then the studio asks to wait.
    deadline = time.time() + STEP_SECONDS
    while True:
        mark = notice_mark(driver)
        clicked = time.time()
        click_button(driver, ".studio-dock-button", "Save screenshot")
        shown = wait_notice(driver, [saved, waiting], "the screenshot toast", mark)
        if shown == saved or time.time() > deadline:
            return shown, time.time() - clicked
        wait_for(driver, "return document.querySelector('.toast') === null;", "the waiting toast to go")


def main():
    program, fake_game, validator, work = (os.path.abspath(a) for a in sys.argv[1:5])
    use_private_home(work, fake_game)
    qa_dir = os.path.join(work, "velmora-qa-export")
    os.makedirs(qa_dir, exist_ok=True)
    out, cancelled_out = os.path.join(work, "out"), os.path.join(work, "out-cancelled")
    os.makedirs(out, exist_ok=True)
    os.makedirs(cancelled_out, exist_ok=True)
    with open(os.path.join(qa_dir, "qa-dialog-answers.json"), "w") as f:
        json.dump([{"dialog": "screenshot", "path": os.path.join(work, "shot.png")},
                   {"dialog": "folder", "path": out}, {"dialog": "folder", "path": cancelled_out}], f)

    def page_state(driver):
        state = driver.run(
            "return { error: document.querySelector('.export-error')?.textContent ?? null,"
            " progress: document.querySelector('.export-progress')?.textContent ?? null, toast: document.querySelector('.toast')?.textContent ?? null,"
            " calls: (window.__studioCalls || []).filter((c) => /export|screenshot/.test(c.name))"
            ".map((c) => ({ name: c.name, status: c.status, error: c.error, answer: c.answer })) };")
        print(f"page state: {json.dumps(state)}", file=sys.stderr)

    def steps(driver):
        reload_main_page(driver, "")
        driver.run(TIMER)

        # 1.-2. Search the catalogue, star the knife and open it: the demo view.
        open_knife(driver, star=True)

        # 3. Screenshot.
        shown, screenshot_seconds = take_screenshot(driver, "shot.png")
        expect(shown == "Screenshot saved · shot.png", f"screenshot toast: {shown}")
        buffer = driver.run("const c = document.querySelector('.studio-stage canvas'); return [c.width, c.height];")
        expect(png_size(os.path.join(work, "shot.png")) == buffer, f"shot.png is not {buffer}")
        save = [t for t in driver.run("return window.__callTimes;") if t["name"] == "save_screenshot"][-1]
        # The share of the JSON number array: the same count of bytes made into an array and its text.
        json_ms = driver.run(
            "const bytes = new Uint8Array(%d).fill(200); const t = performance.now();"
            "JSON.stringify({ png: Array.from(bytes) }); return performance.now() - t;" % os.path.getsize(os.path.join(work, "shot.png")))
        print(f"screenshot {buffer[0]}x{buffer[1]}: {screenshot_seconds:.2f} s click to toast, "
              f"{(save['end'] - save['start']) / 1000:.2f} s call, JSON array of that size {json_ms:.0f} ms", file=sys.stderr)

        # 4. Favorites: the card's export button opens the dialog on GLB.
        click_button(driver, ".section-button[data-section='favorites']")
        export_button = f'button[aria-label="Export {KNIFE}"]'
        click_button(driver, export_button)
        wait_for(driver, "return document.querySelector('dialog.export-dialog h2')?.textContent === 'Export 3D';", "the export dialog")
        expect(driver.run("return document.querySelector('input[name=export-format]:checked')?.value;") == "glb", "not on GLB")
        expect(driver.run("return document.querySelector('.export-ready')?.textContent;") == "Ready to export. Blender is not required.",
               "no ready line")

        # 5. Export: the toast names the result folder.
        started = time.time()
        mark = notice_mark(driver)
        click_button(driver, "button.export-submit", "Export")
        result = os.path.join(out, "★ Stiletto Knife _ Doppler · Black Pearl")
        wait_notice(driver, ["Export saved to " + result], "the export toast", mark, 240)
        export_seconds = time.time() - started

        # 6. The GLB validates and no work folder is left.
        glbs = [os.path.join(result, name) for name in os.listdir(result) if name.endswith(".glb")]
        expect(len(glbs) == 1, f"GLB files in {result}: {os.listdir(result)}")
        checked = subprocess.run(["node", validator, glbs[0]], capture_output=True, text=True)
        expect(checked.returncode == 0 and ": 0 errors," in checked.stdout, f"validator: {checked.stdout}{checked.stderr}")
        expect(leftovers(out) == [], f"work folders left: {leftovers(out)}")

        # Cancel while preparing: the session is aborted and its work folder removed.
        click_button(driver, export_button)
        wait_for(driver, "return document.querySelector('dialog.export-dialog button.export-submit')?.disabled === false;",
                 "the export dialog again")
        # The models of the first export are cached, so preparing them may take less than a poll:
        # the page itself presses Cancel the moment it shows the prepare phase.
        cancelled = driver.run(
            "const label = () => document.querySelector('.export-progress-label')?.textContent;"
            "const cancel = () => [...document.querySelectorAll('.export-actions button')].find((b) => b.textContent.trim() === 'Cancel export');"
            "const pressed = new Promise((resolve) => {"
            "  const look = () => {"
            "    if (label() !== 'Preparing models and animations' || !cancel()) return;"
            "    watch.disconnect(); cancel().click(); resolve(true); };"
            "  const watch = new MutationObserver(look);"
            "  watch.observe(document.body, { childList: true, subtree: true, characterData: true }); });"
            "document.querySelector('button.export-submit').click();"
            f"return await Promise.race([pressed, new Promise((resolve) => setTimeout(() => resolve(false), {STEP_SECONDS * 1000}))]);")
        expect(cancelled is True, "the export never showed the prepare phase")
        wait_for(driver, "return document.querySelector('.export-error')?.textContent === 'Export cancelled. You can start it again.';",
                 "the cancel text")
        begun = calls(driver, "begin_model_export")[-1]["answer"]
        aborted = [c["args"] for c in calls(driver, "abort_model_export")]
        expect({"id": begun} in aborted, f"abort not sent for {begun}: {aborted}")
        expect(leftovers(cancelled_out) == [], f"work folders left after cancel: {leftovers(cancelled_out)}")
        print(f"export: {export_seconds:.2f} s from Export to the toast", file=sys.stderr)

    return run_in_program("export e2e", program, work, qa_dir, steps, on_failure=page_state)


if __name__ == "__main__":
    sys.exit(main())
