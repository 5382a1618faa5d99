"""Velmora DAE importer for 3ds Max (Python 3 with pymxs).

Choose Scripting > Run Script, run this file and select a DAE of a Velmora export made with a
3ds Max material profile: the DAE is imported and its objects get V-Ray or Corona PBR materials.
"""

import json
import os
from urllib.parse import unquote

from pymxs import runtime as rt

RENDERERS = {
    "3dsmax-vray": ("V-Ray", "VRayMtl"),
    "3dsmax-corona": ("Corona", "CoronaPhysicalMtl"),
}
COLOR_KINDS = ("color", "emission")


class ImportFailure(Exception):
    pass


# ---------------------------------------------------------------- plain rules


def check_dae_path(path):
    if not path or not path.lower().endswith(".dae"):
        raise ImportFailure("Select a Velmora DAE file.")


def read_sidecar(dae_path):
    path = os.path.splitext(dae_path)[0] + " Materials.json"
    try:
        with open(path, "r", encoding="utf-8-sig") as stream:
            return json.load(stream)
    except (OSError, ValueError):
        return None


def check_profile(sidecar):
    pbr = (sidecar or {}).get("velmoraPbr")
    if not isinstance(pbr, dict) or pbr.get("version") != 1 or pbr.get("profile") not in RENDERERS:
        raise ImportFailure("Export this model using the 3ds Max material profile.")
    return pbr


def map_file(dae_folder, path):
    """The checked file of a "tex/<name>" map; links are resolved before the folder test."""
    text = unquote(path) if isinstance(path, str) else ""
    name = text[4:] if text.startswith("tex/") else ""
    if not name or name in (".", "..") or "/" in name or "\\" in name or ":" in name:
        raise ImportFailure("Invalid material texture path.")
    tex = os.path.realpath(os.path.join(dae_folder, "tex"))
    resolved = os.path.realpath(os.path.join(tex, name))
    if os.path.dirname(os.path.normcase(resolved)) != os.path.normcase(tex) or not os.path.isfile(resolved):
        raise ImportFailure("Missing texture: " + path)
    return resolved


def emissive(record, maps):
    return "emission" in maps or any(float(v) != 0.0 for v in record.get("emission") or [0, 0, 0])


def vray_settings(record, maps):
    """(alternative property names, value, required) for a V-Ray material; maps are placeholders."""
    color = record.get("color") or [1.0, 1.0, 1.0]
    settings = [
        (("diffuse",), (1.0, 1.0, 1.0) if "color" in maps else tuple(color[:3]), True),
        (("reflection",), (1.0, 1.0, 1.0), True),
        (("brdf_useRoughness",), True, True),
        (("reflection_glossiness",), 1.0 if "roughness" in maps else float(record.get("roughness", 1.0)), True),
        (("reflection_metalness",), 1.0 if "metallic" in maps else float(record.get("metallic", 1.0)), True),
        (("reflection_ior", "refraction_ior"), float(record.get("ior", 1.5)), True),
        (("opacity", "texmap_opacity_multiplier"), float(record.get("opacity", 1.0)), False),
    ]
    for kind, names in (
        ("color", ("texmap_diffuse",)),
        ("roughness", ("texmap_reflectionGlossiness", "texmap_reflection_glossiness")),
        ("metallic", ("texmap_metalness", "texmap_reflection_metalness")),
        ("opacity", ("texmap_opacity",)),
        ("emission", ("texmap_self_illumination", "texmap_selfIllumination")),
    ):
        if kind in maps:
            settings.append((names, ("map", kind), True))
    if "normal" in maps:
        settings.append((("texmap_bump",), ("normal", "normal"), True))
        settings.append((("texmap_bump_multiplier",), 100.0, True))
    if emissive(record, maps):
        settings.append((("selfIllumination",), emission_color(record, maps), True))
        settings.append((("selfIllumination_multiplier",), float(record.get("emissionStrength", 1.0)), True))
    return settings


def corona_settings(record, maps):
    color = record.get("color") or [1.0, 1.0, 1.0]
    metallic = float(record.get("metallic", 1.0))
    settings = [
        (("baseColor", "colorDiffuse"), (1.0, 1.0, 1.0) if "color" in maps else tuple(color[:3]), True),
        (("baseLevel", "levelDiffuse"), 1.0, True),
        (("baseRoughness",), 1.0 if "roughness" in maps else float(record.get("roughness", 1.0)), True),
        (("metalnessMode",), 1 if "metallic" in maps or metallic >= 0.5 else 0, True),
        (("baseIor", "ior"), float(record.get("ior", 1.5)), True),
        (("opacityLevel", "levelOpacity"), float(record.get("opacity", 1.0)), True),
    ]
    for kind, names in (
        ("color", ("baseTexmap", "texmapDiffuse")),
        ("roughness", ("baseRoughnessTexmap",)),
        ("metallic", ("metalnessTexmap",)),
        ("opacity", ("opacityTexmap", "texmapOpacity")),
        ("emission", ("selfIllumTexmap", "texmapSelfIllum")),
    ):
        if kind in maps:
            settings.append((names, ("map", kind), True))
    if "normal" in maps:
        settings.append((("baseBumpTexmap", "texmapBump"), ("normal", "normal"), True))
        settings.append((("baseBumpMapAmount", "mapamountBump"), 1.0, True))
    if emissive(record, maps):
        settings.append((("selfIllumColor", "emissionColor"), emission_color(record, maps), True))
        settings.append((("selfIllumLevel", "emissionLevel"), float(record.get("emissionStrength", 1.0)), True))
    return settings


