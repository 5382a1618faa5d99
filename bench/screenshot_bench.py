#!/usr/bin/env python3
"""A screenshot of the demo knife in the real program under Xvfb, driven by WebKitWebDriver.

usage: screenshot_bench.py PROGRAM FAKE_GAME

Opens the demo knife with the main window sized so that the view's drawing buffer is 2560×1440
(target: at most 2 s from the click to the toast, on the page's own clock; the driver's polling
adds its round trips), puts a photo-like picture behind it (the studio's backdrop drawn as a
photograph would be: light falling off over the wall with fine grain, which PNG cannot squeeze),
takes RUNS screenshots and splits each into its steps: the page's part before the call (capture, composition, PNG encoding, number array),
the "save_screenshot" call (transport, JSON parsing, dialog answer, write), and the toast; the
page's part is split at the PNG encoding (capture and composition, encoding, then the bytes, the
number array and the hand-over to the shell). In the
same page, at the same size, it times the steps of the page's part alone: the view's canvas copied
into a 2D canvas, the PNG encoding (toBlob) of the saved picture, the JSON number array of its
bytes and the straight RGBA read-back (getImageData) an encoder elsewhere would start from.
"""
import base64
import json
import os
import shutil
import sys
import tempfile
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "tests", "shell"))
from e2e_webdriver import expect, reload_main_page, run_in_program, use_private_home, wait_for  # noqa: E402
from export_webdriver import TIMER, open_knife, take_screenshot  # noqa: E402

TARGET = (2560, 1440)
RUNS = 3

# The steps of the page's part, timed on the saved picture at its own size.
STEPS = """
const [shot] = arguments;
const bytes = Uint8Array.from(atob(shot), (c) => c.charCodeAt(0));
const bitmap = await createImageBitmap(new Blob([bytes], { type: 'image/png' }));
const view = document.querySelector('.studio-stage canvas');
const lap = (() => { let at = performance.now(); return () => { const now = performance.now(); const spent = now - at; at = now; return spent; }; })();
const copy = document.createElement('canvas');
copy.width = view.width; copy.height = view.height;
copy.getContext('2d').drawImage(view, 0, 0);
const copyMs = lap();
const output = document.createElement('canvas');
output.width = bitmap.width; output.height = bitmap.height;
const context = output.getContext('2d');
context.drawImage(bitmap, 0, 0);
lap();
const png = await new Promise((resolve) => output.toBlob(resolve, 'image/png'));
const encodeMs = lap();
const encoded = new Uint8Array(await png.arrayBuffer());
lap();
const text = JSON.stringify({ png: Array.from(encoded), suggestedName: 'x.png', english: true });
const arrayMs = lap();
const pixels = context.getImageData(0, 0, output.width, output.height);
const readMs = lap();
return { copyMs, encodeMs, arrayMs, readMs, pngBytes: encoded.length, jsonChars: text.length, rgbaBytes: pixels.data.length };
"""


# The backdrop of the composition drawn as a photograph: a lit wall with grain in every pixel.
PHOTO = """
if (!window.__photoBackdrop) {
  const photo = document.createElement('canvas');
  photo.width = 1920; photo.height = 1080;
  const context = photo.getContext('2d');
  const pixels = context.createImageData(photo.width, photo.height);
  let seed = 12345;
  const grain = () => { seed = (seed * 1103515245 + 12345) >>> 0; return (seed >>> 24) / 255 - 0.5; };
  for (let y = 0; y < photo.height; y++) {
    for (let x = 0; x < photo.width; x++) {
      const light = 0.25 + 0.6 * Math.exp(-(((x - 700) / 900) ** 2 + ((y - 300) / 600) ** 2)) + 0.08 * Math.sin(x / 37);
      const at = (y * photo.width + x) * 4;
      pixels.data[at] = 255 * light * 0.9 + 14 * grain();
      pixels.data[at + 1] = 255 * light * 0.8 + 14 * grain();
      pixels.data[at + 2] = 255 * light * 0.7 + 14 * grain();
      pixels.data[at + 3] = 255;
    }
  }
  context.putImageData(pixels, 0, 0);
  window.__photoBackdrop = photo;
  const draw = CanvasRenderingContext2D.prototype.drawImage;
  CanvasRenderingContext2D.prototype.drawImage = function (image, ...rest) {
    const backdrop = image instanceof HTMLImageElement && image.src.endsWith('/warehouse-studio-v2.webp');
    return draw.call(this, backdrop ? window.__photoBackdrop : image, ...rest);
  };
}
return true;
"""


# The page's own clock at the click (capturing listener) and when the saved toast appears.
CLOCKS = """
window.__clickAt = null; window.__toastAt = null; window.__encodeAt = null; window.__encodedAt = null;
if (!window.__shotClocks) {
  window.__shotClocks = true;
  // The PNG encoding's start (the pixels read back, or the canvas's own encoder called) and end
  // (the PNG's bytes asked for) split the page's part into capture, encoding and the rest.
  const getImageData = CanvasRenderingContext2D.prototype.getImageData;
  CanvasRenderingContext2D.prototype.getImageData = function (...args) {
    if (window.__encodeAt === null) window.__encodeAt = performance.now();
    return getImageData.apply(this, args);
  };
  const toBlob = HTMLCanvasElement.prototype.toBlob;
  HTMLCanvasElement.prototype.toBlob = function (...args) {
    if (window.__encodeAt === null) window.__encodeAt = performance.now();
    return toBlob.apply(this, args);
  };
  const arrayBuffer = Blob.prototype.arrayBuffer;
  Blob.prototype.arrayBuffer = function () {
    if (this.type === 'image/png' && window.__encodedAt === null) window.__encodedAt = performance.now();
    return arrayBuffer.call(this);
  };
  document.addEventListener('click', () => { if (window.__clickAt === null) window.__clickAt = performance.now(); }, true);
  new MutationObserver(() => {
    const text = document.querySelector('.toast')?.textContent ?? '';
    if (window.__toastAt === null && text.startsWith('Screenshot saved')) window.__toastAt = performance.now();
  }).observe(document.body, { childList: true, subtree: true, characterData: true });
}
return true;
"""


