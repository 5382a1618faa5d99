#!/usr/bin/env python3
"""Stickers and charms in the inspect studio of the real program, with a synthetic game
installation as model source.

usage: accessories_webdriver.py PROGRAM FAKE_GAME WORK_DIR

Writes a full fake Counter-Strike 2 installation into a home of its own and starts PROGRAM in QA
mode with its carried pages under Xvfb and WebKitWebDriver, the local game files as model source
and the decompiler's calls logged. Opens "AK-47 | Redline", puts "Sticker | Shooter" into slot 1
with a click on the weapon and Enter, attaches "Charm | Lil' Curse" at a random point, and expects
both built from the game files without a warning and kept in the stored workspace with their
placements. After a reload both are built again from the back end's cache: the decompiler is not
called again. Then "Bloody Darryl The Strapped" gets a chicken as shoulder pet, prepared from the game
files and seated on the agent's shoulder without a warning. Exit status 0 means success.
"""
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_webdriver import (  # noqa: E402
    calls, click_button, click_matching, expect, fill_field, notice_mark, reload_main_page, run_in_program, use_private_home,
    wait_for, wait_notice)
from studio_webdriver import open_from_catalogue  # noqa: E402

REDLINE = "skin-d963aba82a2c"
ENTER = "\ue007"
PANEL = "aside[aria-label='MODIFIER STUDIO']"
READY = "return document.querySelector('.studio-stage[data-accessories=\"ready\"]') !== null;"


def choose_in_chooser(driver, title, query, card_label):
    chooser = f".accessory-chooser[aria-label={json.dumps(title)}]"
    wait_for(driver, f"return document.querySelector({json.dumps(chooser + ' input[type=search]')}) !== null;", f"the chooser {title!r}")
    fill_field(driver, f"{chooser} input[type=search]", query)
    card = json.dumps(f'{chooser} .item-card-open[aria-label^="Open {card_label}"]')
    wait_for(driver, f"return document.querySelector({card}) !== null;", f"the card of {card_label}")
    click_button(driver, f"{chooser} .item-card-open", f"Open {card_label}")
    wait_for(driver, f"return document.querySelector({json.dumps(chooser)}) === null;", "the chooser to close")


def spot_on_weapon(driver):
    """A viewport point well inside the weapon: of the grid points where the placement pointer
    shows a cross hair, one with the most such neighbours, nearest their middle. A point on the
    weapon's edge could miss it by the rounding to whole pixels."""
    return wait_for(driver, (
        "const canvas = document.querySelector('.studio-stage canvas'); const box = canvas.getBoundingClientRect();"
        "const at = (column, row) => [box.left + box.width * (0.1 + column * 0.02), box.top + box.height * (0.25 + row * 0.05)];"
        "const hits = [];"
        "for (let row = 0; row <= 10; row += 1) for (let column = 0; column <= 40; column += 1) {"
        "  const [x, y] = at(column, row);"
        "  canvas.dispatchEvent(new PointerEvent('pointermove', { clientX: x, clientY: y, bubbles: true, pointerId: 1, pointerType: 'mouse' }));"
        "  if (canvas.style.cursor === 'crosshair') hits.push([column, row]); }"
        "if (hits.length === 0) return null;"
        "const hit = new Set(hits.map(([c, r]) => c + ',' + r));"
        "const around = ([c, r]) => [[c - 1, r], [c + 1, r], [c, r - 1], [c, r + 1]].filter(([a, b]) => hit.has(a + ',' + b)).length;"
        "const most = Math.max(...hits.map(around)); const inner = hits.filter((h) => around(h) === most);"
        "const mid = [0, 1].map((i) => inner.reduce((sum, h) => sum + h[i], 0) / inner.length);"
        "const far = (h) => (h[0] - mid[0]) ** 2 + (h[1] - mid[1]) ** 2;"
        "const best = inner.reduce((a, b) => (far(b) < far(a) ? b : a));"
        "return at(...best).map(Math.round);"), "a point over the weapon")


