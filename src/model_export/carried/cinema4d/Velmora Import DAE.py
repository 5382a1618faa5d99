# -*- coding: utf-8 -*-
"""Velmora DAE importer for Cinema 4D (R21 and later, Python 2 and 3).

Run it from the Script Manager and choose a DAE of a Velmora export: it opens the DAE with its
animation and rebuilds the PBR materials from the materials sidecar and the "tex" folder.
"""

from __future__ import print_function

import io
import json
import math
import os
import re
import types

try:
    from urllib.parse import unquote
except ImportError:  # Python 2
    from urllib import unquote

import c4d

try:
    TEXT_TYPES = (str, unicode)  # noqa: F821 (Python 2)
except NameError:
    TEXT_TYPES = (str,)

MATERIALS_MODULE = "Velmora Materials.py"
REFLECTANCE_LAYER = "Velmora Roughness"
# Parameter names of the animation switch of the COLLADA 1.4 and 1.5 loaders.
COLLADA14_ANIMATION = "COLLADA14IMPORT_ANIMATION"
COLLADA15_ANIMATION = "COLLADA15IMPORT_ANIMATION"
MATERIAL_NUMBER = re.compile(r"^Material_([0-9]+)$")


class ImportFailure(Exception):
    pass


# ---------------------------------------------------------------- plain rules


def is_finite(value):
    return isinstance(value, (int, float)) and not isinstance(value, bool) and not (
        math.isinf(value) or math.isnan(value)
    )


def message_of(error):
    """The error's text; str() would fail on non-ASCII text under Python 2."""
    if error.args and isinstance(error.args[0], TEXT_TYPES):
        return error.args[0]
    return repr(error) if not str(error) else str(error)


def check_dae_path(path):
    if not path or not path.lower().endswith(".dae"):
        raise ImportFailure("Select a Velmora .dae file.")


def sidecar_path(dae_path):
    return os.path.splitext(dae_path)[0] + " Materials.json"


def read_sidecar(dae_path):
    """The sidecar as a dict, or None when it is not there; a leading BOM is allowed."""
    path = sidecar_path(dae_path)
    if not os.path.isfile(path):
        return None
    with io.open(path, "r", encoding="utf-8-sig") as stream:
        return json.load(stream)


def check_timeline(timeline):
    """(fps, start, end) of a "velmoraTimeline" record."""
    try:
        fps = float(timeline["fps"])
        start = float(timeline["start"])
        end = float(timeline["end"])
    except (KeyError, TypeError, ValueError):
        raise ImportFailure("Invalid Velmora animation timeline.")
    if not all(is_finite(v) for v in (fps, start, end)) or not 1 <= fps <= 240 or not 0 <= start <= end <= 86400:
        raise ImportFailure("Invalid Velmora animation timeline.")
    return int(round(fps)), start, end


def baked_maps(sidecar):
    """{kind: {material index: uri}} of "velmoraC4d"; None when the key is absent."""
    metadata = sidecar.get("velmoraC4d")
    if metadata is None:
        return {"roughness": {}, "normal": {}}
    if not isinstance(metadata, dict) or metadata.get("version") != 1:
        raise ImportFailure("This Velmora material metadata version is not supported.")
    found = {}
    for kind in ("roughness", "normal"):
        found[kind] = {}
        for entry in metadata.get(kind) or []:
            found[kind][entry.get("material")] = entry.get("uri")
    return found


def texture_uri(sidecar, info):
    """The image uri behind a glTF texture-info object, or None."""
    if not isinstance(info, dict):
        return None
    textures = sidecar.get("textures") or []
    images = sidecar.get("images") or []
    index = info.get("index")
    if not isinstance(index, int) or not 0 <= index < len(textures):
        return None
    source = textures[index].get("source")
    if not isinstance(source, int) or not 0 <= source < len(images):
        return None
    return images[source].get("uri")


def file_name_of(uri):
    if not uri:
        return None
    return unquote(uri).replace("\\", "/").split("/")[-1].lower()


def color_info(material):
    return (material.get("pbrMetallicRoughness") or {}).get("baseColorTexture")


def match_material(name, color_file, sidecar):
    """The sidecar material index of one imported material."""
    materials = sidecar.get("materials") or []
    named = [i for i, m in enumerate(materials) if m.get("name") == name]
    if len(named) == 1:
        return named[0]
    pool = named or list(range(len(materials)))
    wanted = file_name_of(color_file)
    if wanted:
        by_file = [i for i in pool if file_name_of(texture_uri(sidecar, color_info(materials[i]))) == wanted]
        if len(by_file) == 1:
            return by_file[0]
    number = MATERIAL_NUMBER.match(name or "")
    if number:
        index = int(number.group(1))
        if index < len(materials) and not materials[index].get("name"):
            return index
    raise ImportFailure("Cannot match the imported material: " + (name or ""))


