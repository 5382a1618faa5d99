"""The Cinema 4D importer and materials adapter over the stub `c4d` package."""

import io
import json
import os
import shutil
import sys
import tempfile
import types
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "../.."))
CARRIED = os.path.join(ROOT, "src/model_export/carried/cinema4d")
sys.path.insert(0, os.path.join(HERE, "stubs"))
import c4d  # noqa: E402


def load(name, file_name):
    module = types.ModuleType(name)
    module.__file__ = os.path.join(CARRIED, file_name)
    with io.open(module.__file__, "rb") as stream:
        exec(compile(stream.read(), module.__file__, "exec"), module.__dict__)
    return module


importer = load("velmora_import", "Velmora Import DAE.py")
materials = load("velmora_materials", "Velmora Materials.py")

DAE = """<?xml version="1.0" encoding="utf-8"?>
<COLLADA xmlns="http://www.collada.org/2005/11/COLLADASchema" version="1.4.1">
  <library_images>{images}</library_images>
  <library_effects>{effects}</library_effects>
  <library_materials>{materials}</library_materials>
</COLLADA>
"""
EFFECT = """<effect id="e{n}"><profile_COMMON>
  <newparam sid="s{n}-surface"><surface type="2D"><init_from>i{n}</init_from></surface></newparam>
  <newparam sid="s{n}-sampler"><sampler2D><source>s{n}-surface</source></sampler2D></newparam>
  <technique sid="common"><lambert><diffuse><texture texture="s{n}-sampler" texcoord="UVMap"/></diffuse></lambert>
  </technique></profile_COMMON></effect>"""


def gltf_material(name, color, normal=None, packed=None, **more):
    material = {"pbrMetallicRoughness": {"baseColorTexture": {"index": color}, "roughnessFactor": 0.25}}
    if name is not None:
        material["name"] = name
    if normal is not None:
        material["normalTexture"] = {"index": normal, "scale": 0.5}
    if packed is not None:
        material["pbrMetallicRoughness"]["metallicRoughnessTexture"] = {"index": packed}
    material.update(more)
    return material


class Cinema4DTestBase(unittest.TestCase):
    def setUp(self):
        self.state = c4d.reset()
        self.folder = tempfile.mkdtemp(prefix="velmora-c4d-")
        os.makedirs(os.path.join(self.folder, "tex"))
        self.images = ["01-001_BaseColor.png", "01-002_BaseColor.png", "01-003_Normal.png", "01-004_ORM.png",
                       "01-001-000_Roughness.png"]
        for name in self.images:
            open(os.path.join(self.folder, "tex", name), "wb").close()
        self.dae = os.path.join(self.folder, "Model.dae")

    def tearDown(self):
        shutil.rmtree(self.folder)

    def write(self, names, colour_images, sidecar):
        images = "".join('<image id="i%d"><init_from>tex/%s</init_from></image>' % (n, f)
                         for n, f in enumerate(colour_images))
        effects = "".join(EFFECT.format(n=n) for n in range(len(colour_images)))
        mats = "".join('<material id="m%d" name="%s"><instance_effect url="#e%d"/></material>' % (n, name, n)
                       for n, name in enumerate(names))
        with io.open(self.dae, "w", encoding="utf-8") as stream:
            stream.write(DAE.format(images=images, effects=effects, materials=mats))
        if sidecar is not None:
            with io.open(os.path.join(self.folder, "Model Materials.json"), "w", encoding="utf-8-sig") as stream:
                stream.write(json.dumps(sidecar))

    def sidecar(self, gltf_materials, **keys):
        sidecar = {"images": [{"uri": "tex/" + name} for name in self.images],
                   "textures": [{"source": n} for n in range(len(self.images))],
                   "materials": gltf_materials}
        sidecar.update(keys)
        return sidecar


