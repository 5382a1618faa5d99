#!/usr/bin/env python3
"""Agents' animations and the first-person view in the real program, with a synthetic game
installation as model source.

usage: animation_webdriver.py PROGRAM FAKE_GAME WORK_DIR [--library]

Writes a full fake Counter-Strike 2 installation into a home of its own and starts PROGRAM in QA
mode with its carried pages under Xvfb and WebKitWebDriver, the local game files as model source.
Opening "★ Driver Gloves | Wave Chaser" prepares the first-person view once with the glove's own
indexes and shows the gloves in hand: a transparent screenshot of the view has a share of its
pixels drawn, and the glove inspect moves them (a later screenshot after "Inspect" has another
outline). "AK-47 | Redline" taken "In hand" is then held with its inspect, draw and reload, and
drawn.
With --library it then opens the agent "Bloody Darryl The Strapped | The Professionals": the
agent's library is read for the agent alone, the rifle's menu idle clip is prepared and named on
the timeline bar, and first person and back prepare the agent only once.
Exit status 0 means success.
"""
import json
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_webdriver import (  # noqa: E402
    STEP_SECONDS, calls, click_button, expect, reload_main_page, run_in_program, use_private_home, wait_for)
from export_webdriver import take_screenshot  # noqa: E402
from png_alpha import drawn_share, outline_change, png_alpha  # noqa: E402
from studio_webdriver import badge, open_from_catalogue  # noqa: E402

# A first-person rig below this share of the view is told to show nothing (1 %); the synthetic
# hands, gloves and weapon cover several times that.
HELD_SHARE = 0.03
# Two poses of the gloves whose outlines differ by at least this share of the view.
MOVED_SHARE = 0.002
# What the first-person view came to: "held" once the dock offers the item's inspect in first
# person, "unseen" once the page tells that it has no first-person view of the item.
HOLD_STATE = """
const stage = document.querySelector('.studio-stage');
if (!stage) return false;
if (stage.dataset.firstPerson === 'unavailable' || document.body.textContent.includes('First-person view unavailable')) return 'unseen';
const inspect = [...document.querySelectorAll('.studio-dock .studio-dock-button span')].some((s) => s.textContent === 'Inspect');
return stage.dataset.view === 'first-person' && stage.dataset.firstPerson === 'true' && inspect && 'held';
"""


def dock_labels(driver):
    return driver.run("return [...document.querySelectorAll('.studio-dock .studio-dock-button span')].map((s) => s.textContent);")


def expect_held(driver, what):
    """Waits for the first-person view to hold the item, ready, from the local game files."""
    state = wait_for(driver, HOLD_STATE, f"{what} in first person", 240)
    expect(state == "held", f"{what}: the page has no first-person view of it")
    wait_for(driver, "return document.querySelector('.studio-source-badge')?.dataset.state !== 'loading';", f"{what}'s badge")
    expect(badge(driver) == "Local", f"badge: {badge(driver)}")


def use_transparent_screenshots(driver):
    click_button(driver, ".screenshot-options-toggle")
    box = json.dumps(".screenshot-options-alpha input")
    wait_for(driver, f"const box = document.querySelector({box}); if (!box) return false; if (!box.checked) box.click(); return box.checked;",
             "transparent screenshots")
    click_button(driver, ".screenshot-options-toggle")


def held_picture(driver, qa_dir, work, name):
    """Saves a transparent screenshot of the view as `name` in WORK_DIR; answers its alpha."""
    path = os.path.join(work, name)
    with open(os.path.join(qa_dir, "qa-dialog-answers.json"), "w") as f:
        json.dump([{"dialog": "screenshot", "path": path}], f)
    shown, _ = take_screenshot(driver, name)
    expect(shown == f"Screenshot saved · {name}", f"screenshot toast: {shown}")
    return png_alpha(path)[2]


def expect_drawn(alpha, what):
    share = drawn_share(alpha)
    expect(share >= HELD_SHARE, f"{what} covers {share:.4f} of the first-person view")


