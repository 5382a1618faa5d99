"""Runs inside Blender after the conversion: re-imports each output and writes facts as JSON.

Arguments after "--": models.json, checks.json ([{"file", "probe", "vertices"}]), facts.json; "vertices"
asks for every mesh's world vertices at the probe frames.
"""

import json
import sys

import bpy
import numpy

if not hasattr(numpy, "bool"):  # Blender 3.4's glTF importer on NumPy 1.24
    numpy.bool = bool

PROBE_FRAMES = (0, 30, 60)


def world_vertices(obj, frame):
    bpy.context.scene.frame_set(frame)
    evaluated = obj.evaluated_get(bpy.context.evaluated_depsgraph_get())
    mesh = evaluated.to_mesh()
    points = [list(evaluated.matrix_world @ v.co) for v in mesh.vertices]
    evaluated.to_mesh_clear()
    return points


def centroid(obj, frame):
    points = world_vertices(obj, frame)
    return [round(sum(p[k] for p in points) / len(points), 4) for k in range(3)]


def load(path):
    bpy.ops.wm.read_factory_settings(use_empty=True)
    bpy.context.scene.render.fps = 60
    if path.endswith(".fbx"):
        return bpy.ops.import_scene.fbx(filepath=path, anim_offset=0.0)
    if path.endswith(".dae"):
        return bpy.ops.wm.collada_import(filepath=path)
    if path.endswith(".blend"):
        return bpy.ops.wm.open_mainfile(filepath=path)
    return bpy.ops.import_scene.gltf(filepath=path)


def facts(check):
    result = {"file": check["file"], "status": sorted(load(check["file"]))}
    objects = list(bpy.context.scene.objects)
    meshes = [o for o in objects if o.type == "MESH"]
    armatures = [o for o in objects if o.type == "ARMATURE"]
    result["meshes"] = len(meshes)
    result["armatures"] = sorted(a.name for a in armatures)
    result["bones"] = sorted(b.name for a in armatures for b in a.data.bones)
    result["materials"] = sorted(set(s.material.name for m in meshes for s in m.material_slots if s.material))
    result["actions"] = sorted([list(a.frame_range) for a in bpy.data.actions])
    result["dimensions"] = sorted([round(d, 3) for d in m.dimensions] for m in meshes)
    result["images"] = sorted(i.filepath for i in bpy.data.images if i.source == "FILE")
    probe = check.get("probe")
    if probe:
        found = [m for m in meshes if m.name.startswith(probe)]
        result["probe"] = [centroid(found[0], f) for f in PROBE_FRAMES] if found else None
    if check.get("vertices"):
        result["vertices"] = dict((m.name, [world_vertices(m, f) for f in PROBE_FRAMES]) for m in meshes)
    return result


def main():
    arguments = sys.argv[sys.argv.index("--") + 1 :]
    with open(arguments[1], encoding="utf-8") as stream:
        checks = json.load(stream)
    with open(arguments[2], "w", encoding="utf-8") as stream:
        json.dump([facts(check) for check in checks], stream, indent=1)


main()