class ImporterRulesTest(Cinema4DTestBase):
    def test_timelines(self):
        self.assertEqual(importer.check_timeline({"fps": 59.6, "start": 0, "end": 2.5}), (60, 0.0, 2.5))
        for timeline in ({"fps": 0, "start": 0, "end": 1}, {"fps": 241, "start": 0, "end": 1},
                         {"fps": 60, "start": 2, "end": 1}, {"fps": 60, "start": -1, "end": 1},
                         {"fps": 60, "start": 0, "end": 86401}, {"fps": float("nan"), "start": 0, "end": 1},
                         {"fps": 60, "start": 0}, {"fps": "x", "start": 0, "end": 1}, None):
            with self.assertRaisesRegex(importer.ImportFailure, "^Invalid Velmora animation timeline.$"):
                importer.check_timeline(timeline)

    def test_material_matching(self):
        sidecar = self.sidecar([gltf_material("VL_M0000", 0), gltf_material("Twin", 0), gltf_material("Twin", 1),
                                gltf_material(None, 1)])
        cases = [("VL_M0000", None, 0), ("Twin", "C:\\x\\tex\\01-002_BaseColor.png", 2),
                 ("Twin", "tex/01-001_BaseColor.png", 1), ("Material_3", None, 3), ("Other", "tex/01-002_BaseColor.png", None)]
        for name, colour, index in cases:
            with self.subTest(name=name, colour=colour):
                if index is None:
                    with self.assertRaisesRegex(importer.ImportFailure, "^Cannot match the imported material: Other$"):
                        importer.match_material(name, colour, sidecar)
                else:
                    self.assertEqual(importer.match_material(name, colour, sidecar), index)
        for name in ("Twin", "Material_0"):
            with self.assertRaisesRegex(importer.ImportFailure, "^Cannot match the imported material: " + name):
                importer.match_material(name, None, sidecar)

    def test_map_paths_stay_in_tex(self):
        outside = tempfile.mkdtemp(prefix="velmora-outside-")
        self.addCleanup(shutil.rmtree, outside)
        open(os.path.join(outside, "secret.png"), "wb").close()
        os.symlink(os.path.join(outside, "secret.png"), os.path.join(self.folder, "tex", "link.png"))
        os.symlink(outside, os.path.join(self.folder, "tex", "linked"))
        self.assertEqual(importer.check_map_path(self.folder, "tex/01-001_BaseColor.png"),
                         os.path.join(os.path.realpath(self.folder), "tex", "01-001_BaseColor.png"))
        for path in ("tex/..", "tex/.", "tex/", "other/01-001_BaseColor.png", "tex/sub/a.png", "tex/c:a.png",
                     "tex/missing.png", "tex/link.png", "tex/linked/secret.png", "tex%2F..%2F..%2Fsecret.png",
                     "01-001_BaseColor.png", None):
            with self.subTest(path):
                with self.assertRaisesRegex(importer.ImportFailure, "^Cannot find the exported texture: "):
                    importer.check_map_path(self.folder, path)
            with self.subTest(adapter=path):
                with self.assertRaises(materials.MaterialFailure):
                    materials.map_file(self.folder, path)

    def test_uv_sets_and_metadata_versions(self):
        baked = {"roughness": {}, "normal": {}}
        normal = gltf_material("A", 0, normal={"index": 2, "texCoord": 1})
        normal["normalTexture"] = {"index": 2, "texCoord": 1}
        packed = gltf_material("B", 0)
        packed["pbrMetallicRoughness"]["metallicRoughnessTexture"] = {
            "index": 3, "extensions": {"KHR_texture_transform": {"texCoord": 1}}}
        sidecar = self.sidecar([normal, packed])
        with self.assertRaisesRegex(importer.ImportFailure, "^Normal and color UV sets differ: A$"):
            importer.material_plan(sidecar, 0, self.folder, baked)
        with self.assertRaisesRegex(importer.ImportFailure, "^Roughness and color UV sets differ: B$"):
            importer.material_plan(sidecar, 1, self.folder, baked)
        baked["roughness"][1] = "tex/01-001-000_Roughness.png"
        self.assertEqual(importer.material_plan(sidecar, 1, self.folder, baked)["roughness_value"], 1.0)
        for metadata in ({"version": 2}, [], {"roughness": []}):
            with self.assertRaisesRegex(importer.ImportFailure,
                                        "^This Velmora material metadata version is not supported.$"):
                importer.baked_maps({"velmoraC4d": metadata})

    def test_dae_suffix_and_project_place(self):
        for path in ("model.fbx", "", "model.dae.txt"):
            with self.assertRaisesRegex(importer.ImportFailure, "^Select a Velmora .dae file.$"):
                importer.read_dae(path)
        with self.assertRaisesRegex(importer.ImportFailure,
                                    "^Keep the native project beside the DAE file and its tex folder.$"):
            importer.save_project(self.dae, os.path.join(self.folder, "tex", "Model.c4d"))
        self.assertEqual(self.state.settings_during_load, [])


