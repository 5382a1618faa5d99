#!/usr/bin/env python3
"""The Blender conversion script against bare Blender calls, and its COLLADA adjustment against a
plain ElementTree round trip, each in the same run on the same files.

usage: convert_bench.py [--collada-only | --scene-only]   (needs Debian's Blender, Node with tools/node_modules,
NumPy)

Each pair runs in turns, best of three. On a shared machine pin the whole run to the same CPUs, for
example `taskset -c 4-7 bench/convert_bench.sh`: Blender inherits the affinity, so both sides of a
pair run on the same cores.

1. FBX: a 30 MB glTF with 12 materials, 2048-pixel maps, two armatures and a 10 s clip at 60 fps,
   converted by convert.py, and by a script that only calls import_scene.gltf and export_scene.fbx.
   Both times include Blender's start. Target: within 2x.
2. COLLADA: a 100 MB DAE of meshes and matrix animations adjusted for Cinema 4D (centimetres and
   decomposed channels), and parsed and written by ElementTree alone. Target: within 3x.
3. DAE against FBX: a one-actor scene (96 joints, skinned meshes, a held weapon, a 16 s clip at 60 fps)
   converted by convert.py to DAE and to FBX for Cinema 4D. Target: DAE within 3x of FBX.
"""

import importlib.util
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ElementTree

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
CONVERT = os.path.join(ROOT, "src/model_export/carried/convert.py")
sys.path.insert(0, os.path.join(ROOT, "tests/model_export/blender"))
import stage  # noqa: E402

# The peer needs the same NumPy shim: without it Blender 3.4's glTF importer fails on NumPy 1.24.
BARE = """import sys, bpy, numpy
if not hasattr(numpy, "bool"):
    numpy.bool = bool
source, output = sys.argv[sys.argv.index("--") + 1:]
bpy.ops.import_scene.gltf(filepath=source)
bpy.ops.export_scene.fbx(filepath=output)
"""
RUNS = 3


def timed(action):
    start = time.perf_counter()
    action()
    return time.perf_counter() - start


def alternating_best(runs, ours, peer):
    """Best times of ours and of the peer, run in turns so that both see the same machine load."""
    ours_times, peer_times = [], []
    for _ in range(runs):
        ours_times.append(ours())
        peer_times.append(peer())
    return min(ours_times), min(peer_times)