def main():
    program, fake_game, work = (os.path.abspath(a) for a in sys.argv[1:4])
    library = "--library" in sys.argv[4:]
    use_private_home(work, fake_game)
    qa_dir = os.path.join(work, "velmora-qa-animation")
    os.makedirs(qa_dir, exist_ok=True)

    def steps(driver):
        reload_main_page(driver, "")
        wait_for(driver, "return document.querySelector('.side-bar-footer')?.textContent === 'CS2 · Local';", "the local source")

        # A glove item is held in first person, prepared once with its own indexes: the gloves
        # alone are drawn in the view, and the glove inspect turns them.
        open_from_catalogue(driver, "driver gloves wave chaser", "★ Driver Gloves | Wave Chaser")
        expect_held(driver, "the gloves")
        prepared = [c["name"] for c in (driver.run("return window.__studioCalls;") or []) if c["name"].startswith("prepare_")]
        expect(prepared == ["prepare_local_viewmodel"], f"preparations: {prepared}")
        viewmodel = calls(driver, "prepare_local_viewmodel")
        expected = {"request": {"definitionIndex": 522, "paintIndex": 0, "gloveDefinitionIndex": 5031, "glovePaintIndex": 1398}}
        expect([c["args"] for c in viewmodel] == [expected], f"viewmodel request: {viewmodel}")
        labels = dock_labels(driver)
        expect("Draw" not in labels and "Reload" not in labels, f"dock: {labels}")
        use_transparent_screenshots(driver)
        first = held_picture(driver, qa_dir, work, "gloves.png")
        expect_drawn(first, "the gloves")
        # Each "Inspect" plays the glove inspect once; a picture taken while it runs shows the
        # gloves turned. A loaded machine may save a picture only after the clip ended: ask again.
        deadline = time.time() + STEP_SECONDS
        change, shot = 0.0, 0
        while change < MOVED_SHARE:
            expect(time.time() < deadline, f"the glove inspect did not move the gloves (outline change {change:.4f})")
            click_button(driver, ".studio-dock-button", "Inspect")
            shot += 1
            change = outline_change(first, held_picture(driver, qa_dir, work, f"gloves-inspect-{shot}.png"))

        # A weapon taken in hand is held with its clips and drawn.
        open_from_catalogue(driver, "ak-47 redline", "AK-47 | Redline")
        click_button(driver, ".studio-dock-button", "In hand")
        expect_held(driver, "the AK-47")
        labels = dock_labels(driver)
        expect(all(action in labels for action in ("Inspect", "Draw", "Reload")), f"dock: {labels}")
        expect_drawn(held_picture(driver, qa_dir, work, "ak47.png"), "the AK-47")

        if library:
            open_from_catalogue(driver, "bloody darryl the strapped", "Bloody Darryl The Strapped | The Professionals")
            wait_for(driver, "return (window.__studioCalls || []).some((c) => c.name === 'prepare_local_agent_clip');", "the clip preparation", 240)
            listed = calls(driver, "local_agent_animation_library")
            expect([c["args"] for c in listed] == [{"request": {"propId": "agent-4613"}}], f"library requests: {listed}")
            clip = calls(driver, "prepare_local_agent_clip")[0]["args"]["request"]
            expect(clip["clipId"] == "clip-284dc3154a942c3d", f"clip request: {clip}")
            wait_for(driver, "return document.querySelector('.timeline-bar .timeline-name')?.textContent === 't main menu rifle02 idle';", "the timeline bar", 240)
            click_button(driver, ".studio-dock-button", "First person")
            wait_for(driver, "return document.querySelector('.studio-stage')?.dataset.view === 'first-person';", "first person")
            click_button(driver, ".studio-dock-button", "Third person")
            wait_for(driver, "return document.querySelector('.studio-stage')?.dataset.view === 'studio';", "third person")
            agents = calls(driver, "prepare_local_agent")
            expect(len(agents) == 1, f"agent preparations: {agents}")

    return run_in_program("animation e2e", program, work, qa_dir, steps)


if __name__ == "__main__":
    sys.exit(main())
