"""The plug-in's menu action over the stub `unreal` module: pick_and_import runs import_model."""

import importlib.util
import json
import os
import shutil
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "../.."))
PYTHON = os.path.join(ROOT, "src/model_export/carried/unreal")
sys.path.insert(0, os.path.join(HERE, "stubs"))
sys.path.insert(0, PYTHON)
import unreal  # noqa: E402


def load(name):
    spec = importlib.util.spec_from_file_location(name, os.path.join(PYTHON, name + ".py"))
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    sys.modules[name] = module
    return module


velmora_unreal = load("velmora_unreal")
velmora_editor = load("velmora_editor")


class PickAndImportTest(unittest.TestCase):
    def setUp(self):
        self.editor = unreal.reset()
        self.folder = tempfile.mkdtemp(prefix="velmora-editor-")
        self.fbx = os.path.join(self.folder, "Knife.fbx")
        open(self.fbx, "wb").close()
        self.chosen = self.fbx
        self.original_choose = velmora_editor.choose_fbx
        velmora_editor.choose_fbx = lambda: self.chosen

    def tearDown(self):
        velmora_editor.choose_fbx = self.original_choose
        shutil.rmtree(self.folder)

    def write_sidecar(self, profile):
        sidecar = {"velmoraPbr": {"version": 1, "profile": profile, "materials": [{"name": "VL_M0000", "maps": {}}]},
                   "velmoraUnreal": {"version": 1, "skeletal": False, "animated": False}}
        with open(os.path.join(self.folder, "Knife Materials.json"), "w", encoding="utf-8") as stream:
            json.dump(sidecar, stream)

    def test_the_chosen_fbx_is_imported_and_shown(self):
        self.write_sidecar("unreal-engine-5")
        velmora_editor.pick_and_import()
        self.assertEqual([t.properties["filename"] for t in self.editor.imports], [self.fbx])
        self.assertIn("/Game/Velmora/Knife/SM_Item", self.editor.browser)
        self.assertEqual(self.editor.dialogs, [])

    def test_an_import_error_is_shown(self):
        self.write_sidecar("blender")
        velmora_editor.pick_and_import()
        self.assertEqual(self.editor.dialogs, [
            ("Velmora import", "Export this model using the Unreal Engine 5.6+ profile in Velmora.", "OK")])
        self.assertEqual(self.editor.imports, [])

    def test_cancelling_the_picker_does_nothing(self):
        self.chosen = None
        velmora_editor.pick_and_import()
        self.assertEqual((self.editor.imports, self.editor.dialogs), ([], []))


if __name__ == "__main__":
    unittest.main()