def blender(*arguments):
    command = ["blender", "--background", "--factory-startup", "--disable-autoexec", "--python-exit-code", "1"]
    subprocess.run(command + list(arguments), check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def fbx_bench(work):
    subprocess.run(["node", os.path.join(ROOT, "tests/model_export/fixtures/make-fixtures.mjs"), work, "--bench"],
                   check=True)
    glb = os.path.join(work, "bench.glb")
    output = os.path.join(work, "out", "Bench.fbx")
    source = stage.stage(glb, output, 0)
    models = os.path.join(work, "models.json")
    with open(models, "w", encoding="utf-8") as stream:
        json.dump([{"animated": True, "output": output, "profile": "cinema4d-standard", "source": source}], stream)
    bare = os.path.join(work, "bare.py")
    with open(bare, "w", encoding="utf-8") as stream:
        stream.write(BARE)
    script, peer = alternating_best(
        RUNS,
        lambda: timed(lambda: blender("--python", CONVERT, "--", models)),
        lambda: timed(lambda: blender("--python", bare, "--", source, os.path.join(work, "out", "Bare.fbx"))),
    )
    size = os.path.getsize(glb) / 1e6
    print("FBX of a %.0f MB model: convert.py %.2f s, bare import and export %.2f s, ratio %.2fx (target <= 2x)"
          % (size, script, peer, script / peer))


def scene_bench(work):
    subprocess.run(["node", os.path.join(ROOT, "tests/model_export/fixtures/make-fixtures.mjs"), work, "--scene"],
                   check=True)
    glb = os.path.join(work, "scene.glb")

    def conversion(fmt):
        output = os.path.join(work, "scene-" + fmt, "Scene." + fmt)
        source = stage.stage(glb, output, 0)
        models = os.path.join(work, "scene-" + fmt, "models.json")
        with open(models, "w", encoding="utf-8") as stream:
            json.dump([{"animated": True, "output": output, "profile": "cinema4d-standard", "source": source}], stream)
        return lambda: timed(lambda: blender("--python", CONVERT, "--", models))

    dae, fbx = alternating_best(RUNS, conversion("dae"), conversion("fbx"))
    print("DAE of a one-actor scene with a 16 s clip: %.2f s, FBX of the same scene %.2f s, ratio %.2fx (target <= 3x)"
          % (dae, fbx, dae / fbx))


def synthetic_dae(path, target_bytes):
    """Meshes and matrix-animated nodes of a Blender-like COLLADA file, about target_bytes long."""
    frames = 601
    parts = ['<?xml version="1.0" encoding="utf-8"?>\n'
             '<COLLADA xmlns="http://www.collada.org/2005/11/COLLADASchema" version="1.4.1">\n'
             '<asset><unit name="meter" meter="1"/><up_axis>Z_UP</up_axis></asset>\n<library_geometries>\n']
    size = 0
    meshes = 0
    positions = " ".join("%.6f" % (0.001 * (k % 997)) for k in range(30000))
    while size < target_bytes * 0.6:
        text = ('<geometry id="g%d"><mesh><source id="g%d-p"><float_array id="g%d-pa" count="30000">%s</float_array>'
                '<technique_common><accessor source="#g%d-pa" count="10000" stride="3"/></technique_common></source>'
                '<vertices id="g%d-v"><input semantic="POSITION" source="#g%d-p"/></vertices></mesh></geometry>\n'
                % (meshes, meshes, meshes, positions, meshes, meshes, meshes))
        parts.append(text)
        size += len(text)
        meshes += 1
    parts.append("</library_geometries>\n<library_animations>\n")
    nodes = 0
    times = " ".join("%.6f" % (f / 60) for f in range(frames))
    while size < target_bytes:
        matrices = []
        for f in range(frames):
            angle = 0.01 * f + nodes
            import math
            c, s = math.cos(angle), math.sin(angle)
            matrices.append("%.6f %.6f 0 %.6f %.6f %.6f 0 0.5 0 0 1 %.6f 0 0 0 1" % (c, -s, 0.01 * f, s, c, 0.02 * f))
        text = ('<animation id="a%d"><source id="a%d-input"><float_array id="a%d-ia" count="%d">%s</float_array></source>'
                '<source id="a%d-output"><float_array id="a%d-oa" count="%d">%s</float_array><technique_common>'
                '<accessor source="#a%d-oa" count="%d" stride="16"/></technique_common></source>'
                '<sampler id="a%d-sampler"><input semantic="INPUT" source="#a%d-input"/>'
                '<input semantic="OUTPUT" source="#a%d-output"/></sampler>'
                '<channel source="#a%d-sampler" target="n%d/transform"/></animation>\n'
                % (nodes, nodes, nodes, frames, times, nodes, nodes, frames * 16, " ".join(matrices), nodes, frames,
                   nodes, nodes, nodes, nodes, nodes))
        parts.append(text)
        size += len(text)
        nodes += 1
    parts.append("</library_animations>\n<library_visual_scenes><visual_scene id=\"s\">\n")
    for n in range(nodes):
        parts.append('<node id="n%d" name="n%d"><matrix sid="transform">1 0 0 %d 0 1 0 0 0 0 1 0 0 0 0 1</matrix>'
                     '<instance_geometry url="#g%d"/></node>\n' % (n, n, n, n % meshes))
    parts.append("</visual_scene></library_visual_scenes>\n</COLLADA>\n")
    with open(path, "w", encoding="utf-8") as stream:
        stream.write("".join(parts))


def collada_bench(work):
    spec = importlib.util.spec_from_file_location("convert", CONVERT)
    convert = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(convert)
    original = os.path.join(work, "original.dae")
    synthetic_dae(original, 100 * 1000 * 1000)
    copy = os.path.join(work, "copy.dae")

    def adjust():
        shutil.copyfile(original, copy)
        start = time.perf_counter()
        convert.adjust_collada(copy, {}, "cinema4d-standard", True)
        return time.perf_counter() - start

    def round_trip():
        shutil.copyfile(original, copy)
        start = time.perf_counter()
        ElementTree.register_namespace("", convert.COLLADA_NS)
        ElementTree.parse(copy).write(copy, encoding="utf-8", xml_declaration=True)
        return time.perf_counter() - start

    script, peer = alternating_best(RUNS, adjust, round_trip)
    print("COLLADA adjustment of a %.0f MB DAE: %.2f s, ElementTree parse and write %.2f s, ratio %.2fx (target <= 3x)"
          % (os.path.getsize(original) / 1e6, script, peer, script / peer))


def main():
    work = tempfile.mkdtemp(prefix="velmora-convert-bench-")
    try:
        if "--scene-only" in sys.argv:
            scene_bench(work)
            return
        if "--collada-only" not in sys.argv:
            fbx_bench(work)
            scene_bench(work)
        collada_bench(work)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
