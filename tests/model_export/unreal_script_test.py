"""The Unreal import script over the stub `unreal` module."""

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
import unreal  # noqa: E402

spec = importlib.util.spec_from_file_location(
    "velmora_unreal", os.path.join(ROOT, "src/model_export/carried/unreal/velmora_unreal.py"))
velmora = importlib.util.module_from_spec(spec)
spec.loader.exec_module(velmora)

RECORD = {
    "name": "VL_M0000", "alphaMode": "MASK", "doubleSided": True, "color": [0.5, 0.5, 0.5], "roughness": 0.4,
    "metallic": 0.0, "emission": [1, 0, 0], "emissionStrength": 3.0, "opacity": 1.0,
    "maps": {"color": "Model%20Textures/001_BaseColor.png", "normal": "Model Textures/002_Normal.png",
             "roughness": "Model Textures/003-000_Roughness.png"},
    "textureInfo": {"color": {"index": 0, "texCoord": 1},
                    "normal": {"index": 1, "extensions": {"KHR_texture_transform": {
                        "offset": [0.5, 0], "scale": [2, 2], "rotation": 0.25, "texCoord": 2}}}},
}


class UnrealRulesTest(unittest.TestCase):
    def test_asset_names(self):
        for text, name in (("Stiletto (2)", "Stiletto__2"), ("__é__", "Velmora"), ("", "Velmora"),
                           ("a" * 90, "a" * 80), ("001_BaseColor", "001_BaseColor")):
            self.assertEqual(velmora.asset_name(text), name)

    def test_engine_versions(self):
        for text, supported in (("5.6.0-123+++UE5", True), ("5.10.1", True), ("6.0", True), ("5.5.4", False),
                                ("4.27.2", False), ("", False), ("release", False)):
            self.assertEqual(velmora.engine_supported(text), supported, text)

    def test_destinations(self):
        for destination in ("/Game/Velmora", "/Game/a/b_2"):
            velmora.check_destination(destination)
        for destination in ("/Game/", "/Game", "/Engine/X", "/Game/a b", "/Game/../x", "Game/x"):
            with self.assertRaisesRegex(velmora.ImportFailure, "^Use a content folder under /Game.$"):
                velmora.check_destination(destination)

    def test_texture_transforms(self):
        self.assertEqual(velmora.texture_coordinates({"texCoord": 1}), (1, None))
        self.assertEqual(velmora.texture_coordinates(RECORD["textureInfo"]["normal"]),
                         (2, ([0.5, 0.0], [2.0, 2.0], 0.25)))
        for bad in ({"rotation": float("nan")}, {"scale": [1, float("inf")]}, {"offset": ["x", 0]}, {"scale": [1]}):
            with self.assertRaisesRegex(velmora.ImportFailure, "^Invalid texture transform$"):
                velmora.texture_coordinates({"extensions": {"KHR_texture_transform": bad}})

    def test_slot_names(self):
        names = {"VL_M0000": 1, "VL_M0001": 2}
        self.assertEqual(velmora.slot_material("VL_M0001", "x", names), "VL_M0001")
        self.assertEqual(velmora.slot_material("Slot_0", "VL_M0000_skin", names), "VL_M0000")
        with self.assertRaisesRegex(velmora.ImportFailure, "^Unmapped FBX material slot: VL_M0002, Paint$"):
            velmora.slot_material("VL_M0002", "Paint", names)


