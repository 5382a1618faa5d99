#!/usr/bin/env python3
"""The server road in the real program: a published tree over loopback HTTPS as model source.

usage: server_webdriver.py PROGRAM FAKE_GAME FAKE_SERVER_TREE WORK_DIR

Builds a server tree from a synthetic game installation, makes a CA and a server certificate with
the openssl tool and serves the tree with Python's http.server over TLS. PROGRAM then runs in QA
mode under Xvfb and WebKitWebDriver, with no game installation, trusting that CA only through
VELMORA_QA_CA_FILE. It expects the catalogue narrowed to the published items, "AK-47 | Redline"
and the AK-47 without finish built on the server road with the badge "Server", the connection check of the "Model source"
dialog, and, once the server has stopped, the "Server unavailable" notice with the item still
listed and opened from the caches. Exit status 0 means success.
"""
import functools
import http.server
import os
import ssl
import subprocess
import sys
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_webdriver import (  # noqa: E402
    calls, click_button, expect, reload_main_page, run_in_program, use_private_home, wait_for)
from studio_webdriver import badge, open_from_catalogue, preparation_of, search_catalogue  # noqa: E402


PUBLISHED = ["AK-47", "AK-47 | Redline", "Charm | Lil' Curse", "Soldier | Phoenix"]


def run(argv, **kwargs):
    made = subprocess.run(argv, capture_output=True, text=True, **kwargs)
    expect(made.returncode == 0, f"{argv[0]} failed: {made.stderr}")


def make_certificates(folder):
    """A CA and a certificate for 127.0.0.1 it signs; answers (ca, cert, key) file paths."""
    os.makedirs(folder, exist_ok=True)
    ca, ca_key = os.path.join(folder, "ca.pem"), os.path.join(folder, "ca-key.pem")
    cert, key, request = (os.path.join(folder, name) for name in ("server.pem", "server-key.pem", "server.csr"))
    extensions = os.path.join(folder, "server.ext")
    with open(extensions, "w") as f:
        f.write("basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\nsubjectAltName=IP:127.0.0.1,DNS:localhost\n")
    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes"]
    run(["openssl", "req", "-x509", *ec, "-keyout", ca_key, "-out", ca, "-days", "2", "-subj", "/CN=Velmora Test CA",
         "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"])
    run(["openssl", "req", *ec, "-keyout", key, "-out", request, "-subj", "/CN=127.0.0.1"])
    run(["openssl", "x509", "-req", "-in", request, "-CA", ca, "-CAkey", ca_key, "-CAcreateserial", "-out", cert,
         "-days", "2", "-extfile", extensions])
    return ca, cert, key


class TreeServer:
    """Serves `root` over HTTPS on a free loopback port and keeps the requested paths."""

    def __init__(self, root, cert, key):
        self.requests = []
        outer = self

        class Handler(http.server.SimpleHTTPRequestHandler):
            def log_message(self, *args):
                outer.requests.append(self.path)

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(Handler, directory=root))
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        self.httpd.socket = context.wrap_socket(self.httpd.socket, server_side=True)
        self.port = self.httpd.server_address[1]
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def stop(self):
        if not self.thread.is_alive():
            return
        self.httpd.shutdown()
        self.httpd.server_close()
        self.thread.join()


def catalogue_cards(driver):
    """The count and the card titles the catalogue shows without a query."""
    search_catalogue(driver, "")
    # The count first, then as many cards as it names.
    return wait_for(
        driver,
        "const count = document.querySelector('.catalog-count')?.textContent || 'Loading';"
        "const titles = [...document.querySelectorAll('.item-card-open')].map((b) => b.title);"
        "return !count.startsWith('Loading') && titles.length === parseInt(count.replace(/\\D/g, ''), 10)"
        "  ? { count, titles } : null;",
        "the catalogue's cards")


def reload_page(driver, server):
    reload_main_page(driver, server, {"velmora.welcome-revision": "studio-1"})


def open_redline(driver):
    open_from_catalogue(driver, "ak-47 redline", "AK-47 | Redline")
    wait_for(driver, "return document.querySelector('.studio-source-badge')?.dataset.state === 'ready';", "a painted model", 240)
    expect(badge(driver) == "Server", f"badge: {badge(driver)}")


