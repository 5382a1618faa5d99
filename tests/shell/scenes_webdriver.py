#!/usr/bin/env python3
"""Loadouts and the scene editor in the real program, with a synthetic game installation as
model source.

usage: scenes_webdriver.py PROGRAM FAKE_GAME WORK_DIR

Writes a full fake Counter-Strike 2 installation into a home of its own and starts PROGRAM in QA
mode with its carried pages under Xvfb and WebKitWebDriver, the local game files as model source.
Opens "AK-47 | Redline", then an agent, saves the loadout as "Night Ops" ("Loadout saved to
favorites."), saves it again under the same name, which offers "Replace the saved loadout?", and
stores "Night Ops (2)" with "Save a copy". On the Scene page the added loadout is prepared from the
game files; 2 typed into its X field and left is undone by Ctrl+Z; Play moves the time and wraps at
the scene length; "+ Animation" lists the agent's animation library, and the knife intro found by
search is added and prepared from the game files; Save shows "Scene saved to Favorites." and
Favorites lists the scene.
Exit status 0 means success.
"""
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_webdriver import (  # noqa: E402
    STEP_SECONDS, calls, click_button, click_matching, expect, fill_field, notice_mark, reload_main_page, run_in_program,
    use_private_home, wait_for, wait_notice)
from studio_webdriver import open_from_catalogue  # noqa: E402

ELEMENT = "element-6066-11e4-a52e-4f735466cecf"
CONTROL = "\ue009"
KNIFE_INTRO = "clip-1d4b90235f3da3b3"


def element(driver, selector):
    return driver.call("POST", "/element", {"using": "css selector", "value": selector})[ELEMENT]


def type_into(driver, selector, text):
    """Types `text` into a number field with the keyboard, replacing its value, and leaves the
    field: the scene's fields take an edit as one gesture from focus to leaving."""
    found = element(driver, selector)
    # Emptied while focused: a WebDriver clear would leave the field, which restores its value.
    driver.run(f"document.querySelector({json.dumps(selector)}).focus(); return true;")
    fill_field(driver, selector, "")
    driver.call("POST", f"/element/{found}/value", {"text": text})
    driver.run("document.activeElement.blur(); return true;")


def press_ctrl_z(driver):
    keys = [{"type": "keyDown", "value": CONTROL}, {"type": "keyDown", "value": "z"},
            {"type": "keyUp", "value": "z"}, {"type": "keyUp", "value": CONTROL}]
    driver.call("POST", "/actions", {"actions": [{"type": "key", "id": "keyboard", "actions": keys}]})
    driver.call("DELETE", "/actions")


def wait_toast(driver, text, mark):
    wait_notice(driver, [text], f"the toast {text!r}", mark)


def stored_names(driver):
    return driver.run("return JSON.parse(localStorage.getItem('velmora.agent-loadouts.v1') || '[]').map((l) => l.name);")


def save_loadout(driver, name):
    """Saves the loadout on the stage as `name`; answers the notice mark from before the save."""
    click_button(driver, ".studio-heading button", "Save loadout")
    form = ".save-loadout-form"
    wait_for(driver, f"return document.querySelector('{form} input') !== null;", "the save form")
    fill_field(driver, f"{form} input", name)
    mark = notice_mark(driver)
    click_button(driver, f"{form} button", "Save to favorites")
    return mark