def texture_coordinate_set(info):
    if not isinstance(info, dict):
        return 0
    transform = (info.get("extensions") or {}).get("KHR_texture_transform") or {}
    return transform.get("texCoord", info.get("texCoord", 0))


def _inside(folder, path):
    folder = os.path.normcase(folder.rstrip(os.sep)) + os.sep
    return os.path.normcase(path).startswith(folder)


def check_map_path(dae_folder, path):
    """The absolute file of a "tex/<name>" map; links are resolved before the folder test."""
    shown = path if isinstance(path, TEXT_TYPES) else repr(path)
    failure = ImportFailure(u"Cannot find the exported texture: " + shown)
    if not isinstance(path, TEXT_TYPES):
        raise failure
    decoded = unquote(path)
    if not decoded.startswith("tex/"):
        raise failure
    name = decoded[4:]
    if not name or name in (".", "..") or "/" in name or "\\" in name or ":" in name:
        raise failure
    tex = os.path.realpath(os.path.join(dae_folder, "tex"))
    resolved = os.path.realpath(os.path.join(tex, name))
    if not _inside(tex, resolved) or not os.path.isfile(resolved):
        raise failure
    return resolved


def material_plan(sidecar, index, dae_folder, baked):
    """What the standard profile attaches to one material, checked before anything changes."""
    material = (sidecar.get("materials") or [])[index]
    pbr = material.get("pbrMetallicRoughness") or {}
    records = (sidecar.get("velmoraPbr") or {}).get("materials") or []
    record = records[index] if index < len(records) else {}
    maps = record.get("maps") or {}
    color_uri = maps.get("color") or texture_uri(sidecar, pbr.get("baseColorTexture"))
    color_set = texture_coordinate_set(pbr.get("baseColorTexture"))
    name = material.get("name") or "Material_%d" % index
    plan = {"index": index, "color": None, "normal": None, "roughness": None, "packed": None}
    if color_uri:
        plan["color"] = check_map_path(dae_folder, color_uri)
    normal_info = material.get("normalTexture")
    normal_uri = baked["normal"].get(index)
    baked_normal = bool(normal_uri)
    if not normal_uri and normal_info:
        if texture_coordinate_set(normal_info) != color_set:
            raise ImportFailure("Normal and color UV sets differ: " + name)
        normal_uri = maps.get("normal") or texture_uri(sidecar, normal_info)
        baked_normal = bool(maps.get("normal")) and maps.get("normal") != texture_uri(sidecar, normal_info)
    if normal_uri:
        plan["normal"] = check_map_path(dae_folder, normal_uri)
    # A map baked with the normal scale already carries it.
    plan["normal_strength"] = 1.0 if baked_normal else float((normal_info or {}).get("scale", 1.0))
    roughness_uri = baked["roughness"].get(index)
    packed_info = pbr.get("metallicRoughnessTexture")
    if roughness_uri:
        plan["roughness"] = check_map_path(dae_folder, roughness_uri)
        plan["roughness_value"] = 1.0
    else:
        if packed_info:
            if texture_coordinate_set(packed_info) != color_set:
                raise ImportFailure("Roughness and color UV sets differ: " + name)
            plan["packed"] = check_map_path(dae_folder, texture_uri(sidecar, packed_info))
        plan["roughness_value"] = float(pbr.get("roughnessFactor", 1.0))
    return plan


def project_beside(dae_path, project_path):
    dae_folder = os.path.normcase(os.path.dirname(os.path.abspath(dae_path))).lower()
    project_folder = os.path.normcase(os.path.dirname(os.path.abspath(project_path))).lower()
    if dae_folder != project_folder:
        raise ImportFailure("Keep the native project beside the DAE file and its tex folder.")


def load_module(name, path):
    module = types.ModuleType(name)
    module.__file__ = path
    with io.open(path, "rb") as stream:
        code = compile(stream.read(), path, "exec")
    exec(code, module.__dict__)
    return module


def own_folder(fallback):
    path = globals().get("__file__")
    return os.path.dirname(os.path.abspath(path)) if path else fallback


# ---------------------------------------------------------- Cinema 4D calls