def main():
    program, fake_game, tree_tool, work = (os.path.abspath(a) for a in sys.argv[1:5])
    game_home = os.path.join(work, "game")
    run([fake_game, "--full", game_home])
    tree = os.path.join(work, "www", "velmora", "catalog")
    run([tree_tool, tree], env=dict(os.environ, HOME=game_home, VELMORA_QA_DATA_DIR=os.path.join(work, "qa-tree")))
    ca, cert, key = make_certificates(os.path.join(work, "tls"))
    server = TreeServer(os.path.join(work, "www"), cert, key)
    base = f"https://127.0.0.1:{server.port}/velmora/catalog"

    # No game installation: the home is empty and the caches live in a fresh QA folder.
    use_private_home(work)
    qa_dir = os.path.join(work, "velmora-qa-server")
    os.makedirs(qa_dir, exist_ok=True)

    def steps(driver):
        reload_page(driver, base)

        published = catalogue_cards(driver)
        # The generator publishes the plain AK-47, its Redline finish, the charm keychain-38 and one agent.
        expect(published["count"] == f"{len(PUBLISHED)} items" and sorted(published["titles"]) == PUBLISHED,
               f"the catalogue lists {published}")

        open_redline(driver)
        prepared = calls(driver, "prepare_server_model")
        expect([(c["args"]["baseUrl"], c["args"]["request"]) for c in prepared] ==
               [(base, {"definitionIndex": 7, "paintIndex": 282})], f"prepared: {prepared}")
        answer = prepared[0]["answer"]
        leased = [c["args"]["key"] for c in calls(driver, "lease_asset_cache") if c["args"]["key"]]
        expect(answer["key"] in leased, f"the key {answer['key']} was not leased: {leased}")
        read = calls(driver, "read_local_model")
        expect(read and all(c["status"] == 200 and c["args"]["key"] == answer["key"] for c in read), f"reads: {read}")
        assets = {c["args"]["asset"] for c in read}
        expect(answer["model"] in assets and answer["paint"]["vmat"] in assets, f"model and finish not read: {assets} of {answer}")

        # The AK-47 without finish is the published model of its definition, not a prop.
        plain = preparation_of(driver, lambda: open_from_catalogue(driver, "base_weapon-weapon_ak47", "AK-47"),
                               ["prepare_server_model", "prepare_server_prop"])
        expect(plain["name"] == "prepare_server_model" and plain["args"]["request"] == {"definitionIndex": 7, "paintIndex": 0}
               and plain["status"] == 200, f"base weapon prepared as {plain}")
        wait_for(driver, "return document.querySelector('.studio-source-badge')?.dataset.state === 'ready';", "the base weapon", 240)
        expect(badge(driver) == "Server", f"badge: {badge(driver)}")

        # The badge opens the model source, whose check reaches the server.
        click_button(driver, ".studio-source-badge")
        wait_for(driver, "return document.querySelector('dialog.source-dialog[open]') !== null;", "the Model source dialog")
        heading = driver.run("return document.querySelector('dialog.source-dialog h2').textContent;")
        expect(heading == "Model source", f"dialog heading: {heading}")
        click_button(driver, "dialog.source-dialog button", "Check connection")
        wait_for(driver, "return document.querySelector('dialog.source-dialog').textContent.includes('Connection established.');",
                 "the connection check")

        # The server goes away: the notice shows, the stored index still lists the items, and the
        # item opens again from the caches.
        server.stop()
        reload_page(driver, base)
        wait_for(driver, "return document.querySelector('.server-notice h2')?.textContent === 'Server unavailable';",
                 "the Server unavailable notice")
        offline = catalogue_cards(driver)
        expect(offline["titles"] == published["titles"], f"stored index lists {offline}, first {published}")
        open_redline(driver)
        again = calls(driver, "prepare_server_model")
        expect(again and again[-1]["status"] == 200 and again[-1]["answer"] == answer, f"offline build: {again}")

    try:
        return run_in_program("server e2e", program, work, qa_dir, steps, pages=None, extra_env={"VELMORA_QA_CA_FILE": ca})
    finally:
        server.stop()


if __name__ == "__main__":
    sys.exit(main())
