#!/usr/bin/env python3
"""The desktop shell's IPC transport in a real window under Xvfb, driven by WebKitWebDriver.

usage: ipc_bench.py HOST_PROGRAM

Times in the page (performance.now()) a 100 MB raw answer arriving as an ArrayBuffer (every
page of it read) and 1,000 sequential small round trips, and, in the same run, peers: the same
answer in the custom-scheme response (the path pages that do not ask for shared answers take),
and the browser's own transports: the same bytes from the app:// file table and from a Blob URL;
and the page filling a new buffer of that size itself.
The time the bench command takes to make the bytes is measured alone too, so the transport's
own rate (without making the bytes) is shown for the shared path and the old path.
In the other direction, "write_export_glb" takes a GLB of the same size as a raw request body
from the main window's page (checked and staged in an export session, as an export part is),
compared with the raw answer of the same size; the page hands the body to the shell through
shared memory, as its shell module does. Beside it, the same body in the custom-scheme request
to a command that only takes it (WebKit's own request-body transport).
Peak memory is the VmHWM of the host and of its web process, read right after the first shared
transfer and again after the response-body transfers.
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "shell"))
from e2e_webdriver import open_session, print_log_tail, start_driver, stop_driver, switch_to_main_window  # noqa: E402

PAYLOAD = 100 * 1000 * 1000
PINGS = 1000
RUNS = 3


def status_kb(pid, key):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1])
    return 0


def children(pid):
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                if status_kb(int(entry), "PPid") == pid:
                    found.append(int(entry))
            except OSError:
                pass
    return found


def page(driver, call):
    result = driver.run(f"return await {call};")
    if not isinstance(result, dict) or "thrown" in result:
        raise RuntimeError(f"{call}: {result}")
    return result


def best_rate(driver, call):
    runs = [page(driver, call) for _ in range(RUNS)]
    for run in runs:
        if run["bytes"] != PAYLOAD:
            raise RuntimeError(f"{call} delivered {run['bytes']} bytes")
    return max(PAYLOAD / 1e6 / (run["ms"] / 1000) for run in runs)


def main():
    program = os.path.abspath(sys.argv[1])
    work = tempfile.mkdtemp(prefix="velmora-ipc-bench-")
    pages = os.path.join(work, "pages")
    shutil.copytree(os.path.join(os.path.dirname(os.path.abspath(__file__)), "ipc_pages"), pages)
    with open(os.path.join(pages, "payload.bin"), "wb") as f:
        f.write(b"\0" * PAYLOAD)
    qa_dir = os.path.join(work, "velmora-qa-bench")
    os.makedirs(qa_dir)
    export_dir = os.path.join(work, "exports")
    os.makedirs(export_dir)
    with open(os.path.join(qa_dir, "qa-dialog-answers.json"), "w") as f:
        json.dump([{"dialog": "folder", "path": export_dir}] * (RUNS + 1), f)
    pid_file = os.path.join(work, "pid")
    launcher = os.path.join(work, "launch.sh")
    with open(launcher, "w") as f:
        f.write(f'#!/bin/sh\necho $$ > "{pid_file}"\nexec "{program}" "$@" 2> "{work}/program.log"\n')
    os.chmod(launcher, 0o755)

    xvfb, driver_process, driver = start_driver(qa_dir, pages)
    host = None
    try:
        open_session(driver, launcher)
        # Export commands answer only the main window: every transfer is timed from its page.
        switch_to_main_window(driver)
        driver.call("POST", "/timeouts", {"script": 300000})
        host = int(open(pid_file).read())
        for _ in range(100):
            if driver.run("return document.readyState === 'complete' && typeof window.benchPing === 'function';"):
                break
            time.sleep(0.1)

        def peaks():
            return status_kb(host, "VmHWM"), max((status_kb(c, "VmHWM") for c in children(host)), default=0)

        page(driver, "benchIpcShared(1000000)")
        page(driver, "benchPing(50)")
        before_kb = status_kb(host, "VmRSS")
        web_before_kb = max((status_kb(c, "VmRSS") for c in children(host)), default=0)
        first = page(driver, f"benchIpcShared({PAYLOAD})")
        if first["bytes"] != PAYLOAD:
            raise RuntimeError(f"shared answer delivered {first['bytes']} bytes")
        peak_kb, web_peak_kb = peaks()
        shared_rate = max(best_rate(driver, f"benchIpcShared({PAYLOAD})"), PAYLOAD / 1e6 / (first["ms"] / 1000))
        ping_ms = min(page(driver, f"benchPing({PINGS})")["ms"] for _ in range(RUNS))
        body_rate = best_rate(driver, f"benchIpcBlob({PAYLOAD})")
        body_peak_kb, body_web_peak_kb = peaks()
        file_rate = best_rate(driver, "benchAppFile('/payload.bin')")
        blob_rate = best_rate(driver, f"benchBlobUrl({PAYLOAD})")
        fresh_rate = best_rate(driver, f"benchFreshBuffer({PAYLOAD})")
        make_ms = min(page(driver, f"benchMakeOnly({PAYLOAD})")["ms"] for _ in range(RUNS))
        page(driver, "benchExportWrite(1000000)")
        writes = [page(driver, f"benchExportWrite({PAYLOAD})") for _ in range(RUNS)]
        write_rate = max(run["bytes"] / 1e6 / (run["ms"] / 1000) for run in writes)
        write_ms = min(run["ms"] for run in writes)
        sink_ms = min(page(driver, f"benchRawSink({PAYLOAD})")["ms"] for _ in range(RUNS))

        def without_making(rate):
            left_ms = PAYLOAD / 1e6 / rate * 1000 - make_ms
            return PAYLOAD / 1e6 / (left_ms / 1000) if left_ms > 0 else float("inf")

        mb = PAYLOAD / 1e6
        print(f"ipc raw answer {mb:.0f} MB -> ArrayBuffer, shared memory: {shared_rate:7.0f} MB/s  (target >= 500)")
        for name, rate in [("ipc response body (old path)", body_rate), ("app:// file table", file_rate),
                           ("Blob URL fetch", blob_rate), ("page fills a new buffer itself", fresh_rate)]:
            print(f"  peer {name:<32} {rate:7.0f} MB/s  shared/peer = {shared_rate / rate:.2f}")
        print(f"making the bytes in the back end alone: {make_ms:.0f} ms; without it, shared memory "
              f"{without_making(shared_rate):.0f} MB/s, response body {without_making(body_rate):.0f} MB/s")
        print(f"host peak RSS (VmHWM) after shared answers {peak_kb / 1000:.0f} MB = {peak_kb * 1000 / PAYLOAD:.2f} x payload "
              f"(target <= 2); rise over {before_kb / 1000:.0f} MB before: {(peak_kb - before_kb) * 1000 / PAYLOAD:.2f} x")
        print(f"  after response-body answers {body_peak_kb / 1000:.0f} MB = {body_peak_kb * 1000 / PAYLOAD:.2f} x payload")
        print(f"web process peak RSS (VmHWM) after shared answers {web_peak_kb / 1000:.0f} MB = "
              f"{web_peak_kb * 1000 / PAYLOAD:.2f} x payload (rise over {web_before_kb / 1000:.0f} MB before: "
              f"{(web_peak_kb - web_before_kb) * 1000 / PAYLOAD:.2f} x); after response-body answers "
              f"{body_web_peak_kb / 1000:.0f} MB = {body_web_peak_kb * 1000 / PAYLOAD:.2f} x")
        print(f"{PINGS} sequential small round trips: {ping_ms:.0f} ms  (target < 1000)")
        shared_ms = mb / shared_rate * 1000
        body_ms = mb / body_rate * 1000
        print(f"write_export_glb {writes[0]['bytes'] / 1e6:.0f} MB raw body from the page: {write_ms:.0f} ms ({write_rate:.0f} MB/s); "
              f"raw answer {mb:.0f} MB to the page {shared_ms:.0f} ms: write/answer = {write_ms / shared_ms:.2f} (target <= 2); "
              f"against the response-body answer {body_ms:.0f} ms: {write_ms / body_ms:.2f}")
        print(f"  peer: the same body in the custom-scheme request to a command that only takes it: {sink_ms:.0f} ms "
              f"(write / request body = {write_ms / sink_ms:.2f})")
        return 0
    except Exception as error:
        print(f"ipc bench failed: {error}", file=sys.stderr)
        print_log_tail(os.path.join(work, "program.log"), "program's error stream")
        return 1
    finally:
        stop_driver(driver, driver_process, xvfb)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