class UnrealImportTest(unittest.TestCase):
    def setUp(self):
        self.editor = unreal.reset()
        self.folder = tempfile.mkdtemp(prefix="velmora-unreal-")
        self.outside = tempfile.mkdtemp(prefix="velmora-outside-")
        os.makedirs(os.path.join(self.folder, "Model Textures"))
        for name in ("001_BaseColor.png", "002_Normal.png", "003-000_Roughness.png"):
            open(os.path.join(self.folder, "Model Textures", name), "wb").close()
        open(os.path.join(self.outside, "secret.png"), "wb").close()
        self.fbx = os.path.join(self.folder, "Model.fbx")
        open(self.fbx, "wb").close()

    def tearDown(self):
        shutil.rmtree(self.folder)
        shutil.rmtree(self.outside)

    def write_sidecar(self, profile="unreal-engine-5", skeletal=True, animated=True, records=(RECORD,), bom=False):
        sidecar = {"velmoraPbr": {"version": 1, "profile": profile, "materials": list(records)},
                   "velmoraUnreal": {"version": 1, "minimumEngineVersion": "5.6", "skeletal": skeletal,
                                     "animated": animated},
                   "velmoraTimeline": {"fps": 30, "start": 0, "end": 1}}
        with open(os.path.join(self.folder, "Model Materials.json"), "w", encoding="utf-8-sig" if bom else "utf-8") as s:
            json.dump(sidecar, s)

    def test_refusals_before_anything_is_imported(self):
        link = os.path.join(self.folder, "Model Textures", "link.png")
        os.symlink(os.path.join(self.outside, "secret.png"), link)
        cases = [
            ({"version": "5.5.1"}, {}, "/Game/Velmora", "This importer requires Unreal Engine 5.6 or newer."),
            ({}, {"profile": "cinema4d-standard"}, "/Game/Velmora",
             "Export this model using the Unreal Engine 5.6+ profile in Velmora."),
            ({}, {"profile": "blender"}, "/Game/Velmora",
             "Export this model using the Unreal Engine 5.6+ profile in Velmora."),
            ({}, {}, "/Game", "Use a content folder under /Game."),
            ({}, {"records": [dict(RECORD, maps={"color": "../" + os.path.basename(self.outside) + "/secret.png"})]},
             "/Game/V", "Missing or invalid material texture: ../%s/secret.png" % os.path.basename(self.outside)),
            ({}, {"records": [dict(RECORD, maps={"color": "Model Textures/link.png"})]}, "/Game/V",
             "Missing or invalid material texture: Model Textures/link.png"),
            ({}, {"records": [dict(RECORD, maps={"color": "Model Textures"})]}, "/Game/V",
             "Missing or invalid material texture: Model Textures"),
            ({"fbx_result": False}, {}, "/Game/V", "Unreal could not import: Model.fbx"),
            ({"fbx_animation": False}, {}, "/Game/V", "The FBX animation was not imported."),
            ({"codec_available": False}, {}, "/Game/V", "Unreal could not load its least-destructive animation codec."),
            ({"fbx_slots": [("Paint", "Paint")]}, {}, "/Game/V", "Unmapped FBX material slot: Paint, Paint"),
        ]
        for editor_changes, sidecar, destination, message in cases:
            with self.subTest(message):
                editor = unreal.reset()
                for key, value in editor_changes.items():
                    setattr(editor, key, value)
                self.write_sidecar(**sidecar)
                with self.assertRaises(velmora.ImportFailure) as caught:
                    velmora.import_model(self.fbx, destination)
                self.assertEqual(str(caught.exception), message)
                if message.startswith(("This", "Export", "Use")):
                    self.assertEqual(editor.imports, [])

    def test_skeletal_import_with_materials(self):
        self.write_sidecar(bom=True)
        result = velmora.import_model(self.fbx)
        editor = self.editor
        self.assertEqual(result["folder"], "/Game/Velmora/Model")
        self.assertEqual((result["materials"], result["textures"]), (1, 3))
        self.assertIn("/Game/Velmora/Model/Velmora_MotionPrecision", result["objects"])
        self.assertEqual(sorted(result["objects"]), sorted(editor.saved))
        options = editor.imports[0].properties["options"].properties
        self.assertEqual((options["import_as_skeletal"], options["import_animations"], options["import_materials"]),
                         (True, True, False))
        self.assertEqual(options["anim_sequence_import_data"].properties["custom_sample_rate"], 30)
        textures = dict((p.rsplit("/", 1)[1], a) for p, a in editor.assets.items() if isinstance(a, unreal.Texture2D))
        self.assertEqual(sorted(textures), ["T_001_BaseColor_color", "T_002_Normal_normal", "T_003_000_Roughness_roughness"])
        self.assertEqual([textures[n].properties["srgb"] for n in sorted(textures)], [True, False, False])
        self.assertTrue(textures["T_002_Normal_normal"].properties["flip_green_channel"])
        material = editor.assets["/Game/Velmora/Model/Materials/M_VL_M0000"]
        self.assertEqual((material.properties["blend_mode"], material.properties["two_sided"], material.compiled),
                         ("BLEND_MASKED", True, True))
        self.assertEqual(sorted(material.channels), sorted(["MP_BASE_COLOR", "MP_NORMAL", "MP_ROUGHNESS", "MP_METALLIC",
                                                            "MP_AMBIENT_OCCLUSION", "MP_EMISSIVE_COLOR",
                                                            "MP_OPACITY_MASK"]))
        emissive, _ = material.channels["MP_EMISSIVE_COLOR"]
        self.assertEqual(emissive.properties["const_b"], 3.0)
        normal, pin = material.channels["MP_NORMAL"]
        self.assertEqual(pin, "RGB")
        custom, _ = normal.inputs["UVs"]
        self.assertIn("1.0 - UV.y", custom.properties["code"])
        self.assertEqual(custom.inputs["UV"][0].properties["coordinate_index"], 2)
        mesh = editor.assets["/Game/Velmora/Model/SK_Loadout"]
        self.assertIs(mesh.properties["materials"][0].properties["material_interface"], material)
        anim = editor.assets["/Game/Velmora/Model/SK_Loadout_Anim"]
        self.assertFalse(anim.properties["allow_frame_stripping"])
        self.assertEqual(editor.logs, ["Velmora imported: /Game/Velmora/Model"])

    def test_a_static_model_ignores_animation_and_a_second_import_gets_its_own_folder(self):
        self.write_sidecar(skeletal=False, animated=True, records=[dict(RECORD, maps={})])
        first = velmora.import_model(self.fbx, "/Game/Items")
        second = velmora.import_model(self.fbx, "/Game/Items")
        self.assertEqual((first["folder"], second["folder"]), ("/Game/Items/Model", "/Game/Items/Model_2"))
        self.assertFalse(any(p.endswith("Velmora_MotionPrecision") for p in self.editor.assets))
        options = self.editor.imports[0].properties["options"].properties
        self.assertEqual((options["import_as_skeletal"], options["import_animations"]), (False, False))
        self.assertIn("SM_Item", first["objects"][0])

    def test_an_export_folder_imports_the_all_folder_in_name_order(self):
        os.makedirs(os.path.join(self.folder, "All"))
        for name in ("b.fbx", "a.FBX", "c.txt"):
            open(os.path.join(self.folder, "All", name), "w").close()
        self.assertEqual([os.path.basename(p) for p in velmora.fbx_files(self.folder)], ["a.FBX", "b.fbx"])
        shutil.rmtree(os.path.join(self.folder, "All"))
        self.assertEqual([os.path.basename(p) for p in velmora.fbx_files(self.folder)], ["Model.fbx"])
        os.remove(self.fbx)
        with self.assertRaisesRegex(velmora.ImportFailure,
                                    "^Keep this script next to the exported All folder or FBX model.$"):
            velmora.fbx_files(self.folder)


if __name__ == "__main__":
    unittest.main()
