"""Real Blender conversions of the test models through the program's export sessions.

One velmora-ipc --calls run holds an export session per format and material profile, each with its
fixtures as files, so every session's finishing runs convert.py once. One more Blender start
re-imports each output with check.py, which writes its facts as JSON.
"""

import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

import numpy

import collada_scene

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "../../.."))

BLENDER = os.environ.get("VELMORA_TEST_BLENDER", "blender")
IPC = os.environ.get("VELMORA_TEST_IPC", os.path.join(ROOT, "build/tools/ipc/velmora-ipc"))
PROBE_REPORT = 'VELMORA_EXPORT_TOOLS {"version": "3.4.1", "gltf": true, "fbx": true, "dae": true}'

# name, fixture, format, material profile, animated
CASES = [
    ("static-fbx", "static", "fbx", "cinema4d-standard", False),
    ("static-unreal", "static", "fbx", "unreal-engine-5", False),
    ("pbr-c4d", "pbr", "dae", "cinema4d-standard", False),
    ("pair-fbx", "two-armatures", "fbx", "blender", True),
    ("pair-c4d", "two-armatures", "dae", "cinema4d-standard", True),
    ("pair-unreal", "two-armatures", "fbx", "unreal-engine-5", True),
    ("charm-unreal", "charm", "fbx", "unreal-engine-5", True),
    ("charm-c4d", "charm", "dae", "cinema4d-octane", True),
    ("unnamed-blender", "unnamed", "dae", "blender", False),
    ("unnamed-c4d", "unnamed", "dae", "cinema4d-standard", False),
    ("knife-dae", "knife", "dae", "blender", False),
    ("knife-c4d", "knife", "dae", "cinema4d-standard", False),
    ("charm-dae", "charm", "dae", "blender", True),
    ("agent-fbx", "agent-rifle", "fbx", "blender", True),
    ("agent-dae", "agent-rifle", "dae", "blender", True),
    ("lifted-fbx", "lifted-pair", "fbx", "blender", True),
    ("lifted-dae", "lifted-pair", "dae", "blender", True),
    ("lifted-c4d", "lifted-pair", "dae", "cinema4d-standard", True),
    ("lifted-still-fbx", "lifted-pair", "fbx", "cinema4d-standard", False),
    ("lifted-still-c4d", "lifted-pair", "dae", "cinema4d-octane", False),
    ("accessories-fbx", "rifle-accessories", "fbx", "blender", True),
    ("accessories-dae", "rifle-accessories", "dae", "blender", True),
    ("accessories-c4d", "rifle-accessories", "dae", "cinema4d-standard", True),
    ("accessories-c4d-fbx", "rifle-accessories", "fbx", "cinema4d-standard", True),
    ("accessories-unreal", "rifle-accessories", "fbx", "unreal-engine-5", True),
]
# The mesh whose centre check.py follows through the frames, by fixture.
PROBES = {"charm": "Charm", "knife": "KnifeBlade"}
# Fixtures whose every mesh check.py follows, vertex by vertex, at its probe frames (0, 30 and 60: the
# start, middle and end of the one-second clip). The COLLADA outputs are read by collada_scene instead.
WHOLE_MESHES = {"agent-rifle", "lifted-pair", "rifle-accessories"}
CLIP_TIMES = (0.0, 0.5, 1.0)


def file_name(fixture):
    return fixture + " é"


def png_header(path):
    with open(path, "rb") as stream:
        data = stream.read(33)
    width, height, depth, colour_type = struct.unpack(">IIBB", data[16:26])
    return width, height, depth, colour_type


def export_calls(sessions, fixtures):
    """The calls of one velmora-ipc run: begin, one part per file and finish for every session."""
    calls = []
    for (fmt, profile), cases in sessions:
        begin = len(calls) + 1
        files = [{"name": file_name(fixture), "animated": animated} for _, fixture, animated in cases]
        calls.append({"command": "begin_model_export", "args": {"request": {
            "name": "%s %s" % (fmt, profile), "format": fmt, "materialProfile": profile, "files": files}}})
        for index, (_, fixture, _) in enumerate(cases):
            calls.append({"command": "write_export_glb", "body": os.path.join(fixtures, fixture + ".glb"),
                          "headers": {"x-velmora-export": "@%d" % begin, "x-velmora-part": str(index)}})
        calls.append({"command": "finish_model_export",
                      "args": {"id": "@%d" % begin, "progress": {"__velmoraChannel": begin}}})
    return calls


class ConversionTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="velmora-convert-")
        fixtures = os.path.join(cls.work, "glb")
        subprocess.run(["node", os.path.join(ROOT, "tests/model_export/fixtures/make-fixtures.mjs"), fixtures], check=True)
        sessions = {}
        for name, fixture, fmt, profile, animated in CASES:
            sessions.setdefault((fmt, profile), []).append((name, fixture, animated))
        sessions = list(sessions.items())
        data, home, destination = (os.path.join(cls.work, d) for d in ("qa", "home", "D"))
        for folder in (data, home, destination):
            os.makedirs(folder)
        calls = os.path.join(cls.work, "calls.jsonl")
        with open(calls, "w", encoding="utf-8") as stream:
            stream.write("".join(json.dumps(call) + "\n" for call in export_calls(sessions, fixtures)))
        # The discovery gives Blender's probe 15 s, which a cold Blender on a loaded machine can miss:
        # the probe is answered at once, and the conversions run in the real Blender.
        blender = os.path.join(cls.work, "tool", "blender")
        os.makedirs(os.path.dirname(blender))
        with open(blender, "w", encoding="utf-8") as stream:
            stream.write("#!/bin/sh\ncase \"$*\" in *VELMORA_EXPORT_TOOLS*) echo '" + PROBE_REPORT + "'; exit 0;; esac\n"
                         "exec '" + BLENDER + "' \"$@\"\n")
        os.chmod(blender, 0o700)
        env = dict(os.environ, HOME=home, VELMORA_QA_DATA_DIR=data, BLENDER_PATH=blender)
        for name in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "VELMORA_C4D_R21_PATH"):
            env.pop(name, None)
        with open(os.path.join(data, "qa-dialog-answers.json"), "w", encoding="utf-8") as stream:
            json.dump([{"dialog": "folder", "path": destination}] * len(sessions), stream)
        cls.run_result = subprocess.run([IPC, "--calls", calls], env=env, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, text=True, errors="replace", timeout=1200)
        answers = [line for line in cls.run_result.stdout.splitlines() if line.startswith('"')]
        cls.folders = [json.loads(line) for line in answers[1::2]] if len(answers) == 2 * len(sessions) else []
        cls.outputs = {}
        probes = {}
        whole = {}
        for folder, ((fmt, _), cases) in zip(cls.folders, sessions):
            for name, fixture, _ in cases:
                cls.outputs[name] = os.path.join(folder, file_name(fixture) + "." + fmt)
                probes[name] = PROBES.get(fixture, "Charm")
                whole[name] = fixture in WHOLE_MESHES and fmt != "dae"
        checks = [{"file": output, "probe": probes[name], "vertices": whole[name]}
                  for name, output in cls.outputs.items()]
        if "unnamed-blender" in cls.outputs:
            checks.append({"file": os.path.splitext(cls.outputs["unnamed-blender"])[0] + ".blend"})
        for fixture in sorted(set(PROBES) | WHOLE_MESHES):
            checks.append({"file": os.path.join(fixtures, fixture + ".glb"), "probe": PROBES.get(fixture),
                           "vertices": fixture in WHOLE_MESHES})
        with open(os.path.join(cls.work, "checks.json"), "w", encoding="utf-8") as stream:
            json.dump(checks, stream)
        facts_path = os.path.join(cls.work, "facts.json")
        cls.check_result = subprocess.run(
            [BLENDER, "--background", "--factory-startup", "--disable-autoexec", "--python-exit-code", "1",
             "--python", os.path.join(HERE, "check.py"), "--", "unused", os.path.join(cls.work, "checks.json"),
             facts_path],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, errors="replace", timeout=600)
        cls.facts = {}
        if os.path.exists(facts_path):
            with open(facts_path, encoding="utf-8") as stream:
                cls.facts = dict((f["file"], f) for f in json.load(stream))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def fact(self, name):
        return self.facts[self.outputs[name]]

    def sidecar(self, name):
        with open(os.path.splitext(self.outputs[name])[0] + " Materials.json", encoding="utf-8") as stream:
            return json.load(stream)

    def test_every_session_finishes_into_its_folder(self):
        self.assertEqual(self.run_result.returncode, 0, self.run_result.stdout + self.run_result.stderr[-4000:])
        self.assertEqual(len(self.folders), len(set((fmt, profile) for _, _, fmt, profile, _ in CASES)),
                         self.run_result.stdout)
        for name, output in self.outputs.items():
            with self.subTest(name):
                self.assertTrue(os.path.isfile(output), output)
        self.assertEqual(self.check_result.returncode, 0, self.check_result.stdout[-4000:])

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
            "knife-dae": (1, ["Knife"], ["Blade", "Root"], ["Steel"]),
            "knife-c4d": (1, ["Knife"], ["Blade", "Root"], ["VL_M0000"]),
            "charm-dae": (2, ["Weapon"], ["Bone", "Root"], ["Charm", "WeaponSkin"]),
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
        for name, scale in (("charm-unreal", 1.0), ("charm-c4d", 100.0), ("charm-dae", 1.0)):
            with self.subTest(name):
                fact = self.fact(name)
                self.assertIn([0.0, 60.0], fact["actions"])
                for got, want in zip(fact["probe"], reference):
                    for a, b in zip(got, want):
                        self.assertAlmostEqual(a, b * scale, delta=0.01 * scale)
        self.assertEqual(self.fact("pair-fbx")["actions"], [[0.0, 60.0]])

    def assert_meshes_follow(self, reference, meshes):
        """Every mesh's world vertices within 1 mm of the reference at each clip time."""
        self.assertEqual(sorted(meshes), sorted(reference))
        for mesh, frames in reference.items():
            for time, want, got in zip(CLIP_TIMES, frames, meshes[mesh]):
                self.assertEqual(len(got), len(want), mesh)
                error = numpy.linalg.norm(numpy.asarray(got) - numpy.asarray(want), axis=1).max()
                self.assertLess(error, 0.001, "%s at %.1f s" % (mesh, time))

    def test_a_rifle_with_bones_of_its_own_follows_the_agent_clip(self):
        reference = self.facts[os.path.join(self.work, "glb", "agent-rifle.glb")]["vertices"]
        self.assertEqual(sorted(reference), ["AgentBody", "RifleBody", "RifleMagazine"])
        outputs = {
            "agent-fbx": lambda: self.fact("agent-fbx")["vertices"],
            "agent-dae": lambda: collada_scene.mesh_vertices(self.outputs["agent-dae"], CLIP_TIMES),
        }
        for name, read in outputs.items():
            with self.subTest(name):
                self.assert_meshes_follow(reference, read())

    def test_actors_placed_above_their_armatures_stay_on_their_bones(self):
        # Animated outputs follow the GLB's clip; a still DAE keeps the pose of the still FBX.
        clip = self.facts[os.path.join(self.work, "glb", "lifted-pair.glb")]["vertices"]
        still = self.fact("lifted-still-fbx")["vertices"]
        self.assertEqual(len(clip), 6)
        fbx = lambda name: self.fact(name)["vertices"]
        collada = lambda name: collada_scene.mesh_vertices(self.outputs[name], CLIP_TIMES)
        outputs = [
            ("lifted-fbx", clip, fbx),
            ("lifted-dae", clip, collada),
            ("lifted-c4d", clip, collada),
            ("lifted-still-c4d", still, collada),
        ]
        for name, reference, read in outputs:
            with self.subTest(name):
                self.assert_meshes_follow(reference, read(name))

    def test_a_sticker_and_a_charm_follow_the_rifle_they_hang_on(self):
        # The rifle's armature is joined into the agent's; what hangs on it keeps its motion.
        reference = self.facts[os.path.join(self.work, "glb", "rifle-accessories.glb")]["vertices"]
        self.assertEqual(sorted(reference), ["AgentBody", "RifleBody", "RifleCharm", "RifleMagazine", "RifleSticker"])
        for name in ("accessories-fbx", "accessories-dae", "accessories-c4d", "accessories-c4d-fbx", "accessories-unreal"):
            with self.subTest(name):
                if self.outputs[name].endswith(".dae"):
                    meshes = collada_scene.mesh_vertices(self.outputs[name], CLIP_TIMES)
                else:
                    meshes = self.fact(name)["vertices"]
                self.assert_meshes_follow(reference, meshes)

    def test_still_collada_keeps_a_pose_off_the_bind_pose(self):
        reference = self.facts[os.path.join(self.work, "glb", "knife.glb")]["probe"]
        self.assertEqual(reference[0], [0.0, 0.0, 1.1])
        for name in ("knife-dae", "knife-c4d"):
            with self.subTest(name):
                for got, want in zip(self.fact(name)["probe"], reference):
                    for a, b in zip(got, want):
                        self.assertAlmostEqual(a, b, delta=0.001)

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
        self.assertEqual(static["velmoraPbr"]["materials"][0]["maps"], {"color": "static é Textures/001_BaseColor.png"})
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