class ImporterFlowTest(Cinema4DTestBase):
    def test_standard_profile_without_pbr_metadata(self):
        gltf = [gltf_material("VL_M0000", 0, normal=2, packed=3, extras={"velmoraOriginalName": "Blade Paint"})]
        self.write(["VL_M0000"], ["01-001_BaseColor.png"],
                   self.sidecar(gltf, velmoraTimeline={"fps": 60, "start": 0.5, "end": 2}))
        document = importer.read_dae(self.dae)
        self.assertEqual(document[c4d.DOCUMENT_DOCUNIT].GetUnitScale(), (1.0, c4d.DOCUMENT_UNIT_CM))
        self.assertEqual(document.timeline, {"fps": 60, "min": 0.5, "loop_min": 0.5, "max": 2.0, "loop_max": 2.0,
                                             "now": 0.5})
        self.assertEqual(document.path, self.folder)
        material = document.GetMaterials()[0]
        tex = os.path.join(os.path.realpath(self.folder), "tex")
        self.assertEqual(material[c4d.MATERIAL_COLOR_SHADER][c4d.BITMAPSHADER_FILENAME],
                         os.path.join(tex, "01-001_BaseColor.png"))
        self.assertEqual(material[c4d.MATERIAL_NORMAL_SHADER][c4d.BITMAPSHADER_FILENAME],
                         os.path.join(tex, "01-003_Normal.png"))
        self.assertEqual((material[c4d.MATERIAL_NORMAL_STRENGTH], material[c4d.MATERIAL_NORMAL_REVERSEY]), (0.5, True))
        self.assertEqual([layer.GetName() for layer in material.layers], ["Velmora Roughness"])
        base = material.layers[0].GetDataID()
        self.assertEqual(material[base + c4d.REFLECTION_LAYER_MAIN_VALUE_ROUGHNESS], 0.25)
        colorizer = material[base + c4d.REFLECTION_LAYER_MAIN_SHADER_ROUGHNESS]
        self.assertEqual(colorizer[c4d.SLA_COLORIZER_INPUT], c4d.SLA_COLORIZER_INPUT_GREEN)
        self.assertEqual(colorizer[c4d.SLA_COLORIZER_TEXTURE][c4d.BITMAPSHADER_FILENAME],
                         os.path.join(tex, "01-004_ORM.png"))
        self.assertEqual(material.user_data, {"velmoraOriginalName": ("user", "velmoraOriginalName")})
        self.assertEqual(material[("user", "velmoraOriginalName")], "Blade Paint")

    def test_the_loaders_animation_setting_comes_back_after_a_failed_load(self):
        self.write(["VL_M0000"], ["01-001_BaseColor.png"], self.sidecar([gltf_material("VL_M0000", 0)]))
        self.state.loader_settings[0][c4d.COLLADA14IMPORT_ANIMATION] = False
        self.state.import_fails = True
        with self.assertRaisesRegex(importer.ImportFailure, "^Cinema 4D could not import the DAE file.$"):
            importer.read_dae(self.dae)
        self.assertEqual(self.state.settings_during_load[0][0], {c4d.COLLADA14IMPORT_ANIMATION: True})
        self.assertEqual(self.state.settings_during_load[0][1], {c4d.COLLADA15IMPORT_ANIMATION: True})
        self.assertEqual(self.state.loader_settings[0], {c4d.COLLADA14IMPORT_ANIMATION: False})
        self.assertEqual(self.state.loader_settings[1], {c4d.COLLADA15IMPORT_ANIMATION: None})

    def test_save_project(self):
        self.write(["VL_M0000"], ["01-001_BaseColor.png"], self.sidecar([gltf_material("VL_M0000", 0)]))
        project = os.path.join(self.folder.upper() if os.name == "nt" else self.folder, "Model.c4d")
        self.assertEqual(importer.save_project(self.dae, project), project)
        with io.open(project, encoding="utf-8") as stream:
            self.assertTrue(stream.read().startswith("C4D-STUB\n"))
        self.assertEqual(self.state.saved, [(project, c4d.SAVEDOCUMENTFLAGS_DONTADDTORECENTLIST,
                                             c4d.FORMAT_C4DEXPORT)])
        self.state.save_fails = True
        with self.assertRaisesRegex(importer.ImportFailure, "^Cinema 4D could not save the native project.$"):
            importer.save_project(self.dae, project)

    def test_octane_profile_replaces_materials_only_when_octane_is_there(self):
        record = {"index": 0, "name": "VL_M0000", "color": [1, 1, 1], "roughness": 1.0, "metallic": 0.0,
                  "emission": [1, 0, 0], "emissionStrength": 2.0, "ior": 1.4,
                  "maps": {"color": "tex/01-001_BaseColor.png", "roughness": "tex/01-001-000_Roughness.png"}}
        sidecar = self.sidecar([gltf_material("VL_M0000", 0)],
                               velmoraPbr={"version": 1, "profile": "cinema4d-octane", "materials": [record]})
        self.write(["VL_M0000"], ["01-001_BaseColor.png"], sidecar)
        with self.assertRaisesRegex(importer.ImportFailure,
                                    "^Install/enable Octane for this Cinema 4D version, then run this importer again.$"):
            importer.read_dae(self.dae)
        self.state.installed.add(1029525)
        document = importer.read_dae(self.dae)
        [material] = document.GetMaterials()
        self.assertEqual((material.kind, material.GetName()), (1029501, "VL_M0000"))
        self.assertIs(document.objects[0].tags[0].GetMaterial(), material)
        diffuse = material[c4d.OCT_MATERIAL_DIFFUSE_LINK]
        self.assertEqual((diffuse.GetName(), diffuse[c4d.IMAGETEXTURE_GAMMA]), ("Velmora color", 2.2))
        self.assertEqual(material[c4d.OCT_MATERIAL_ROUGHNESS_LINK][c4d.IMAGETEXTURE_GAMMA], 1.0)
        self.assertEqual(material[c4d.OCT_MATERIAL_INDEX], 1.4)
        self.assertEqual(material[c4d.OCT_MATERIAL_EMISSION][c4d.TEXEMISSION_POWER], 2.0)
        self.assertEqual([p.kind for p in document.render_data.posts], [1029525])
        self.assertEqual(document.render_data[c4d.RDATA_RENDERENGINE], 1029525)