def collada_loaders():
    return [p for p in c4d.plugins.FilterPluginList(c4d.PLUGINTYPE_SCENELOADER, True) if "COLLADA" in p.GetName()]


def loader_settings(plugin):
    data = {}
    if not plugin.Message(c4d.MSG_RETRIEVEPRIVATEDATA, data):
        return None, None
    name = COLLADA15_ANIMATION if "1.5" in plugin.GetName() else COLLADA14_ANIMATION
    settings = data.get("imexporter")
    if settings is None or not hasattr(c4d, name):
        return None, None
    return settings, getattr(c4d, name)


def load_dae(path):
    """Loads objects and materials with animation on, restoring the loaders' setting afterwards."""
    changed = []
    try:
        for plugin in collada_loaders():
            settings, parameter = loader_settings(plugin)
            if settings is not None:
                changed.append((settings, parameter, settings[parameter]))
                settings[parameter] = True
        document = c4d.documents.LoadDocument(path, c4d.SCENEFILTER_OBJECTS | c4d.SCENEFILTER_MATERIALS, None)
    finally:
        for settings, parameter, value in changed:
            settings[parameter] = value
    if document is None:
        raise ImportFailure("Cinema 4D could not import the DAE file.")
    return document


def show_centimetres(document):
    units = document[c4d.DOCUMENT_DOCUNIT]
    scale, unit = units.GetUnitScale()
    if unit == c4d.DOCUMENT_UNIT_M and abs(scale - 0.01) < 1e-9:
        units.SetUnitScale(1.0, c4d.DOCUMENT_UNIT_CM)
        document[c4d.DOCUMENT_DOCUNIT] = units


def apply_timeline(document, fps, start, end):
    document.SetFps(fps)
    document.SetMinTime(c4d.BaseTime(start))
    document.SetLoopMinTime(c4d.BaseTime(start))
    document.SetMaxTime(c4d.BaseTime(end))
    document.SetLoopMaxTime(c4d.BaseTime(end))
    document.SetTime(c4d.BaseTime(start))


def bitmap(material, path, linear):
    shader = c4d.BaseShader(c4d.Xbitmap)
    shader[c4d.BITMAPSHADER_FILENAME] = path
    if linear:
        shader[c4d.BITMAPSHADER_COLORPROFILE] = c4d.BITMAPSHADER_COLORPROFILE_LINEAR
    material.InsertShader(shader)
    return shader


def colour_bitmap_file(material):
    shader = material[c4d.MATERIAL_COLOR_SHADER]
    if shader is not None and shader.CheckType(c4d.Xbitmap):
        return shader[c4d.BITMAPSHADER_FILENAME]
    return None


def roughness_layer(material):
    had_reflectance = material[c4d.MATERIAL_USE_REFLECTION]
    if not had_reflectance:
        material.RemoveReflectionAllLayers()
    for number in range(material.GetReflectionLayerCount()):
        layer = material.GetReflectionLayerIndex(number)
        if layer is not None and layer.GetName() == REFLECTANCE_LAYER:
            return layer
    layer = material.AddReflectionLayer()
    if layer is None:
        raise ImportFailure("Cinema 4D could not create a reflectance layer.")
    layer.SetName(REFLECTANCE_LAYER)
    return layer


def packed_green(material, path):
    colorizer = c4d.BaseShader(c4d.Xcolorizer)
    colorizer[c4d.SLA_COLORIZER_INPUT] = c4d.SLA_COLORIZER_INPUT_GREEN
    gradient = c4d.Gradient()
    gradient.InsertKnot(c4d.Vector(0.0), 1.0, 0.0, 0.5, 0)
    gradient.InsertKnot(c4d.Vector(1.0), 1.0, 1.0, 0.5, 1)
    colorizer[c4d.SLA_COLORIZER_GRADIENT] = gradient
    source = bitmap(material, path, True)
    source.Remove()
    colorizer.InsertShader(source)
    colorizer[c4d.SLA_COLORIZER_TEXTURE] = source
    material.InsertShader(colorizer)
    return colorizer


