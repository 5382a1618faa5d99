# -*- coding: utf-8 -*-
"""Saves a Cinema 4D project beside every DAE of a Velmora export (run by c4dpy in the work folder)."""

from __future__ import print_function

import io
import json
import os
import sys
import types


def write_text(name, text):
    with io.open(name, "w", encoding="utf-8") as stream:
        stream.write(text)


def load_importer():
    path = os.path.abspath(os.path.join("output", "Velmora Import DAE.py"))
    module = types.ModuleType("velmora_import")
    module.__file__ = path
    with io.open(path, "rb") as stream:
        code = compile(stream.read(), path, "exec")
    exec(code, module.__dict__)
    return module


def run():
    importer = load_importer()
    with io.open("cinema_projects.json", "r", encoding="utf-8") as stream:
        projects = json.load(stream)
    for count, entry in enumerate(projects, 1):
        importer.save_project(entry["dae"], entry["project"])
        write_text("cinema_progress.txt", u"%d" % count)
    write_text("cinema_result.txt", u"complete")
    print("VELMORA_CINEMA_COMPLETE")


def main():
    code = 0
    try:
        run()
    except BaseException as error:
        detail = repr(error)
        if isinstance(detail, bytes):
            detail = detail.decode("utf-8", "replace")
        code = 1
        try:
            write_text("cinema_result.txt", u"error: " + detail)
        except Exception:  # the printed tag below is then the only report
            pass
        try:
            print(u"VELMORA_CINEMA_ERROR " + detail)
        except Exception:  # a console that cannot encode the text; the result file has it
            pass
    sys.stdout.flush()
    sys.stderr.flush()
    # Cinema 4D's own shutdown can hang in plug-ins once every project is saved.
    os._exit(code)


if __name__ == "__main__":
    main()
