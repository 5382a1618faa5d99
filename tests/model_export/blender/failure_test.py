"""What a failing conversion leaves for finishing: exit code 1, the count so far, the message last; and
what must not make it fail: a second Python of Blender's version first on the user's PATH."""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "../../.."))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(ROOT, "tests/support"))
import second_python  # noqa: E402
import stage  # noqa: E402

CONVERT = os.path.join(ROOT, "src/model_export/carried/convert.py")
BLENDER = os.environ.get("VELMORA_TEST_BLENDER", "blender")
IPC = os.environ.get("VELMORA_TEST_IPC", os.path.join(ROOT, "build/tools/ipc/velmora-ipc"))
PROBE_REPORT = 'VELMORA_EXPORT_TOOLS {"version": "3.4.1", "gltf": true, "fbx": true, "dae": true}'
EMPTY_GLTF = {"asset": {"version": "2.0"}, "scene": 0, "scenes": [{"nodes": [0]}], "nodes": [{"name": "Empty"}]}


def blender(*arguments):
    command = [BLENDER, "--background", "--factory-startup", "--disable-autoexec", "--python-exit-code", "1"]
    return subprocess.run(command + list(arguments), stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                          errors="replace", timeout=600)


class FailureTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="velmora-convert-fail-")
        subprocess.run(["node", os.path.join(ROOT, "tests/model_export/fixtures/make-fixtures.mjs"),
                        os.path.join(cls.work, "glb")], check=True)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def record(self, folder, fixture, output, animated=False):
        path = os.path.join(self.work, folder, output)
        part = len(os.listdir(os.path.dirname(path))) if os.path.isdir(os.path.dirname(path)) else 0
        source = stage.stage(os.path.join(self.work, "glb", fixture + ".glb"), path, part)
        return {"animated": animated, "output": path, "profile": "blender", "source": source}

    def test_the_first_error_ends_blender_with_its_message_last(self):
        records = [self.record("run", "static", "A.fbx"), self.record("run", "static", "B.dae"),
                   self.record("run", "static", "C.obj"), self.record("run", "static", "D.fbx")]
        models = os.path.join(self.work, "run", "models.json")
        with open(models, "w", encoding="utf-8") as stream:
            json.dump(records, stream)
        result = blender("--python", CONVERT, "--", models)
        self.assertEqual(result.returncode, 1)
        lines = [line for line in result.stdout.splitlines() if line.strip()]
        self.assertTrue(lines[-1].endswith("Unsupported Blender export format: .obj"), lines[-3:])
        with open(os.path.join(self.work, "run", "blender_progress.txt"), encoding="utf-8") as stream:
            self.assertEqual(stream.read(), "8")  # four steps for each of the two records
        self.assertFalse(os.path.exists(records[3]["output"]))

    def test_refusals(self):
        folder = os.path.join(self.work, "refusals")
        os.makedirs(folder)
        empty = os.path.join(folder, "empty.gltf")
        with open(empty, "w", encoding="utf-8") as stream:
            json.dump(EMPTY_GLTF, stream)
        cases = [
            ({"animated": False, "output": os.path.join(folder, "E.fbx"), "source": empty},
             "The model has no geometry after import."),
            (self.record("refusals", "static", "S.fbx", animated=True),
             "The selected animation is missing after import."),
            (self.record("refusals", "static", "S.abc"), "Unsupported Blender export format: .abc"),
            (self.record("refusals", "pbr", "P.fbx"), None),
        ]
        models = os.path.join(folder, "models.json")
        with open(models, "w", encoding="utf-8") as stream:
            json.dump([record for record, _ in cases], stream)
        answers_path = os.path.join(folder, "answers.json")
        result = blender("--python", os.path.join(HERE, "refusals.py"), "--", CONVERT, models, answers_path)
        self.assertEqual(result.returncode, 0, result.stdout[-3000:])
        with open(answers_path, encoding="utf-8") as stream:
            self.assertEqual(json.load(stream), [answer for _, answer in cases])

    def test_a_second_python_first_on_path_changes_no_export(self):
        folder = os.path.join(self.work, "second-python")
        python_bin = second_python.make(os.path.join(folder, "python"))
        data, home, destination = (os.path.join(folder, name) for name in ("qa", "home", "D"))
        for made in (data, home, destination):
            os.makedirs(made)
        # The probe is answered at once (the probe cases run it in real Blender); the exports run in
        # Debian's Blender, started by the program with the user's PATH at hand.
        blender = os.path.join(folder, "tool", "blender")
        os.makedirs(os.path.dirname(blender))
        with open(blender, "w", encoding="utf-8") as stream:
            stream.write("#!/bin/sh\ncase \"$*\" in *VELMORA_EXPORT_TOOLS*) echo '" + PROBE_REPORT
                         + "'; exit 0;; esac\nexec '" + BLENDER + "' \"$@\"\n")
        os.chmod(blender, 0o700)
        calls = []
        for fmt in ("fbx", "dae"):
            begin = len(calls) + 1
            calls += [{"command": "begin_model_export",
                       "args": {"request": {"name": fmt, "format": fmt, "materialProfile": "blender",
                                            "files": [{"name": "Static"}]}}},
                      {"command": "write_export_glb", "body": os.path.join(self.work, "glb", "static.glb"),
                       "headers": {"x-velmora-export": "@%d" % begin, "x-velmora-part": "0"}},
                      {"command": "finish_model_export",
                       "args": {"id": "@%d" % begin, "progress": {"__velmoraChannel": begin}}}]
        calls_path = os.path.join(folder, "calls.jsonl")
        with open(calls_path, "w", encoding="utf-8") as stream:
            stream.write("".join(json.dumps(call) + "\n" for call in calls))
        with open(os.path.join(data, "qa-dialog-answers.json"), "w", encoding="utf-8") as stream:
            json.dump([{"dialog": "folder", "path": destination}] * 2, stream)
        env = dict(os.environ, HOME=home, VELMORA_QA_DATA_DIR=data, BLENDER_PATH=blender,
                   PATH=python_bin + os.pathsep + os.environ.get("PATH", "/usr/bin:/bin"))
        for name in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "VELMORA_C4D_R21_PATH"):
            env.pop(name, None)
        result = subprocess.run([IPC, "--calls", calls_path], env=env, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, text=True, errors="replace", timeout=1200)
        answers = result.stdout.splitlines()
        self.assertEqual(len(answers), 6, result.stdout + result.stderr[-3000:])
        for fmt, answer in zip(("fbx", "dae"), answers[2::3]):
            self.assertEqual(answer, json.dumps(os.path.join(os.path.realpath(destination), fmt)), answer)
            self.assertGreater(os.path.getsize(os.path.join(destination, fmt, "Static." + fmt)), 0)


if __name__ == "__main__":
    unittest.main()
