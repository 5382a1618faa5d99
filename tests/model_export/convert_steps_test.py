"""The plain steps of convert.py, run with the system Python and NumPy (no Blender)."""

import importlib.util
import math
import os
import tempfile
import unittest
import zlib

import numpy

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "../.."))
spec = importlib.util.spec_from_file_location("convert", os.path.join(ROOT, "src/model_export/carried/convert.py"))
convert = importlib.util.module_from_spec(spec)
spec.loader.exec_module(convert)

DAE = """<?xml version="1.0" encoding="utf-8"?>
<COLLADA xmlns="http://www.collada.org/2005/11/COLLADASchema" version="1.4.1">
  <asset><unit name="meter" meter="1"/></asset>
  <library_images><image id="i"><init_from>{image}</init_from></image></library_images>
  <library_geometries><geometry id="g"><mesh>
    <source id="p"><float_array id="pa" count="{count}">{positions}</float_array>
      <technique_common><accessor source="#pa" count="1" stride="3"/></technique_common></source>
    <vertices id="v"><input semantic="POSITION" source="#p"/></vertices>
  </mesh></geometry></library_geometries>
  <library_animations><animation id="a">
    <source id="a-input"><float_array id="ai" count="2">0 1</float_array></source>
    <source id="a-output"><float_array id="ao" count="{out_count}">{outputs}</float_array>
      <technique_common><accessor source="#ao" count="2" stride="16"/></technique_common></source>
    <source id="a-interpolation"><Name_array id="an" count="2">LINEAR LINEAR</Name_array></source>
    <sampler id="a-sampler"><input semantic="INPUT" source="#a-input"/><input semantic="OUTPUT" source="#a-output"/>
      <input semantic="INTERPOLATION" source="#a-interpolation"/></sampler>
    <channel source="#a-sampler" target="n/transform"/>
  </animation></library_animations>
  <library_visual_scenes><visual_scene id="s"><node id="n" name="n">
    <matrix sid="transform">1 0 0 2 0 1 0 3 0 0 1 4 0 0 0 1</matrix>
  </node></visual_scene></library_visual_scenes>
</COLLADA>
"""
IDENTITY = "1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1"
# A still armature as Blender's exporter writes it: the object node and a joint named after its bone.
STILL_DAE = """<?xml version="1.0" encoding="utf-8"?>
<COLLADA xmlns="http://www.collada.org/2005/11/COLLADASchema" version="1.4.1">
  <asset><unit name="meter" meter="1"/></asset>
  <library_geometries><geometry id="g"><mesh/></geometry></library_geometries>
  <library_visual_scenes><visual_scene id="s"><node id="Rig" name="Rig" type="NODE">
    <matrix sid="transform">1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1</matrix>
    <node id="Rig_Bone_L" name="Bone.L" sid="Bone_L" type="JOINT">
      <matrix sid="transform">1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1</matrix>
    </node>
  </node></visual_scene></library_visual_scenes>
  <scene><instance_visual_scene url="#s"/></scene>
</COLLADA>
"""
TURN = "0 -1 0 1 1 0 0 0 0 0 1 0 0 0 0 1"  # a quarter turn about Z, moved one metre along X