def buffer_size(driver):
    return driver.run("const c = document.querySelector('.studio-stage canvas'); return [c.width, c.height];")


def size_view(driver, target):
    """Grows the window until the view's drawing buffer has the target size (or as close as the
    layout allows)."""
    for _ in range(6):
        width, height = buffer_size(driver)
        if [width, height] == list(target):
            return
        rect = driver.call("GET", "/window/rect")
        ratio = driver.run("return window.devicePixelRatio;")
        driver.call("POST", "/window/rect", {"width": rect["width"] + round((target[0] - width) / ratio),
                                              "height": rect["height"] + round((target[1] - height) / ratio)})
        time.sleep(1.0)


def main():
    program, fake_game = (os.path.abspath(a) for a in sys.argv[1:3])
    work = tempfile.mkdtemp(prefix="velmora-screenshot-bench-")
    use_private_home(work, fake_game)
    qa_dir = os.path.join(work, "velmora-qa-screenshot")
    os.makedirs(qa_dir)
    shots = [os.path.join(work, f"shot-{index}.png") for index in range(RUNS + 1)]
    with open(os.path.join(qa_dir, "qa-dialog-answers.json"), "w") as f:
        json.dump([{"dialog": "screenshot", "path": path} for path in shots], f)

    def steps(driver):
        reload_main_page(driver, "")
        driver.run(TIMER)
        open_knife(driver, star=False)
        size_view(driver, TARGET)
        size = buffer_size(driver)
        driver.run(PHOTO)
        runs = []
        for index, path in enumerate(shots):
            wait_for(driver, "return document.querySelector('.toast') === null;", "no toast", 30)
            driver.run("window.__callTimes = []; return true;")
            driver.run(CLOCKS)
            shown, seconds = take_screenshot(driver, os.path.basename(path))
            expect(shown == f"Screenshot saved · {os.path.basename(path)}", f"toast: {shown}")
            clicked_ms, toast_ms, encode_ms, encoded_ms = driver.run(
                "return [window.__clickAt, window.__toastAt, window.__encodeAt, window.__encodedAt];")
            call = [t for t in driver.run("return window.__callTimes;") if t["name"] == "save_screenshot"][-1]
            # The first shot warms the page's code paths and is not counted.
            if index > 0:
                runs.append({"total": (toast_ms - clicked_ms) / 1000, "driver": seconds, "before": (call["start"] - clicked_ms) / 1000,
                             "capture": (encode_ms - clicked_ms) / 1000, "encode": (encoded_ms - encode_ms) / 1000,
                             "array": (call["start"] - encoded_ms) / 1000,
                             "call": (call["end"] - call["start"]) / 1000, "after": (toast_ms - call["end"]) / 1000})
        with open(shots[-1], "rb") as f:
            picture = json.dumps(base64.b64encode(f.read()).decode())
        steps_ms = driver.run(STEPS.replace("const [shot] = arguments;", f"const shot = {picture};"))
        best = min(runs, key=lambda run: run["total"])
        totals = ", ".join(f"{run['total']:.2f}" for run in runs)
        print(f"load average {' '.join(f'{value:.2f}' for value in os.getloadavg())}; saved picture {os.path.getsize(shots[-1]) / 1e6:.1f} MB")
        print(f"screenshot {size[0]}x{size[1]} in the real window, click to toast on the page's clock: best {best['total']:.2f} s, "
              f"runs {totals} (target <= 2 s); seen by the driver {best['driver']:.2f} s")
        for name, run in (("best run", best), ("every run", None)):
            chosen = [run] if run else runs
            def spans(key):
                return " / ".join(f"{r[key]:.2f}" for r in chosen)
            print(f"  {name}: page before the call {spans('before')} s (capture and composition {spans('capture')}, PNG encoding {spans('encode')}, "
                  f"bytes, number array and hand-over {spans('array')}), save_screenshot call (transport, parsing, dialog, write) {spans('call')} s, "
                  f"answer to toast {spans('after')} s")
        encodes = sorted(run["encode"] for run in runs)
        print(f"  PNG encoding in the saves (median {encodes[len(encodes) // 2]:.2f} s) / the canvas's own encoder on the same picture "
              f"({steps_ms['encodeMs'] / 1000:.2f} s) = {encodes[len(encodes) // 2] / (steps_ms['encodeMs'] / 1000):.2f}")
        print(f"  in the page at this size: view canvas copied into a 2D canvas {steps_ms['copyMs']:.0f} ms, "
              f"the canvas's own PNG encoding (toBlob) {steps_ms['encodeMs']:.0f} ms for {steps_ms['pngBytes'] / 1e6:.1f} MB, "
              f"JSON number array {steps_ms['arrayMs']:.0f} ms ({steps_ms['jsonChars'] / 1e6:.1f} M characters), "
              f"RGBA read-back {steps_ms['readMs']:.0f} ms ({steps_ms['rgbaBytes'] / 1e6:.1f} MB)")

    try:
        return run_in_program("screenshot bench", program, work, qa_dir, steps)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
