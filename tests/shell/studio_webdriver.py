#!/usr/bin/env python3
"""The inspect studio in the real program, started as `make run` starts it on a machine without a
game installation: a demo on the synthetic installation.

usage: studio_webdriver.py RUN_SCRIPT BUILD_DIR WORK_DIR [--screenshots DIR]

Starts RUN_SCRIPT (tools/run/run.sh) for BUILD_DIR with an empty home of its own and the demo
folder in WORK_DIR, in QA mode under Xvfb and WebKitWebDriver. Expects the demo's line, the local
game files as the model source of the first start and the catalogue with its item count; opens a
weapon with a finish from the catalogue and expects its model painted with the badge "Local"
(with --screenshots, the catalogue and the weapon are saved there as make-run-catalogue.png and
make-run-weapon.png), then the AK-47 without finish and expects its weapon model with one body.
Then it hides the game archive, opens another weapon, expects "Model failed to load" with the
back end's own text, puts the archive back and expects "Retry" to prepare the model again.
Exit status 0 means success.
"""
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_webdriver import (  # noqa: E402
    calls, click_button, expect, fill_field, reload_main_page, run_in_program, save_screenshot, typing_script,
    use_private_home, wait_for, wait_for_main_alone)

GAME = ".local/share/Steam/steamapps/common/Counter-Strike Global Offensive/game/csgo"


# The catalogue page itself: the work area shows the page asked for only after the old one faded out.
CATALOGUE = ".work-area[data-page=catalog] .work-page:not(.work-page--leaving) .catalog-browser"


def search_catalogue(driver, query):
    """Opens the catalogue page and, once its records are in, puts `query` into its search field;
    returns when the page shows the results of `query`."""
    click_button(driver, ".section-button[data-section='catalog']")
    results = json.dumps(f"{CATALOGUE} .catalog-results")
    wait_for(driver, f"return document.querySelector({results})?.getAttribute('aria-busy') === 'false';",
             "the loaded catalogue")
    selector = f"{CATALOGUE} input[type=search]"
    field = json.dumps(selector)
    fill_field(driver, selector, query)
    # A catalogue page mounted again after the keystroke shows an empty field: type the query again
    # there, as a user would, rather than wait for a search that was never asked of that page.
    try:
        wait_for(driver,
                 f"const field = document.querySelector({field});"
                 f"if (field && field.value !== {json.dumps(query)}) {{ {typing_script(query)} return false; }}"
                 f"return document.querySelector({results})?.dataset.query === {json.dumps(query)};", f"the search {query!r}")
    except AssertionError as error:
        state = driver.run(
            "return { page: document.querySelector('.work-area')?.dataset.page ?? null,"
            f" field: document.querySelector({field})?.value ?? null,"
            f" query: document.querySelector({results})?.dataset.query ?? null,"
            f" busy: document.querySelector({results})?.getAttribute('aria-busy') ?? null,"
            " location: location.href };")
        raise AssertionError(f"{error}; the page showed {state}") from None


def find_in_catalogue(driver, query, card_label):
    """Searches the catalogue for `query` and waits for the card of `card_label`; answers the
    selector of its open button."""
    search_catalogue(driver, query)
    card = f'{CATALOGUE} .item-card-open[aria-label^="Open {card_label}"]'
    try:
        wait_for(driver, f"return document.querySelector({json.dumps(card)}) !== null;", f"the card of {card_label}")
    except AssertionError as error:
        # What the page showed instead tells a lost keystroke from a slow or changed catalogue.
        state = driver.run(
            "return { page: document.querySelector('.work-area')?.dataset.page ?? null,"
            " field: document.querySelector('input[type=search]')?.value ?? null,"
            " count: document.querySelector('.catalog-count')?.textContent ?? null,"
            " cards: [...document.querySelectorAll('.item-card-open')].slice(0, 3).map((c) => c.getAttribute('aria-label')) };")
        raise AssertionError(f"{error}; the page showed {state}") from None
    return card


def open_from_catalogue(driver, query, card_label):
    card = find_in_catalogue(driver, query, card_label)
    click_button(driver, card)
    wait_for(driver, "return document.querySelector('.work-area[data-page=inspect] .inspect-studio') !== null;", "the studio")


def settle(driver):
    """Waits until the page's transitions have ended and three more frames were drawn, so that a
    picture of the screen shows the page as it stays."""
    wait_for(driver, "return document.getAnimations().every((a) => a.playState !== 'running');", "the transitions' end")
    driver.run("window.__frames = 0; const tick = () => { if (++window.__frames < 3) requestAnimationFrame(tick); };"
               "requestAnimationFrame(tick); return true;")
    wait_for(driver, "return window.__frames >= 3;", "three frames")


def badge(driver):
    return driver.run("const b = document.querySelector('.studio-source-badge'); return b ? b.textContent : null;")


def preparation_of(driver, open_item, commands):
    """Runs `open_item` and answers the first call of one of `commands` it made, once answered: a
    badge may still show the item before it."""
    listed = json.dumps(commands)
    mark = driver.run(f"return (window.__studioCalls || []).filter((c) => {listed}.includes(c.name)).length;")
    open_item()
    return wait_for(driver, f"const made = (window.__studioCalls || []).filter((c) => {listed}.includes(c.name)).slice({mark});"
                    "return made.length > 0 && made[0].status !== null ? made[0] : null;", "the item's preparation", 240)


