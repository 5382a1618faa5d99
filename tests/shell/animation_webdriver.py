#!/usr/bin/env python3
"""Agents' animations and the first-person view in the real program, with a synthetic game
installation as model source.

usage: animation_webdriver.py PROGRAM FAKE_GAME WORK_DIR [--library]

Writes a full fake Counter-Strike 2 installation into a home of its own and starts PROGRAM in QA
mode with its carried pages under Xvfb and WebKitWebDriver, the local game files as model source.
Opening "★ Driver Gloves | Wave Chaser" prepares the first-person view once with the glove's own
indexes; its rig shows nothing from its eye, so the gloves open in third person with the badge
"Local", and the dock offers neither "In hand" nor "Inspect".
With --library it then opens "AK-47 | Redline" and the agent "Bloody Darryl The Strapped | The
Professionals": the agent's library is read for the agent alone, the rifle's menu idle clip is
prepared and named on the timeline bar, and first person and back prepare the agent only once.
Exit status 0 means success.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_webdriver import (  # noqa: E402
    calls, click_button, expect, reload_main_page, run_in_program, use_private_home, wait_for)
from studio_webdriver import badge, open_from_catalogue  # noqa: E402

def dock_labels(driver):
    return driver.run("return [...document.querySelectorAll('.studio-dock .studio-dock-button span')].map((s) => s.textContent);")


def main():
    program, fake_game, work = (os.path.abspath(a) for a in sys.argv[1:4])
    library = "--library" in sys.argv[4:]
    use_private_home(work, fake_game)
    qa_dir = os.path.join(work, "velmora-qa-animation")
    os.makedirs(qa_dir, exist_ok=True)

    def steps(driver):
        reload_main_page(driver, "")
        wait_for(driver, "return document.querySelector('.side-bar-footer')?.textContent === 'CS2 · Local';", "the local source")

        # Gloves are tried in hand once, with their own indexes; the synthetic files' rig shows
        # nothing from its eye, so they open in third person, built from the game files, and the
        # page says why.
        open_from_catalogue(driver, "driver gloves wave chaser", "★ Driver Gloves | Wave Chaser")
        wait_for(driver, "return document.querySelector('.studio-stage')?.dataset.firstPerson === 'unavailable';",
                 "the gloves in third person", 240)
        view = driver.run("return document.querySelector('.studio-stage').dataset.view;")
        expect(view == "studio", f"view of the gloves: {view}")
        wait_for(driver, "return document.querySelector('.studio-source-badge')?.dataset.state !== 'loading';", "the gloves' model", 240)
        expect(badge(driver) == "Local", f"badge: {badge(driver)}")
        expect(driver.run("return document.querySelector('.studio-stage canvas') !== null;"), "no canvas on the stage")
        prepared = [c["name"] for c in (driver.run("return window.__studioCalls;") or []) if c["name"].startswith("prepare_")]
        expect(prepared == ["prepare_local_viewmodel", "prepare_local_model"], f"preparations: {prepared}")
        viewmodel = calls(driver, "prepare_local_viewmodel")
        expected = {"request": {"definitionIndex": 522, "paintIndex": 0, "gloveDefinitionIndex": 5031, "glovePaintIndex": 1398}}
        expect([c["args"] for c in viewmodel] == [expected], f"viewmodel request: {viewmodel}")
        model = calls(driver, "prepare_local_model")
        expect([c["args"] for c in model] == [{"request": {"definitionIndex": 5031, "paintIndex": 1398}}], f"model request: {model}")
        labels = dock_labels(driver)
        expect("In hand" not in labels and "Inspect" not in labels, f"dock: {labels}")

        if library:
            open_from_catalogue(driver, "ak-47 redline", "AK-47 | Redline")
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
