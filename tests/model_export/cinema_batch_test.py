"""The Cinema 4D project batch script, run by the c4dpy stand-in the way the export starts it."""

import binascii
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "../.."))
CARRIED = os.path.join(ROOT, "src/model_export/carried")
C4DPY = os.path.join(ROOT, "tools/c4dpy-standin/c4dpy")

DAE = """<?xml version="1.0" encoding="utf-8"?>
<COLLADA xmlns="http://www.collada.org/2005/11/COLLADASchema" version="1.4.1">
  <library_materials><material id="m0" name="VL_M0000"/></library_materials>
</COLLADA>
"""
SIDECAR = {"images": [], "textures": [], "materials": [{"name": "VL_M0000"}],
           "velmoraC4d": {"version": 1, "roughness": []},
           "velmoraPbr": {"version": 1, "profile": "cinema4d-standard", "materials": [{"index": 0, "maps": {}}]},
           "velmoraTimeline": {"fps": 60, "start": 0, "end": 1}}


def bootstrap(work_dir):
    folder = binascii.hexlify(work_dir.encode("utf-8")).decode("ascii")
    return ("import os,binascii,io; os.chdir(binascii.unhexlify('" + folder + "').decode('utf-8')); "
            "eval(compile(io.open('cinema_batch.py','rb').read(),'cinema_batch.py','exec'),{'__name__':'__main__'})")


class CinemaBatchTest(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="velmora-batch-")
        self.work = os.path.join(self.root, "Wörk ü", ".Velmora-export-1")
        output = os.path.join(self.work, "output")
        os.makedirs(os.path.join(output, "tex"))
        for name in ("Velmora Import DAE.py", "Velmora Materials.py"):
            shutil.copy(os.path.join(CARRIED, "cinema4d", name), output)
        shutil.copy(os.path.join(CARRIED, "cinema_batch.py"), self.work)
        self.projects = []
        for stem in ("Knife", "Glöve"):
            dae = os.path.join(output, stem + ".dae")
            with open(dae, "w", encoding="utf-8") as stream:
                stream.write(DAE)
            with open(os.path.join(output, stem + " Materials.json"), "w", encoding="utf-8") as stream:
                json.dump(SIDECAR, stream)
            self.projects.append({"dae": dae, "project": os.path.splitext(dae)[0] + ".c4d"})
        with open(os.path.join(self.work, "cinema_projects.json"), "w", encoding="utf-8") as stream:
            json.dump(self.projects, stream, separators=(",", ":"), ensure_ascii=False)

    def tearDown(self):
        shutil.rmtree(self.root)

    def run_batch(self, mode=""):
        environment = dict(os.environ, VELMORA_C4DPY_MODE=mode)
        return subprocess.run([sys.executable, C4DPY, "-c", bootstrap(self.work)], cwd=self.root, env=environment,
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                              timeout=60)

    def read(self, name):
        with open(os.path.join(self.work, name), encoding="utf-8") as stream:
            return stream.read()

    def test_projects_beside_each_dae_in_a_non_ascii_folder(self):
        result = self.run_batch()
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertEqual(result.stdout.strip().splitlines()[-1], "VELMORA_CINEMA_COMPLETE")
        self.assertEqual((self.read("cinema_result.txt"), self.read("cinema_progress.txt")), ("complete", "2"))
        for entry in self.projects:
            with open(entry["project"], encoding="utf-8") as stream:
                project = stream.read()
            self.assertTrue(project.startswith("C4D-STUB\n"))
            self.assertIn('"source": %s' % json.dumps(entry["dae"]), project)

    def test_an_importer_error_is_the_result(self):
        result = self.run_batch("importer-error")
        self.assertEqual(result.returncode, 1)
        detail = "ImportFailure('Cinema 4D could not import the DAE file.')"
        self.assertEqual(self.read("cinema_result.txt"), "error: " + detail)
        self.assertIn("VELMORA_CINEMA_ERROR " + detail, result.stdout)
        self.assertFalse(os.path.exists(os.path.join(self.work, "cinema_progress.txt")))

    def test_a_missing_importer_is_reported_as_the_error(self):
        os.remove(os.path.join(self.work, "output", "Velmora Import DAE.py"))
        self.assertEqual(self.run_batch().returncode, 1)
        self.assertTrue(self.read("cinema_result.txt").startswith("error: FileNotFoundError("))

    def test_exit_1_after_complete_leaves_the_complete_result(self):
        result = self.run_batch("exit-1")
        self.assertEqual(result.returncode, 1)
        self.assertEqual(self.read("cinema_result.txt"), "complete")


if __name__ == "__main__":
    unittest.main()