def model_meshes(driver, key, asset):
    """The mesh names of a prepared model file, read from the back end as the page reads it."""
    return driver.run(
        "const response = await fetch('ipc://localhost/read_local_model', { method: 'POST',"
        " headers: { 'Content-Type': 'application/json' },"
        f" body: JSON.stringify({{ key: {json.dumps(key)}, asset: {json.dumps(asset)} }}) }});"
        "if (!response.ok) return await response.text();"
        "const bytes = await response.arrayBuffer();"
        "const length = new DataView(bytes).getUint32(12, true);"
        "const document = JSON.parse(new TextDecoder().decode(new Uint8Array(bytes, 20, length)));"
        "return (document.meshes || []).map((mesh) => mesh.name);")


def main():
    run_script, build, work = (os.path.abspath(a) for a in sys.argv[1:4])
    shots = os.path.abspath(sys.argv[5]) if sys.argv[4:5] == ["--screenshots"] else None
    # An empty home: the Steam search finds nothing, so the run script starts its demo.
    use_private_home(work)
    demo = os.path.join(work, "demo")
    qa_dir = os.path.join(work, "velmora-qa-studio")
    os.makedirs(qa_dir, exist_ok=True)

    def steps(driver):
        # The demo's first start uses the synthetic game files before anything was chosen.
        wait_for(driver, "return document.querySelector('.side-bar-footer') !== null;", "the main page")
        source = driver.run("return localStorage.getItem('velmora.asset-server.v1');")
        expect(source == "", f"stored model source at the first start: {source!r}")
        footer = driver.run("return document.querySelector('.side-bar-footer').textContent;")
        expect(footer in ("CS2 · Local", "CS2 · Локально"), f"source shown at the first start: {footer}")
        printed = open(os.path.join(work, "program.out")).read()
        expect(printed.count("\n") == 1 and printed.startswith("Velmora demo on synthetic game files"),
               f"run script's output: {printed!r}")

        reload_main_page(driver, "", {"velmora.welcome-revision": "studio-1"})
        wait_for(driver, "return document.querySelector('.side-bar-footer')?.textContent === 'CS2 · Local';", "the local source")
        click_button(driver, ".section-button[data-section='catalog']")
        count = wait_for(driver, "const c = document.querySelector('.catalog-count')?.textContent || '';"
                         "return /^[0-9,]+ items$/.test(c) && c;", "the catalogue's item count")
        expect(int(count.split()[0].replace(",", "")) > 1000, f"catalogue count: {count}")
        if shots:
            # The start-up window closes once the main window took over; it would cover the picture.
            wait_for_main_alone(driver)
            wait_for(driver, "return document.querySelector('.item-card') !== null;", "the catalogue's cards")
            settle(driver)
            save_screenshot(driver, os.path.join(shots, "make-run-catalogue.png"))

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
        if shots:
            settle(driver)
            save_screenshot(driver, os.path.join(shots, "make-run-weapon.png"))

        # A base weapon is its weapon model without finish, one body, not the prop that holds all of them.
        plain = preparation_of(driver, lambda: open_from_catalogue(driver, "base_weapon-weapon_ak47", "AK-47"),
                               ["prepare_local_model", "prepare_local_prop"])
        expect(plain["name"] == "prepare_local_model" and plain["args"] == {"request": {"definitionIndex": 7, "paintIndex": 0}}
               and plain["status"] == 200, f"base weapon prepared as {plain}")
        wait_for(driver, "return document.querySelector('.studio-source-badge')?.dataset.state === 'ready';", "the base weapon", 240)
        expect(badge(driver) == "Local", f"badge: {badge(driver)}")
        meshes = model_meshes(driver, plain["answer"]["key"], plain["answer"]["model"])
        expect(meshes == ["body_hd"], f"the base weapon's model holds {meshes}")

        # A back end that cannot read the game files: its text reaches the page, and Retry asks again.
        archive = os.path.join(demo, "game", GAME, "pak01_dir.vpk")
        os.rename(archive, archive + ".hidden")
        open_from_catalogue(driver, "m4a4 howl", "M4A4 | Howl")
        wait_for(driver, "return document.body.textContent.includes('Model failed to load');", "the error panel", 240)
        failed = calls(driver, "prepare_local_model")[-1]
        expect(failed["status"] == 400 and failed["error"], f"failed call: {failed}")
        shown = driver.run(f"return document.body.textContent.includes({json.dumps(failed['error'])});")
        expect(shown is True, f"the back end's text {failed['error']!r} is not shown")
        # The badge follows the view's report, which may land a moment after the error panel.
        wait_for(driver, "return document.querySelector('.studio-source-badge')?.textContent === 'Asset unavailable';",
                 "the badge after the error")
        os.rename(archive + ".hidden", archive)
        before = len(calls(driver, "prepare_local_model"))
        click_button(driver, "button", "Retry")
        wait_for(driver, "return document.querySelector('.studio-source-badge')?.dataset.state === 'ready';", "the model after Retry", 240)
        again = calls(driver, "prepare_local_model")
        expect(len(again) == before + 1 and again[-1]["status"] == 200, f"Retry did not prepare again: {again[before - 1:]}")
        expect(badge(driver) == "Local", f"badge after Retry: {badge(driver)}")

    return run_in_program("studio e2e", run_script, work, qa_dir, steps, extra_env={"VELMORA_DEMO_DIR": demo},
                          leading_args=(build,))


if __name__ == "__main__":
    sys.exit(main())
