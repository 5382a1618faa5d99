"""The 3ds Max DAE importer over the stub `pymxs` module."""

import importlib.util
import json
import os
import shutil
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "../.."))
sys.path.insert(0, os.path.join(HERE, "stubs"))
import pymxs  # noqa: E402

spec = importlib.util.spec_from_file_location(
    "velmora_max", os.path.join(ROOT, "src/model_export/carried/3dsmax/Velmora Import DAE.py"))
importer = importlib.util.module_from_spec(spec)
spec.loader.exec_module(importer)

DAE = """<?xml version="1.0" encoding="utf-8"?>
<COLLADA xmlns="http://www.collada.org/2005/11/COLLADASchema" version="1.4.1">
  <library_images>{images}</library_images>
  <library_materials>{materials}</library_materials>
</COLLADA>
"""


def record(name, **more):
    base = {"name": name, "color": [0.5, 0.25, 1.0], "roughness": 0.3, "metallic": 0.0, "ior": 1.45,
            "opacity": 1.0, "emission": [0, 0, 0], "emissionStrength": 1.0, "maps": {}}
    base.update(more)
    return base


class MaxImporterTest(unittest.TestCase):
    def setUp(self):
        self.rt = pymxs.reset()
        self.folder = tempfile.mkdtemp(prefix="velmora-max-")
        os.makedirs(os.path.join(self.folder, "tex"))
        for name in ("01-001_BaseColor.png", "01-002_BaseColor.png", "01-003_Normal.png", "01-001-000_Roughness.png"):
            open(os.path.join(self.folder, "tex", name), "wb").close()
        self.dae = os.path.join(self.folder, "Model.dae")

    def tearDown(self):
        shutil.rmtree(self.folder)

    def write(self, names, images, profile="3dsmax-vray", records=None, version=1):
        with open(self.dae, "w", encoding="utf-8") as stream:
            stream.write(DAE.format(
                images="".join('<image id="i%d"><init_from>tex/%s</init_from></image>' % (n, f)
                               for n, f in enumerate(images)),
                materials="".join('<material id="m%d" name="%s"/>' % (n, name) for n, name in enumerate(names))))
        sidecar = {"images": [{"uri": "tex/01-001_BaseColor.png"}, {"uri": "tex/01-002_BaseColor.png"}],
                   "textures": [{"source": 0}, {"source": 1}],
                   "materials": [{"pbrMetallicRoughness": {"baseColorTexture": {"index": n % 2}}}
                                 for n in range(len(records or []))],
                   "velmoraPbr": {"version": version, "profile": profile, "materials": records or []}}
        with open(os.path.join(self.folder, "Model Materials.json"), "w", encoding="utf-8-sig") as stream:
            json.dump(sidecar, stream)

    def test_vray_materials_replace_the_imported_ones(self):
        maps = {"color": "tex/01-001_BaseColor.png", "normal": "tex/01-003_Normal.png",
                "roughness": "tex/01-001-000_Roughness.png"}
        self.write(["Blade", "Grip"], ["01-001_BaseColor.png", "01-002_BaseColor.png"],
                   records=[record("Blade", maps=maps), record("Grip", emission=[0, 1, 0], emissionStrength=5)])
        importer.import_dae(self.dae)
        blade = self.rt.objects[1].material
        self.assertIsInstance(blade, pymxs.VRayMtl)
        values = blade.set_values
        self.assertEqual((values["diffuse"], values["reflection_glossiness"], values["reflection_ior"],
                          values["brdf_useRoughness"]), ((255.0, 255.0, 255.0), 1.0, 1.45, True))
        self.assertEqual(values["texmap_diffuse"].bitmap[2], 2.2)
        self.assertEqual(values["texmap_reflectionGlossiness"].bitmap[2], 1.0)
        self.assertEqual((values["texmap_bump_multiplier"], values["texmap_bump"].flipgreen), (100.0, False))
        grip = self.rt.objects[2].material
        self.assertEqual((grip.set_values["diffuse"], grip.set_values["selfIllumination"],
                          grip.set_values["selfIllumination_multiplier"]),
                         ((127.5, 63.75, 255.0), (0.0, 255.0, 0.0), 5.0))
        self.assertEqual(self.rt.objects[0].material.name, "Mine")
        self.assertEqual(self.rt.imported, [(self.dae, "noPrompt")])

    def test_corona_multimaterial_matched_by_colour_file(self):
        self.write(["Same", "Same"], ["01-002_BaseColor.png", "01-001_BaseColor.png"], profile="3dsmax-corona",
                   records=[record("Same", metallic=0.7), record("Same")])
        self.rt.multi = True
        importer.import_dae(self.dae)
        slots = self.rt.objects[1].material.materialList
        self.assertEqual([s.set_values["metalnessMode"] for s in slots[:2]], [0, 1])
        self.assertIsNone(slots[2])

    def test_refusals(self):
        cases = [
            ("model.fbx", {}, {}, "Select a Velmora DAE file."),
            (None, {"profile": "cinema4d-standard"}, {}, "Export this model using the 3ds Max material profile."),
            (None, {"version": 2}, {}, "Export this model using the 3ds Max material profile."),
            (None, {"profile": "3dsmax-corona"}, {"renderers": {}}, "Install/enable Corona for 3ds Max first."),
            (None, {}, {"renderers": {}}, "Install/enable V-Ray for 3ds Max first."),
            (None, {"records": [record("Blade", maps={"color": "tex/../Model.dae"})]}, {},
             "Invalid material texture path."),
            (None, {"records": [record("Blade", maps={"color": "tex/gone.png"})]}, {}, "Missing texture: tex/gone.png"),
            (None, {}, {"import_result": False}, "3ds Max could not import this COLLADA file."),
        ]
        for path, write_options, runtime_changes, message in cases:
            with self.subTest(message):
                rt = pymxs.reset()
                for key, value in runtime_changes.items():
                    setattr(rt, key, value)
                options = {"records": [record("Blade")]}
                options.update(write_options)
                self.write(["Blade"], ["01-001_BaseColor.png"], **options)
                with self.assertRaises(importer.ImportFailure) as caught:
                    importer.import_dae(path or self.dae)
                self.assertEqual(str(caught.exception), message)
                self.assertEqual([o.name for o in rt.objects], ["Existing"])

    def test_a_failure_after_the_import_removes_the_imported_nodes(self):
        self.write(["Blade", "Other"], ["01-001_BaseColor.png"], records=[record("Blade")])
        with self.assertRaisesRegex(importer.ImportFailure, "^Cannot match imported material: Other$"):
            importer.import_dae(self.dae)
        self.assertEqual([o.name for o in self.rt.objects], ["Existing"])

    def test_a_missing_required_property_names_its_alternatives(self):
        self.write(["Blade"], ["01-001_BaseColor.png"], records=[record("Blade")])
        self.rt.renderers["VRayMtl"].properties = tuple(p for p in pymxs.VRAY_PROPERTIES if p != "reflection_ior")
        self.addCleanup(setattr, self.rt.renderers["VRayMtl"], "properties", pymxs.VRAY_PROPERTIES)
        with self.assertRaisesRegex(importer.ImportFailure, "^Unsupported renderer property: "
                                    "reflection_ior/refraction_ior. Update your renderer plugin.$"):
            importer.import_dae(self.dae)


if __name__ == "__main__":
    unittest.main()
