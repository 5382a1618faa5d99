"""Real Blender conversions of the test models, one Blender start for the whole suite.

Blender runs the carried convert.py on one models.json of every case, then check.py in the same
process re-imports each output and writes its facts as JSON.
"""

import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "../../.."))
sys.path.insert(0, HERE)
import stage  # noqa: E402

CONVERT = os.path.join(ROOT, "src/model_export/carried/convert.py")
BLENDER = os.environ.get("VELMORA_TEST_BLENDER", "blender")

# name, fixture, format, profile (None: key left out), animated
CASES = [
    ("static-fbx", "static", "fbx", None, False),
    ("static-unreal", "static", "fbx", "unreal-engine-5", False),
    ("pbr-c4d", "pbr", "dae", "cinema4d-standard", False),
    ("pair-fbx", "two-armatures", "fbx", "blender", True),
    ("pair-c4d", "two-armatures", "dae", "cinema4d-standard", True),
    ("pair-unreal", "two-armatures", "fbx", "unreal-engine-5", True),
    ("charm-unreal", "charm", "fbx", "unreal-engine-5", True),
    ("charm-c4d", "charm", "dae", "cinema4d-octane", True),
    ("unnamed-blender", "unnamed", "dae", "blender", False),
    ("unnamed-c4d", "unnamed", "dae", "cinema4d-standard", False),
]


def png_header(path):
    with open(path, "rb") as stream:
        data = stream.read(33)
    width, height, depth, colour_type = struct.unpack(">IIBB", data[16:26])
    return width, height, depth, colour_type


class ConversionTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="velmora-convert-")
        fixtures = os.path.join(cls.work, "glb")
        subprocess.run(["node", os.path.join(ROOT, "tests/model_export/fixtures/make-fixtures.mjs"), fixtures], check=True)
        records, checks = [], []
        cls.outputs = {}
        for name, fixture, fmt, profile, animated in CASES:
            output = os.path.join(cls.work, "out", name, "Model é." + fmt)
            source = stage.stage(os.path.join(fixtures, fixture + ".glb"), output, 0)
            record = {"animated": animated, "output": output, "source": source}
            if profile:
                record["profile"] = profile
            records.append(record)
            checks.append({"file": output, "probe": "Charm"})
            cls.outputs[name] = output
        blend = os.path.splitext(cls.outputs["unnamed-blender"])[0] + ".blend"
        checks.append({"file": blend})
        checks.append({"file": os.path.join(fixtures, "charm.glb"), "probe": "Charm"})
        models = os.path.join(cls.work, "models.json")
        with open(models, "w", encoding="utf-8") as stream:
            json.dump(records, stream)
        with open(os.path.join(cls.work, "checks.json"), "w", encoding="utf-8") as stream:
            json.dump(checks, stream)
        facts_path = os.path.join(cls.work, "facts.json")
        cls.run_result = subprocess.run(
            [BLENDER, "--background", "--factory-startup", "--disable-autoexec", "--python-exit-code", "1",
             "--python", CONVERT, "--python", os.path.join(HERE, "check.py"),
             "--", models, os.path.join(cls.work, "checks.json"), facts_path],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, errors="replace", timeout=600)
        cls.facts = {}
        if os.path.exists(facts_path):
            with open(facts_path, encoding="utf-8") as stream:
                cls.facts = dict((f["file"], f) for f in json.load(stream))
        cls.models_dir = cls.work

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def fact(self, name):
        return self.facts[self.outputs[name]]

    def sidecar(self, name):
        with open(os.path.splitext(self.outputs[name])[0] + " Materials.json", encoding="utf-8") as stream:
            return json.load(stream)

    def test_blender_converts_every_record_and_counts_them(self):
        self.assertEqual(self.run_result.returncode, 0, self.run_result.stdout[-4000:])
        with open(os.path.join(self.models_dir, "blender_progress.txt"), encoding="utf-8") as stream:
            self.assertEqual(stream.read(), str(len(CASES)))

    def test_reimported_scenes(self):
        # name: meshes, armatures, bones, materials
        expected = {
            "static-fbx": (1, [], [], ["Blade"]),
            "static-unreal": (1, [], [], ["VL_M0000"]),
            "pbr-c4d": (1, [], [], ["VL_M0000"]),
            "pair-fbx": (2, ["Agent"], ["Bone", "Bone_2", "Root", "Root_2"], ["AgentSkin", "PetSkin"]),
            "pair-c4d": (2, ["Agent"], ["Bone", "Bone_2", "Root", "Root_2"], ["VL_M0000", "VL_M0001"]),
            "pair-unreal": (2, ["VelmoraRig"], ["Bone", "Bone_2", "Root", "Root_2", "VL_Attachment_0000", "VelmoraRoot"],
                            ["VL_M0000", "VL_M0001"]),
            "charm-unreal": (2, ["VelmoraRig"], ["Bone", "Root", "VL_Attachment_0000", "VelmoraRoot"],
                             ["VL_M0000", "VL_M0001"]),
            "charm-c4d": (2, ["Weapon"], ["Bone", "Root"], ["VL_M0000", "VL_M0001"]),
            "unnamed-blender": (1, [], [], ["Material_0"]),
            "unnamed-c4d": (1, [], [], ["VL_M0000"]),
        }
        for name, (meshes, armatures, bones, materials) in expected.items():
            with self.subTest(name):
                fact = self.fact(name)
                self.assertEqual(fact["status"], ["FINISHED"])
                self.assertEqual(
                    (fact["meshes"], fact["armatures"], fact["bones"], fact["materials"]),
                    (meshes, armatures, bones, materials))

    def test_animated_outputs_keep_the_clip_and_the_charm_motion(self):
        reference = self.facts[os.path.join(self.work, "glb", "charm.glb")]["probe"]
        self.assertEqual(reference, [[1.0, 0.0, 1.0], [0.0, 0.0, 2.0], [-1.0, 0.0, 1.0]])
        for name, scale in (("charm-unreal", 1.0), ("charm-c4d", 100.0)):
            with self.subTest(name):
                fact = self.fact(name)
                self.assertIn([0.0, 60.0], fact["actions"])
                for got, want in zip(fact["probe"], reference):
                    for a, b in zip(got, want):
                        self.assertAlmostEqual(a, b * scale, delta=0.01 * scale)
        self.assertEqual(self.fact("pair-fbx")["actions"], [[0.0, 60.0]])

    def test_cinema4d_collada_is_in_centimetres_with_decomposed_channels(self):
        with open(self.outputs["charm-c4d"], encoding="utf-8") as stream:
            text = stream.read()
        self.assertTrue(text.startswith("<?xml version='1.0' encoding='utf-8'?>"))
        self.assertIn('<unit name="centimeter" meter="0.01" />', text)
        self.assertNotIn("<matrix", text)
        for fragment in ('sid="translate"', 'sid="rotateY"', 'sid="rotateX"', 'sid="rotateZ"', 'sid="scale"',
                      '/translate.X"', '/rotateY.ANGLE"', '/scale.Z"'):
            self.assertIn(fragment, text)
        self.assertEqual(self.fact("pbr-c4d")["dimensions"], [[1.0, 1.0, 1.0]])

    def test_blend_copy_uses_relative_image_paths(self):
        blend = os.path.splitext(self.outputs["unnamed-blender"])[0] + ".blend"
        fact = self.facts[blend]
        self.assertEqual(fact["status"], ["FINISHED"])
        self.assertEqual(fact["images"], ["//tex/01-001_BaseColor.png"])

    def test_sidecars(self):
        static = self.sidecar("static-fbx")
        self.assertEqual(sorted(static), ["images", "materials", "samplers", "textures", "velmoraC4d", "velmoraPbr",
                                          "velmoraTimeline"])
        self.assertEqual(static["velmoraPbr"]["profile"], "cinema4d-standard")
        self.assertEqual(static["velmoraPbr"]["materials"][0]["maps"], {"color": "Model é Textures/001_BaseColor.png"})
        self.assertEqual(static["velmoraTimeline"], {"fps": 60, "start": 0, "end": 0})
        self.assertEqual(self.sidecar("static-unreal")["velmoraUnreal"],
                         {"animated": False, "minimumEngineVersion": "5.6", "skeletal": False, "version": 1})
        self.assertEqual(self.sidecar("charm-unreal")["velmoraUnreal"],
                         {"animated": True, "minimumEngineVersion": "5.6", "skeletal": True, "version": 1})
        self.assertEqual(self.sidecar("pair-c4d")["velmoraTimeline"], {"fps": 60, "start": 0.0, "end": 1.0})
        unnamed = self.sidecar("unnamed-c4d")
        self.assertEqual(unnamed["materials"][0]["name"], "VL_M0000")
        self.assertEqual(unnamed["materials"][0]["extras"], {"velmoraOriginalName": "Material_0"})
        record = self.sidecar("unnamed-blender")["velmoraPbr"]["materials"][0]
        self.assertEqual((record["name"], record["originalName"]), ("Material_0", "Material_0"))

    def test_baked_maps(self):
        sidecar = self.sidecar("pbr-c4d")
        record = sidecar["velmoraPbr"]["materials"][0]
        self.assertEqual(record["maps"], {
            "color": "tex/01-001-000_BaseColor.png",
            "normal": "tex/01-002-001_Normal.png",
            "roughness": "tex/01-003-002_Roughness.png",
            "metallic": "tex/01-003-003_Metallic.png",
            "occlusion": "tex/01-003-004_AmbientOcclusion.png",
            "opacity": "tex/01-001-005_Opacity.png",
            "emission": "tex/01-004-006_Emission.png",
        })
        self.assertEqual(sidecar["velmoraC4d"], {"version": 1, "roughness": [
            {"material": 0, "uri": "tex/01-003-002_Roughness.png"}]})
        self.assertEqual((record["originalName"], record["alphaMode"], record["color"]), ("Paint", "MASK", [0.5] * 3))
        folder = os.path.dirname(self.outputs["pbr-c4d"])
        for path in record["maps"].values():
            self.assertEqual(png_header(os.path.join(folder, path)), (4, 4, 8, 2))


if __name__ == "__main__":
    unittest.main()