def click_at(driver, x, y):
    moves = [{"type": "pointerMove", "x": x, "y": y, "origin": "viewport", "duration": 0},
             {"type": "pointerDown", "button": 0}, {"type": "pointerUp", "button": 0}]
    driver.call("POST", "/actions", {"actions": [{"type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"}, "actions": moves}]})
    driver.call("DELETE", "/actions")


def press_key(driver, key):
    keys = [{"type": "keyDown", "value": key}, {"type": "keyUp", "value": key}]
    driver.call("POST", "/actions", {"actions": [{"type": "key", "id": "keyboard", "actions": keys}]})
    driver.call("DELETE", "/actions")


def wait_confirmation(driver, text, mark):
    """The confirmation shows for a moment only: it is looked for among the notices since `mark`."""
    wait_notice(driver, [text], f"the confirmation {text!r}", mark)


def open_slot_one(driver):
    click_matching(driver, ".accessory-slot button", "(b) => b.textContent.startsWith('SLOT 1')", "the button of slot 1")


def stored_craft(driver):
    return driver.run(f"return JSON.parse(localStorage.getItem('velmora.workspace.v1') || '{{}}').crafts?.[{json.dumps(REDLINE)}] ?? null;")


def expect_accessories_ready(driver, when):
    wait_for(driver, READY, f"the accessories built {when}", 240)
    warning = driver.run("return document.querySelector('.studio-warning')?.textContent ?? null;")
    expect(warning is None, f"a warning {when}: {warning}")


def logged_lines(path):
    return open(path).read().count("\n") if os.path.exists(path) else 0