def main():
    program, fake_game, work = (os.path.abspath(a) for a in sys.argv[1:4])
    use_private_home(work, fake_game)
    qa_dir = os.path.join(work, "velmora-qa-scenes")
    os.makedirs(qa_dir, exist_ok=True)

    def steps(driver):
        reload_main_page(driver, "", {"velmora.welcome-revision": "studio-1"})
        wait_for(driver, "return document.querySelector('.side-bar-footer')?.textContent === 'CS2 · Local';", "the local source")
        open_from_catalogue(driver, "ak-47 redline", "AK-47 | Redline")
        open_from_catalogue(driver, "bloody darryl the strapped", "Bloody Darryl The Strapped | The Professionals")

        mark = save_loadout(driver, "Night Ops")
        wait_toast(driver, "Loadout saved to favorites.", mark)
        expect(stored_names(driver) == ["Night Ops"], f"stored: {stored_names(driver)}")
        save_loadout(driver, "Night Ops")
        wait_for(driver, "return document.body.textContent.includes('Replace the saved loadout?');", "the replace question")
        click_button(driver, ".save-loadout-form button", "Save a copy")
        wait_for(driver, "return JSON.parse(localStorage.getItem('velmora.agent-loadouts.v1') || '[]').length === 2;", "the copy")
        expect(sorted(stored_names(driver)) == ["Night Ops", "Night Ops (2)"], f"stored: {stored_names(driver)}")

        # The scene: the actor's model comes from the game files.
        before = len(calls(driver, "prepare_local_agent"))
        click_button(driver, ".section-button[data-section='scene']")
        wait_for(driver, "return document.querySelector('.scene-editor') !== null;", "the scene editor", 120)
        click_button(driver, ".scene-empty button", "Add a loadout")
        wait_for(driver, "return [...document.querySelectorAll('dialog[open] button')].some((b) => b.textContent.startsWith('Night Ops'));", "the loadout list")
        click_matching(driver, "dialog[open] button", "(b) => b.textContent.trim().startsWith('Night Ops') && !b.textContent.includes('(2)')",
                       "the loadout Night Ops")
        wait_for(driver, "return document.querySelector('.scene-count')?.textContent.startsWith('1/6');", "the actor")
        play = ".scene-timeline-header button[title='Play']"
        wait_for(driver, f"return document.querySelector(\"{play}\")?.disabled === false;", "the prepared actor", 300)
        prepared = calls(driver, "prepare_local_agent")[before:]
        expect(prepared and all(c["status"] == 200 for c in prepared), f"scene preparations: {prepared}")
        expect(calls(driver, "read_local_model")[-1]["status"] == 200, "the model was not read")

        x = ".scene-transform input[aria-label='X']"
        start = wait_for(driver, f"return document.querySelector(\"{x}\")?.value ?? null;", "the actor's X field")
        expect(start == "0", f"X at start: {start}")
        type_into(driver, x, "2")
        wait_for(driver, f"return document.querySelector(\"{x}\").value === '2';", "X at 2")
        press_ctrl_z(driver)
        wait_for(driver, f"return document.querySelector(\"{x}\").value === '0';", "X back at 0 after Ctrl+Z")

        # A short scene, so that Play wraps soon even at a low frame rate.
        type_into(driver, ".scene-clip-fields input[aria-label='Length, s']", "1")
        type_into(driver, "input[aria-label='Scene length, s']", "2")
        wait_for(driver, "return document.querySelector('.scene-time')?.textContent.endsWith('/ 2.00 s');", "the scene length 2 s")
        click_button(driver, ".scene-timeline-header button[title='Play']")
        script = ("const seen = []; const start = performance.now();"
                  f"while (performance.now() - start < {STEP_SECONDS * 1000}) {{"
                  "  seen.push(Number(document.querySelector('.scene-time').textContent.split(' / ')[0]));"
                  "  const n = seen.length;"
                  "  if (n > 2 && seen.some((t) => t > 0) && seen[n - 1] < seen[n - 2]) return seen;"
                  "  await new Promise((r) => setTimeout(r, 50)); }"
                  "return { thrown: 'no wrap: ' + seen.slice(-20).join(',') };")
        seen = driver.run(script)
        expect(isinstance(seen, list) and all(0 <= t <= 2 for t in seen), f"times: {seen}")
        click_button(driver, ".scene-timeline-header button[title='Pause']")

        # A clip from the agent's animation library, prepared from the game files.
        click_button(driver, ".scene-track button", "+ Animation")
        dialog = "dialog[open].scene-animation-dialog"
        wait_for(driver, f"return document.querySelector('{dialog} .animation-count')?.textContent.startsWith('Clips:');", "the animation library", 120)
        library = calls(driver, "local_agent_animation_library")
        expect(library and library[-1]["status"] == 200, f"library reads: {library}")
        click_button(driver, f"{dialog} .animation-kind button", "Animations")
        fill_field(driver, f"{dialog} .animation-search", "intro v2 knife")
        wait_for(driver, f"return document.querySelector('{dialog} .animation-row-name')?.textContent === 't intro v2 knife';", "the knife intro row")
        click_button(driver, f"{dialog} .animation-row-play")
        wait_for(driver, "return [...document.querySelectorAll('.scene-clip-list button')].some((b) => b.textContent.includes('t intro v2 knife'));", "the added clip")
        wait_for(driver, f"return document.querySelector(\"{play}\")?.disabled === false;", "the actor prepared with the clip", 300)
        knife = [c for c in calls(driver, "prepare_local_agent_clip") if c["args"]["request"]["clipId"] == KNIFE_INTRO]
        expect(knife and knife[-1]["status"] == 200, f"clip preparations: {knife}")

        mark = notice_mark(driver)
        click_button(driver, ".scene-header button", "Save")
        wait_toast(driver, "Scene saved to Favorites.", mark)
        click_button(driver, ".section-button[data-section='favorites']")
        wait_for(driver, "return document.querySelector('.favorites-sections') !== null;", "the favourites")
        click_matching(driver, ".favorites-sections button", "(b) => b.textContent.startsWith('Scenes')", "the Scenes section")
        wait_for(driver, "return [...document.querySelectorAll('.scene-card')].length === 1;", "the scene card")

    return run_in_program("scenes e2e", program, work, qa_dir, steps)


if __name__ == "__main__":
    sys.exit(main())