def emission_color(record, maps):
    if "emission" in maps:
        return (1.0, 1.0, 1.0)
    return tuple(float(v) for v in (record.get("emission") or [0, 0, 0])[:3])


def first_property(has_property, names, required):
    for name in names:
        if has_property(name):
            return name
    if required:
        raise ImportFailure("Unsupported renderer property: " + "/".join(names) + ". Update your renderer plugin.")
    return None


def file_name_of(path):
    return unquote(path or "").replace("\\", "/").split("/")[-1].lower()


def base_color_files(sidecar, index, record):
    names = set()
    if (record.get("maps") or {}).get("color"):
        names.add(file_name_of(record["maps"]["color"]))
    materials = sidecar.get("materials") or []
    if index < len(materials):
        info = (materials[index].get("pbrMetallicRoughness") or {}).get("baseColorTexture") or {}
        textures, images = sidecar.get("textures") or [], sidecar.get("images") or []
        texture = info.get("index")
        if isinstance(texture, int) and 0 <= texture < len(textures):
            source = textures[texture].get("source")
            if isinstance(source, int) and 0 <= source < len(images):
                names.add(file_name_of(images[source].get("uri")))
    names.discard("")
    return names


def match_record(name, bitmap_files, records, sidecar):
    named = [i for i, r in enumerate(records) if r.get("name") == name]
    if len(named) == 1:
        return named[0]
    wanted = set(file_name_of(f) for f in bitmap_files)
    by_file = [i for i, r in enumerate(records) if base_color_files(sidecar, i, r) & wanted]
    if len(by_file) == 1:
        return by_file[0]
    raise ImportFailure("Cannot match imported material: " + str(name))


# ---------------------------------------------------------------- 3ds Max calls


def renderer_class(profile):
    label, class_name = RENDERERS[profile]
    cls = getattr(rt, class_name, None)
    if cls is None:
        raise ImportFailure("Install/enable " + label + " for 3ds Max first.")
    return cls


def bitmap(path, kind):
    texture = rt.BitmapTexture()
    texture.filename = path
    texture.bitmap = rt.openBitMap(path, gamma=2.2 if kind in COLOR_KINDS else 1.0)
    return texture


def normal_bump(path):
    bump = rt.Normal_Bump()
    bump.normal_map = bitmap(path, "normal")
    bump.flipgreen = False  # the maps carry OpenGL normals
    return bump


def build_material(cls, profile, record, folder):
    maps = dict((kind, map_file(folder, path)) for kind, path in (record.get("maps") or {}).items() if path)
    material = cls()
    material.name = record.get("name") or "Velmora"
    settings = vray_settings(record, maps) if profile == "3dsmax-vray" else corona_settings(record, maps)
    for names, value, required in settings:
        name = first_property(lambda n: rt.isProperty(material, n), names, required)
        if name is None:
            continue
        if isinstance(value, tuple) and len(value) == 2 and value[0] == "map":
            value = bitmap(maps[value[1]], value[1])
        elif isinstance(value, tuple) and len(value) == 2 and value[0] == "normal":
            value = normal_bump(maps["normal"])
        elif isinstance(value, tuple):
            value = rt.Color(*[255.0 * v for v in value])
        setattr(material, name, value)
    return material


def scene_handles():
    return set(rt.getHandleByAnim(node) for node in rt.objects)


def material_bitmaps(material):
    return [t.filename for t in rt.getClassInstances(rt.BitmapTexture, target=material) if t.filename]


def replace_materials(nodes, built, records, sidecar):
    cache = {}

    def replacement(material):
        key = rt.getHandleByAnim(material)
        if key not in cache:
            cache[key] = built[match_record(material.name, material_bitmaps(material), records, sidecar)]
        return cache[key]

    for node in nodes:
        material = node.material
        if material is None:
            continue
        if rt.classOf(material) == rt.Multimaterial:
            for slot in range(material.numsubs):
                sub = material.materialList[slot]
                if sub is not None:
                    material.materialList[slot] = replacement(sub)
        else:
            node.material = replacement(material)


def import_dae(path):
    check_dae_path(path)
    sidecar = read_sidecar(path)
    pbr = check_profile(sidecar)
    cls = renderer_class(pbr["profile"])
    folder = os.path.dirname(os.path.abspath(path))
    records = pbr.get("materials") or []
    built = [build_material(cls, pbr["profile"], record, folder) for record in records]
    before = scene_handles()
    if not rt.importFile(path, rt.Name("noPrompt")):
        raise ImportFailure("3ds Max could not import this COLLADA file.")
    nodes = [node for node in rt.objects if rt.getHandleByAnim(node) not in before]
    try:
        replace_materials(nodes, built, records, sidecar)
    except Exception:
        for node in nodes:
            if rt.isValidNode(node):
                rt.delete(node)
        raise
    return nodes


def main():
    path = rt.getOpenFileName(caption="Open Velmora DAE", types="COLLADA (*.dae)|*.dae|")
    if not path:
        return
    try:
        import_dae(path)
    except Exception as error:
        rt.messageBox(str(error), title="Velmora import")
        return
    rt.redrawViews()


if __name__ == "__main__":
    main()