def main():
    program, fake_game, work = (os.path.abspath(a) for a in sys.argv[1:4])
    use_private_home(work, fake_game)
    qa_dir = os.path.join(work, "velmora-qa-accessories")
    os.makedirs(qa_dir, exist_ok=True)
    call_log = os.path.join(work, "decompiler-calls.jsonl")
    if os.path.exists(call_log):
        os.remove(call_log)

    def steps(driver):
        reload_main_page(driver, "", {"velmora.welcome-revision": "studio-1"})
        wait_for(driver, "return document.querySelector('.side-bar-footer')?.textContent === 'CS2 · Local';", "the local source")
        open_from_catalogue(driver, "ak-47 redline", "AK-47 | Redline")
        wait_for(driver, "return document.querySelector('.studio-source-badge')?.dataset.state === 'ready';", "a painted model", 240)

        click_button(driver, f"{PANEL} [role=tab]", "Finish and accessories")
        wait_for(driver, "return document.querySelector('.accessory-tabs') !== null;", "the accessory tabs")
        click_button(driver, ".accessory-tabs [role=tab]", "Stickers")
        wait_for(driver, "return document.querySelector('.accessory-tab[data-tab=sticker]') !== null;", "the sticker slots")
        open_slot_one(driver)
        choose_in_chooser(driver, "Choose a sticker for slot 1", "shooter", "Sticker | Shooter")
        wait_for(driver, "return document.querySelector('.accessory-placement-panel') !== null;", "the placement")
        click_at(driver, *spot_on_weapon(driver))
        mark = notice_mark(driver)
        press_key(driver, ENTER)
        wait_confirmation(driver, "Sticker applied", mark)

        wait_for(driver, "return document.querySelector('.accessory-confirmation') === null;", "the confirmation to leave")
        click_button(driver, ".accessory-tabs [role=tab]", "Charms")
        wait_for(driver, "return document.querySelector('.accessory-tab[data-tab=charm]') !== null;", "the charm slots")
        open_slot_one(driver)
        choose_in_chooser(driver, "Choose a charm for slot 1", "lil' curse", "Charm | Lil' Curse")
        wait_for(driver, "return document.querySelector('.accessory-placement-panel') !== null;", "the charm placement")
        click_button(driver, ".accessory-placement-panel button", "Random point")
        # The random point is picked on the model once the charm being placed is built.
        wait_for(driver, READY, "the charm being placed", 240)
        mark = notice_mark(driver)
        click_button(driver, ".accessory-placement-panel button", "Done")
        wait_confirmation(driver, "Charm attached", mark)
        expect_accessories_ready(driver, "after placing")

        sticker = calls(driver, "prepare_local_sticker")
        expect(sticker and all(c["args"] == {"stickerId": "sticker-1"} and c["status"] == 200 for c in sticker), f"stickers: {sticker}")
        material = sticker[0]["answer"]
        images = calls(driver, "read_local_sticker")
        expect(all(c["status"] == 200 and c["args"]["key"] == material["key"] for c in images), f"sticker reads: {images}")
        read = {c["args"]["asset"] for c in images}
        # The scratch image is read only for a worn sticker; this one is new (wear 0).
        needed = {asset for role, asset in material["images"].items() if role != "scratches"}
        expect(needed and needed <= read, f"images not read: {read} of {material}")
        prop = calls(driver, "prepare_local_prop")
        expect(prop and all(c["args"] == {"propId": "keychain-38"} and c["status"] == 200 for c in prop), f"props: {prop}")
        models = [c for c in calls(driver, "read_local_model") if c["args"]["key"] == prop[0]["answer"]["key"]]
        expect(models and all(c["status"] == 200 for c in models), f"charm model reads: {models}")

        craft = stored_craft(driver)
        placed = (craft or {}).get("stickers", [None])[0] or {}
        expect(placed.get("id") == "sticker-1" and "surface" in placed.get("placement", {}), f"stored sticker: {craft}")
        charm = (craft or {}).get("charms", [None])[0] or {}
        expect(charm.get("id") == "keychain-38" and charm.get("placement"), f"stored charm: {craft}")

        # Built again from the back end's cache: the decompiler is not asked again.
        before = logged_lines(call_log)
        expect(before > 0, "the decompiler's calls were not logged")
        reload_main_page(driver, "")
        if not driver.run("return document.querySelector('.work-area[data-page=inspect] .inspect-studio') !== null;"):
            open_from_catalogue(driver, "ak-47 redline", "AK-47 | Redline")
        expect_accessories_ready(driver, "after the reload")
        expect(calls(driver, "prepare_local_sticker") and calls(driver, "prepare_local_prop"), "the accessories were not prepared after the reload")
        expect(logged_lines(call_log) == before, f"the decompiler was called again: {before} -> {logged_lines(call_log)} lines")

        # The synthetic agent has the shoulder bones a pet sits on.
        open_from_catalogue(driver, "bloody darryl the strapped", "Bloody Darryl The Strapped | The Professionals")
        wait_for(driver, f"return [...document.querySelectorAll({json.dumps(PANEL + ' [role=tab]')})].some((t) => t.textContent.trim() === 'Loadout');", "the loadout tab")
        click_button(driver, f"{PANEL} [role=tab]", "Loadout")
        wait_for(driver, "return [...document.querySelectorAll('.studio-loadout-row')].some((b) => b.textContent.trim() === 'Choose shoulder pet');", "the shoulder pet row", 240)
        click_button(driver, ".studio-loadout-row", "Choose shoulder pet")
        choose_in_chooser(driver, "Shoulder pet", "chicken", "Pet | Chicken")
        state = wait_for(driver, "const s = document.querySelector('.studio-stage')?.dataset.shoulderPet; return s === 'ready' || s === 'error' ? s : null;", "the shoulder pet seated", 240)
        warning = driver.run("return document.querySelector('.studio-warning')?.textContent ?? null;")
        expect(state == "ready" and warning is None, f"shoulder pet {state}, warning: {warning}")
        pets = [c for c in calls(driver, "prepare_local_prop") if c["args"]["propId"].startswith("pet-")]
        expect(len(pets) == 1 and pets[0]["status"] == 200, f"pet preparations: {pets}")
        stored = driver.run("return JSON.parse(localStorage.getItem('velmora.workspace.v1') || '{}').shoulderPets ?? null;")
        expect(stored == {"agent-4613": pets[0]["args"]["propId"]}, f"stored shoulder pets: {stored}")
        pet_models = [c for c in calls(driver, "read_local_model") if c["args"]["key"] == pets[0]["answer"]["key"]]
        expect(pet_models and all(c["status"] == 200 for c in pet_models), f"pet model reads: {pet_models}")

    return run_in_program("accessories e2e", program, work, qa_dir, steps, extra_env={"VELMORA_STANDIN_CALL_LOG": call_log})


if __name__ == "__main__":
    sys.exit(main())