def apply_standard(material, plan):
    if plan["color"]:
        shader = material[c4d.MATERIAL_COLOR_SHADER]
        if shader is None or not shader.CheckType(c4d.Xbitmap):
            shader = bitmap(material, plan["color"], False)
            material[c4d.MATERIAL_COLOR_SHADER] = shader
        shader[c4d.BITMAPSHADER_FILENAME] = plan["color"]
    if plan["normal"]:
        material[c4d.MATERIAL_NORMAL_SHADER] = bitmap(material, plan["normal"], True)
        material[c4d.MATERIAL_NORMAL_SPACE] = c4d.MATERIAL_NORMAL_SPACE_TANGENT
        material[c4d.MATERIAL_NORMAL_STRENGTH] = plan["normal_strength"]
        material[c4d.MATERIAL_NORMAL_REVERSEY] = True
        material[c4d.MATERIAL_USE_NORMAL] = True
    layer = roughness_layer(material)
    base = layer.GetDataID()
    material[base + c4d.REFLECTION_LAYER_MAIN_DISTRIBUTION] = c4d.REFLECTION_DISTRIBUTION_GGX
    material[base + c4d.REFLECTION_LAYER_FRESNEL_MODE] = c4d.REFLECTION_FRESNEL_DIELECTRIC
    material[base + c4d.REFLECTION_LAYER_FRESNEL_VALUE_IOR] = 1.5
    material[base + c4d.REFLECTION_LAYER_MAIN_VALUE_ROUGHNESS] = plan["roughness_value"]
    if plan["roughness"]:
        material[base + c4d.REFLECTION_LAYER_MAIN_SHADER_ROUGHNESS] = bitmap(material, plan["roughness"], True)
    elif plan["packed"]:
        material[base + c4d.REFLECTION_LAYER_MAIN_SHADER_ROUGHNESS] = packed_green(material, plan["packed"])
    material[c4d.MATERIAL_USE_REFLECTION] = True
    material.Message(c4d.MSG_UPDATE)


def set_original_name(material, name):
    description = c4d.GetCustomDataTypeDefault(c4d.DTYPE_STRING)
    description[c4d.DESC_NAME] = "velmoraOriginalName"
    element = material.AddUserData(description)
    material[element] = name


def attach_materials(document, dae_path, sidecar):
    baked = baked_maps(sidecar)
    folder = os.path.dirname(os.path.abspath(dae_path))
    imported = document.GetMaterials()
    pairs = []
    for material in imported:
        pairs.append((material, match_material(material.GetName(), colour_bitmap_file(material), sidecar)))
    profile = (sidecar.get("velmoraPbr") or {}).get("profile") or "cinema4d-standard"
    plans = [material_plan(sidecar, index, folder, baked) for _, index in pairs]
    for material, index in pairs:
        extras = sidecar.get("materials")[index].get("extras") or {}
        if extras.get("velmoraOriginalName"):
            set_original_name(material, extras["velmoraOriginalName"])
    if profile in ("cinema4d-octane", "cinema4d-redshift"):
        module = load_module("velmora_materials", os.path.join(own_folder(folder), MATERIALS_MODULE))
        try:
            return module.apply_renderer(document, folder, sidecar.get("velmoraPbr"), pairs)
        except module.MaterialFailure as error:
            raise ImportFailure(message_of(error))
    for (material, _), plan in zip(pairs, plans):
        apply_standard(material, plan)
    return len(pairs)


def read_dae(path):
    check_dae_path(path)
    document = load_dae(path)
    show_centimetres(document)
    document.SetDocumentPath(os.path.dirname(os.path.abspath(path)))
    document.SetDocumentName(os.path.basename(path))
    sidecar = read_sidecar(path)
    if sidecar is not None and "velmoraTimeline" in sidecar:
        apply_timeline(document, *check_timeline(sidecar["velmoraTimeline"]))
    if sidecar is None:
        raise ImportFailure("Keep the materials file beside the DAE: " + os.path.basename(sidecar_path(path)))
    attach_materials(document, path, sidecar)
    return document


def save_project(dae_path, project_path):
    project_beside(dae_path, project_path)
    document = read_dae(dae_path)
    saved = c4d.documents.SaveDocument(
        document, project_path, c4d.SAVEDOCUMENTFLAGS_DONTADDTORECENTLIST, c4d.FORMAT_C4DEXPORT
    )
    c4d.documents.KillDocument(document)
    if not saved:
        raise ImportFailure("Cinema 4D could not save the native project.")
    return project_path


def main():
    path = c4d.storage.LoadDialog(title="Open Velmora DAE", flags=c4d.FILESELECT_LOAD, force_suffix="dae")
    if not path:
        return
    try:
        document = read_dae(path)
    except Exception as error:
        c4d.gui.MessageDialog(u"Velmora: " + message_of(error))
        return
    c4d.documents.InsertBaseDocument(document)
    c4d.documents.SetActiveDocument(document)
    c4d.EventAdd()


if __name__ == "__main__":
    main()