class PlainStepsTest(unittest.TestCase):
    def test_instruction_records_default_to_the_standard_cinema4d_profile(self):
        records = convert.instruction_records([{"source": "a", "output": "b.fbx", "animated": True},
                                               {"source": "c", "output": "d.dae", "profile": "blender"}])
        self.assertEqual([r["profile"] for r in records], ["cinema4d-standard", "blender"])

    def test_output_format(self):
        for output, answer in (("a/b.fbx", "fbx"), ("a/b.DAE", "dae")):
            self.assertEqual(convert.output_format(output), answer)
        for output, message in (("a/b.obj", "Unsupported Blender export format: .obj"),
                                ("a/b", "Unsupported Blender export format: ")):
            with self.assertRaisesRegex(convert.ConversionError, "^" + message + "$"):
                convert.output_format(output)

    def test_baked_map_names(self):
        for source, count, role, name in (("001_BaseColor.png", 0, "BaseColor", "001-000_BaseColor.png"),
                                          ("01-003_ORM.png", 4, "Roughness", "01-003-004_Roughness.png"),
                                          ("Prefix_01-002_Normal.png", 12, "Normal", "Prefix_01-002-012_Normal.png"),
                                          ("Blade_Colour.png", 1, "BaseColor", "Blade_Colour-001_BaseColor.png")):
            self.assertEqual(convert.baked_map_name(source, count, role), name)

    def test_shortened_object_names(self):
        names = ["models\\weapons\\knife blade", "a/b/knife_blade", "x" * 40, "Ä"]
        self.assertEqual(convert.shortened_names(names), ["knife_blade", "knife_blade_2", "x" * 30, "_"])

    def test_repeated_bone_names_get_numbers(self):
        self.assertEqual(convert.unique_bone_names([["Root", "Bone"], ["Root", "Bone", "Tail"], ["Bone"]]),
                         [["Root", "Bone"], ["Root_2", "Bone_2", "Tail"], ["Bone_3"]])

    def test_frame_range_and_timeline(self):
        self.assertEqual(convert.animation_frame_range([(0.4, 59.2), (3.0, 10.0)]), (0, 60))
        self.assertEqual(convert.animation_frame_range([(5.0, 5.0)]), (5, 6))
        self.assertEqual(convert.timeline(True, 0, 90), {"fps": 60, "start": 0.0, "end": 1.5})
        self.assertEqual(convert.timeline(False, 0, 90), {"fps": 60, "start": 0, "end": 0})

    def test_short_material_names_keep_the_original(self):
        document = {"materials": [{"name": "Paint"}, {}, {"name": "x", "extras": {"k": 1}}]}
        convert.short_material_names(document)
        self.assertEqual(document["materials"], [
            {"name": "VL_M0000", "extras": {"velmoraOriginalName": "Paint"}},
            {"name": "VL_M0001", "extras": {"velmoraOriginalName": "Material_1"}},
            {"name": "VL_M0002", "extras": {"k": 1, "velmoraOriginalName": "x"}}])

    def test_material_record_defaults(self):
        record = convert.material_factors({"alphaMode": "BLEND", "pbrMetallicRoughness": {
            "baseColorFactor": [1, 0.5, 0.25, 0.75]}}, 3)
        self.assertEqual((record["name"], record["originalName"], record["color"], record["opacity"],
                          record["roughness"], record["metallic"], record["ior"], record["emissionStrength"]),
                         ("Material_3", "Material_3", [1, 0.5, 0.25], 0.75, 1.0, 1.0, 1.5, 1.0))

    def test_map_requests_bake_only_what_differs_from_the_source(self):
        document = {"images": [{"uri": "tex/01-001_BaseColor.png"}, {"uri": "tex/01-002_Normal.png"}],
                    "textures": [{"source": 0}, {"source": 1}]}
        plain = {"pbrMetallicRoughness": {"baseColorTexture": {"index": 0}}, "normalTexture": {"index": 1}}
        self.assertEqual([(r[0], r[2]) for r in convert.map_requests(document, plain)],
                         [("color", "copy"), ("normal", "copy")])
        tinted = {"pbrMetallicRoughness": {"baseColorTexture": {"index": 0}, "baseColorFactor": [0.5, 0.5, 0.5, 1]},
                  "normalTexture": {"index": 1, "scale": 0.5}, "alphaMode": "MASK", "alphaCutoff": 0.3,
                  "emissiveTexture": {"index": 0}}
        self.assertEqual([(r[0], r[2], r[3], r[5]) for r in convert.map_requests(document, tinted)],
                         [("color", "color", (0.5, 0.5, 0.5), None), ("normal", "normal", 0.5, None),
                          ("opacity", "alpha", 1.0, 0.3)])

    def test_bakes(self):
        pixel = numpy.array([[[0.5, 0.25, 0.75, 0.4]]])
        srgb_half = convert.linear_to_srgb(convert.srgb_to_linear(numpy.array([0.5])) * 0.5)[0]
        cases = [
            ("color", (0.5, 1.0, 1.0), None, [srgb_half, 0.25, 0.75]),
            ("green", 0.5, None, [0.125] * 3),
            ("blue", 1.0, None, [0.75] * 3),
            ("occlusion", 0.5, None, [0.75] * 3),
            ("alpha", 1.0, 0.5, [0.0] * 3),
            ("alpha", 1.0, 0.4, [1.0] * 3),
            ("alpha", 0.5, None, [0.2] * 3),
        ]
        for operation, factor, cutoff, want in cases:
            with self.subTest(operation):
                got = convert.bake_pixels(pixel.copy(), operation, factor, cutoff)[0, 0]
                numpy.testing.assert_allclose(got, want, atol=1e-6)
        flat = convert.bake_pixels(numpy.array([[[1.0, 0.5, 1.0, 1.0]]]), "normal", 0.0, None)[0, 0]
        numpy.testing.assert_allclose(flat, [0.5, 0.5, 1.0], atol=1e-6)

    def test_png_is_rgb_without_alpha(self):
        for pixels in (numpy.zeros((2, 3, 3)), numpy.zeros((2, 3))):
            data = convert.png_rgb(pixels)
            self.assertEqual(data[:8], b"\x89PNG\r\n\x1a\n")
            self.assertEqual((data[16:24], data[24], data[25]), (b"\0\0\0\3\0\0\0\2", 8, 2))
            self.assertEqual(zlib.decompress(data[41:-16]), b"\0" * (2 * (3 * 3 + 1)))

    def test_euler_decomposition_round_trips_and_stays_continuous(self):
        for angles in ((0.1, 0.2, 0.3), (math.pi / 2, 0.4, 0.0), (-math.pi / 2, 1.0, 0.0), (2.0, -2.5, 3.0)):
            matrix = convert.zxy_matrix((1, 2, 3), angles, (1, 2, 0.5))
            translation, found, scale = convert.decompose_zxy(matrix.reshape(-1))
            numpy.testing.assert_allclose(convert.zxy_matrix(translation, found, scale), matrix, atol=1e-9)
        # A root bone's quarter turn about X as Blender writes it: single precision, a hair off the lock.
        rest = numpy.array([[1, 0, 1.51496e-8, 0], [1.51496e-8, -1.34359e-7, -1, 0], [2.03548e-15, 1, -1.19209e-7, 0],
                            [0, 0, 0, 1]])
        translation, found, scale = convert.decompose_zxy(rest.reshape(-1))
        numpy.testing.assert_allclose(convert.zxy_matrix(translation, found, scale), rest, atol=1e-6)
        previous = None
        for step in range(12):
            matrix = convert.zxy_matrix((0, 0, 0), (0, step * 0.6, 0), (1, 1, 1))
            _, previous_angles, _ = convert.decompose_zxy(matrix.reshape(-1), previous)
            self.assertAlmostEqual(previous_angles[1], step * 0.6, places=9)
            previous = previous_angles

    def test_euler_frames_follow_the_turn_across_the_wrap(self):
        # Several turns about Y, and about X through the point where the other angle triple is nearer.
        for axis in (1, 0):
            sweep = numpy.zeros((40, 3))
            sweep[:, axis] = numpy.linspace(0.0, 4.5 * math.pi, 40)
            matrices = [convert.zxy_matrix((0, 0, 0), angles, (1, 1, 1)).reshape(-1) for angles in sweep]
            _, found, _ = convert.decompose_zxy_frames(matrices)
            for matrix, angles in zip(matrices, found):
                numpy.testing.assert_allclose(convert.zxy_matrix((0, 0, 0), angles, (1, 1, 1)).reshape(-1), matrix,
                                              atol=1e-9)
            self.assertLess(numpy.max(numpy.abs(numpy.diff(found, axis=0))), 1.0)
            if axis == 1:
                numpy.testing.assert_allclose(found[:, 1], sweep[:, 1], atol=1e-9)

    def test_numbers_are_written_as_nine_significant_digits(self):
        slice_size = convert.FORMAT_SLICE
        rng = numpy.random.default_rng(4)
        cases = {
            "empty": [],
            "one": [1.0 / 3.0],
            "still channel": [0.1] * 5,
            "still at minus zero": [-0.0] * 3,
            "zeros of both signs": [0.0, -0.0, 0.0],
            "over two slices": rng.standard_normal(2 * slice_size + 3) * 1e3,
            "exactly one slice": rng.standard_normal(slice_size),
            "long still channel": [2.5e-7] * (slice_size + 1),
        }
        for name, values in cases.items():
            with self.subTest(name):
                expected = " ".join("%.9g" % value for value in numpy.asarray(values, dtype=numpy.float64).tolist())
                self.assertEqual(convert.format_numbers(values), expected)

    def test_spatial_values_must_fill_their_stride(self):
        numpy.testing.assert_allclose(convert.scale_values([1, 2, 3, 4, 5, 6], 3, (0, 1, 2), 100),
                                      [100, 200, 300, 400, 500, 600])
        with self.assertRaisesRegex(convert.ConversionError, "^COLLADA contains incomplete spatial coordinates.$"):
            convert.scale_values([1, 2, 3, 4], 3, (0, 1, 2), 100)


class ColladaTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="velmora-dae-")
        os.makedirs(os.path.join(self.folder, "tex"))
        open(os.path.join(self.folder, "tex", "01-001_BaseColor.png"), "wb").close()
        self.document = {"images": [{"uri": "tex/01-001_BaseColor.png"}]}

    def write(self, image="tex/01-001_BaseColor.png", positions="1 2 3", outputs=IDENTITY + " " + TURN):
        path = os.path.join(self.folder, "m.dae")
        with open(path, "w", encoding="utf-8") as stream:
            stream.write(DAE.format(image=image, positions=positions, count=len(positions.split()),
                                    outputs=outputs, out_count=len(outputs.split())))
        return path

    def test_cinema4d_collada_in_centimetres_with_decomposed_animation(self):
        path = self.write(image="..%5Cother%5C01-001_BaseColor.png")
        convert.adjust_collada(path, self.document, "cinema4d-standard", True)
        with open(path, encoding="utf-8") as stream:
            text = stream.read()
        self.assertTrue(text.startswith("<?xml version='1.0' encoding='utf-8'?>\n<COLLADA xmlns="))
        for fragment in ('<unit name="centimeter" meter="0.01" />', ">100 200 300<", "<init_from>tex/01-001_BaseColor.png<",
                      '<translate sid="translate">200 300 400</translate>', '<rotate sid="rotateY">0 1 0 0</rotate>',
                      'target="n/rotateZ.ANGLE"', 'target="n/translate.X"', 'target="n/scale.Z"',
                      'id="a_translateX-output-array" count="2">0 100<', 'id="a_rotateZ-output-array" count="2">0 90<',
                      'semantic="INPUT" source="#a-input"', 'semantic="INTERPOLATION" source="#a-interpolation"'):
            self.assertIn(fragment, text)
        self.assertEqual(text.count("<animation "), 9)
        self.assertNotIn("<matrix", text)

    def test_other_profiles_keep_units_and_matrices(self):
        path = self.write()
        with open(path, encoding="utf-8") as stream:
            before = stream.read()
        convert.adjust_collada(path, self.document, "3dsmax-vray", True)
        with open(path, encoding="utf-8") as stream:
            self.assertEqual(stream.read(), before)

    def test_refusals(self):
        cases = [
            ({"image": "tex/02-001_BaseColor.png"}, {}, "Collada references a missing texture: 02-001_BaseColor.png"),
            ({"image": "../01-001_BaseColor.png"}, {"images": [{"uri": "01-001_BaseColor.png"}]},
             "Collada references a missing texture: 01-001_BaseColor.png"),
            ({"image": "tex/.."}, {}, "Collada references a missing texture: .."),
            ({"positions": "1 2 3 4"}, {}, "COLLADA contains incomplete spatial coordinates."),
            ({"outputs": "1 2 3"}, {}, "COLLADA contains incomplete spatial coordinates."),
            ({}, {"skins": [{}]}, "Collada did not preserve the geometry or skeleton."),
        ]
        for write_options, document_changes, message in cases:
            with self.subTest(message):
                document = dict(self.document, **document_changes)
                with self.assertRaises(convert.ConversionError) as caught:
                    convert.adjust_collada(self.write(**write_options), document, "cinema4d-octane", True)
                self.assertEqual(str(caught.exception), message)

    def test_sampled_animations_are_written_as_the_exporter_lays_them_out(self):
        path = os.path.join(self.folder, "still.dae")
        with open(path, "w", encoding="utf-8") as stream:
            stream.write(STILL_DAE)
        turn = convert.zxy_matrix((0, 0, 0), (0, 0, math.pi / 2), (1, 1, 1))
        tracks = [
            ("Rig", "Rig_Clip_transform", "Rig", None, numpy.stack([numpy.identity(4)] * 2)),
            ("Rig", "Rig_Clip_Bone.L_pose_matrix", "Rig", "Bone.L", numpy.stack([numpy.identity(4), turn])),
            ("Rig", "Rig_Clip_Gone_pose_matrix", "Rig", "Gone", numpy.stack([turn] * 2)),
        ]
        convert.adjust_collada(path, {}, "blender", True, (numpy.array([0.0, 0.5]), tracks))
        dae = convert.ColladaFile(path)
        self.assertEqual([child.tag.split("}")[1] for child in dae.root],
                         ["asset", "library_geometries", "library_animations", "library_visual_scenes", "scene"])
        container = dae.root.find(convert._q("library_animations") + "/" + convert._q("animation"))
        self.assertEqual((container.get("id"), container.get("name")), ("action_container-Rig", "Rig"))
        found = {}
        for animation in container.findall(convert._q("animation")):
            channel = animation.find(convert._q("channel"))
            inputs = convert._animation_output(dae, animation, channel)
            values = [dae.values(dae.float_source(inputs[k])[1]) for k in ("INPUT", "OUTPUT")]
            found[animation.get("id")] = (channel.get("target"), values[0].tolist(), values[1].reshape(-1, 16))
        self.assertEqual(sorted(found), ["Rig_Clip_Bone.L_pose_matrix", "Rig_Clip_transform"])
        target, times, matrices = found["Rig_Clip_Bone.L_pose_matrix"]
        self.assertEqual((target, times), ("Rig_Bone_L/transform", [0.0, 0.5]))
        numpy.testing.assert_allclose(matrices[1], turn.reshape(-1), atol=1e-8)
        self.assertEqual(found["Rig_Clip_transform"][0], "Rig/transform")

    def test_an_unmovable_matrix_animation_is_refused_after_scaling(self):
        path = self.write()
        dae = convert.ColladaFile(path)
        dae.root.find(".//{%s}float_array[@id='ao']" % convert.COLLADA_NS).text = ""
        with self.assertRaisesRegex(convert.ConversionError, "^Collada contains an invalid matrix animation.$"):
            convert.decompose_collada_animation(dae)


if __name__ == "__main__":
    unittest.main()