class MaterialsAdapterTest(Cinema4DTestBase):
    def test_refusals_leave_the_scene_unchanged(self):
        old = c4d.BaseMaterial(c4d.Mmaterial, "VL_M0000")
        document = c4d.BaseDocument(self.dae, [old])
        good = {"maps": {"color": "tex/01-001_BaseColor.png"}}
        cases = [
            ({"version": 2, "profile": "cinema4d-octane", "materials": [good]}, set(), 2024000,
             "Unsupported Velmora PBR metadata."),
            ({"version": 1, "profile": "cinema4d-octane", "materials": [{"maps": {"color": "tex/../x.png"}}]},
             {1029525}, 2024000, "Invalid material texture path."),
            ({"version": 1, "profile": "cinema4d-octane", "materials": [{"maps": {"normal": "tex/gone.png"}}]},
             {1029525}, 2024000, "Missing texture: tex/gone.png"),
            ({"version": 1, "profile": "cinema4d-redshift", "materials": [good]}, {1036219}, 21000,
             "The Redshift node profile requires Cinema 4D 2023 or newer. Use Octane or Standard in R21."),
        ]
        for pbr, installed, version, message in cases:
            with self.subTest(message):
                self.state.installed = installed
                self.state.version = version
                with self.assertRaises(materials.MaterialFailure) as caught:
                    materials.apply_renderer(document, self.folder, pbr, [(old, 0)])
                self.assertEqual(str(caught.exception), message)
                self.assertEqual(document.GetMaterials(), [old])

    def test_emission_weight(self):
        self.assertEqual(materials.emission_weight({"emission": [0, 0, 0], "emissionStrength": 4}), 0.0)
        self.assertEqual(materials.emission_weight({"emission": [0, 0.1, 0], "emissionStrength": 4}), 4.0)


if __name__ == "__main__":
    unittest.main()
