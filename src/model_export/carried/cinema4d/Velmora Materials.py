# -*- coding: utf-8 -*-
"""Octane and Redshift materials for the Velmora DAE importer (loaded as velmora_materials).

Every new material is built before the scene changes, so a missing renderer leaves it untouched.
"""

from __future__ import print_function

import os

try:
    from urllib.parse import unquote
except ImportError:  # Python 2
    from urllib import unquote

import c4d

try:
    TEXT_TYPES = (str, unicode)  # noqa: F821 (Python 2)
except NameError:
    TEXT_TYPES = (str,)

# Plug-in ids of the renderers (their public SDK values).
OCTANE_RENDERER = 1029525
OCTANE_MATERIAL = 1029501
OCTANE_IMAGE_TEXTURE = 1029508
OCTANE_RGB_SPECTRUM = 1029506
OCTANE_TEXTURE_EMISSION = 1029642
REDSHIFT_RENDERER = 1036219
REDSHIFT_NODE_SPACE = "com.redshift3d.redshift4c4d.class.nodespace"
REDSHIFT_STANDARD = "com.redshift3d.redshift4c4d.nodes.core.standardmaterial"
REDSHIFT_SAMPLER = "com.redshift3d.redshift4c4d.nodes.core.texturesampler"
REDSHIFT_BUMP = "com.redshift3d.redshift4c4d.nodes.core.bumpmap"
REDSHIFT_MINIMUM_VERSION = 2023000

MAP_KINDS = ("color", "roughness", "metallic", "opacity", "normal", "emission")
COLOR_KINDS = ("color", "emission")
OCTANE_MISSING = "Install/enable Octane for this Cinema 4D version, then run this importer again."


class MaterialFailure(Exception):
    pass


# ---------------------------------------------------------------- plain rules


def check_metadata(pbr):
    if not isinstance(pbr, dict) or pbr.get("version") != 1:
        raise MaterialFailure("Unsupported Velmora PBR metadata.")
    return pbr.get("materials") or []


def map_file(folder, path):
    """The checked file of a "tex/<name>" map; links are resolved before the folder test."""
    text = unquote(path) if isinstance(path, TEXT_TYPES) else ""
    name = text[4:] if text.startswith("tex/") else ""
    if not name or name in (".", "..") or "/" in name or "\\" in name or ":" in name:
        raise MaterialFailure("Invalid material texture path.")
    tex = os.path.realpath(os.path.join(folder, "tex"))
    resolved = os.path.realpath(os.path.join(tex, name))
    if os.path.dirname(os.path.normcase(resolved)) != os.path.normcase(tex) or not os.path.isfile(resolved):
        raise MaterialFailure("Missing texture: " + path)
    return resolved


def record_maps(folder, record):
    maps = record.get("maps") or {}
    return dict((kind, map_file(folder, maps[kind])) for kind in MAP_KINDS if maps.get(kind))


def emission_weight(record):
    if any(float(v) != 0.0 for v in record.get("emission") or [0, 0, 0]):
        return float(record.get("emissionStrength", 1.0))
    return 0.0


def renderer_of(profile):
    return "octane" if profile == "cinema4d-octane" else "redshift"


# ---------------------------------------------------------------- Octane


def octane_symbol(name):
    if not hasattr(c4d, name):
        raise MaterialFailure(OCTANE_MISSING)
    return getattr(c4d, name)


def octane_image(material, path, kind):
    shader = c4d.BaseShader(OCTANE_IMAGE_TEXTURE)
    if shader is None:
        raise MaterialFailure("Octane Image Texture is unavailable.")
    shader.SetName("Velmora " + kind)
    shader[octane_symbol("IMAGETEXTURE_FILE")] = path
    shader[octane_symbol("IMAGETEXTURE_GAMMA")] = 2.2 if kind in COLOR_KINDS else 1.0
    material.InsertShader(shader)
    return shader


def build_octane(record, maps):
    if c4d.plugins.FindPlugin(OCTANE_RENDERER) is None:
        raise MaterialFailure(OCTANE_MISSING)
    material = c4d.BaseMaterial(OCTANE_MATERIAL)
    if material is None:
        raise MaterialFailure(OCTANE_MISSING)
    material[octane_symbol("OCT_MATERIAL_TYPE")] = octane_symbol("OCT_MAT_UNIVERSAL")
    material[octane_symbol("OCT_MAT_BRDF_MODEL")] = octane_symbol("OCT_MAT_BRDF_GGX")
    color = record.get("color") or [1.0, 1.0, 1.0]
    if "color" in maps:
        material[octane_symbol("OCT_MATERIAL_DIFFUSE_COLOR")] = c4d.Vector(1.0)
        material[octane_symbol("OCT_MATERIAL_DIFFUSE_LINK")] = octane_image(material, maps["color"], "color")
    else:
        material[octane_symbol("OCT_MATERIAL_DIFFUSE_COLOR")] = c4d.Vector(*[float(v) for v in color[:3]])
    for kind, value_name, link_name in (
        ("roughness", "OCT_MATERIAL_ROUGHNESS_FLOAT", "OCT_MATERIAL_ROUGHNESS_LINK"),
        ("metallic", "OCT_MAT_SPECULAR_MAP_FLOAT", "OCT_MAT_SPECULAR_MAP_LINK"),
        ("opacity", "OCT_MATERIAL_OPACITY_FLOAT", "OCT_MATERIAL_OPACITY_LINK"),
    ):
        material[octane_symbol(value_name)] = 1.0 if kind in maps else float(record.get(kind, 1.0))
        if kind in maps:
            material[octane_symbol(link_name)] = octane_image(material, maps[kind], kind)
    material[octane_symbol("OCT_MATERIAL_INDEX")] = float(record.get("ior", 1.5))
    if "normal" in maps:
        material[octane_symbol("OCT_MATERIAL_NORMAL_LINK")] = octane_image(material, maps["normal"], "normal")
    if "emission" in maps or emission_weight(record):
        emission = c4d.BaseShader(OCTANE_TEXTURE_EMISSION)
        if emission is None:
            raise MaterialFailure(OCTANE_MISSING)
        if "emission" in maps:
            source = octane_image(material, maps["emission"], "emission")
        else:
            source = c4d.BaseShader(OCTANE_RGB_SPECTRUM)
            source[octane_symbol("RGBSPECTRUMSHADER_COLOR")] = c4d.Vector(*[float(v) for v in record["emission"][:3]])
            material.InsertShader(source)
        emission[octane_symbol("TEXEMISSION_EFFIC_OR_TEX")] = source
        emission[octane_symbol("TEXEMISSION_SURFACE_BRIGHTNESS")] = True
        emission[octane_symbol("TEXEMISSION_POWER")] = float(record.get("emissionStrength", 1.0))
        material.InsertShader(emission)
        material[octane_symbol("OCT_MATERIAL_EMISSION")] = emission
    return material


# ---------------------------------------------------------------- Redshift


def redshift_port(node, kind, name):
    port = (node.GetInputs() if kind == "in" else node.GetOutputs()).FindChild(name)
    if port is None or port.IsNullValue():
        raise MaterialFailure("Redshift port is unavailable: " + name)
    return port


def build_redshift(record, maps):
    if c4d.GetC4DVersion() < REDSHIFT_MINIMUM_VERSION:
        raise MaterialFailure(
            "The Redshift node profile requires Cinema 4D 2023 or newer. Use Octane or Standard in R21."
        )
    import maxon

    material = c4d.BaseMaterial(c4d.Mmaterial)
    reference = material.GetNodeMaterialReference() if material is not None else None
    space = maxon.Id(REDSHIFT_NODE_SPACE)
    if reference is None or reference.CreateDefaultGraph(space) is None:
        raise MaterialFailure("Redshift node materials are not available in this Cinema 4D installation.")
    graph = reference.GetGraph(space)
    standard = "%s." % REDSHIFT_STANDARD
    with graph.BeginTransaction() as transaction:
        found = []
        maxon.GraphModelHelper.FindNodesByAssetId(graph, maxon.Id(REDSHIFT_STANDARD), True, found)
        if not found:
            raise MaterialFailure("Redshift did not create its Standard Material node.")
        node = found[0]
        color = record.get("color") or [1.0, 1.0, 1.0]
        emission = record.get("emission") or [0.0, 0.0, 0.0]
        values = (
            ("base_color", maxon.Color(*[float(v) for v in color[:3]])),
            ("metalness", float(record.get("metallic", 1.0))),
            ("refl_weight", 1.0),
            ("refl_roughness", float(record.get("roughness", 1.0))),
            ("refl_ior", float(record.get("ior", 1.5))),
            ("opacity_color", maxon.Color(float(record.get("opacity", 1.0)))),
            ("emission_color", maxon.Color(*[float(v) for v in emission[:3]])),
            ("emission_weight", emission_weight(record)),
        )
        for name, value in values:
            redshift_port(node, "in", standard + name).SetDefaultValue(value)
        targets = {
            "color": "base_color",
            "roughness": "refl_roughness",
            "metallic": "metalness",
            "opacity": "opacity_color",
            "emission": "emission_color",
        }
        for kind in MAP_KINDS:
            if kind not in maps:
                continue
            sampler = graph.AddChild(maxon.Id(), maxon.Id(REDSHIFT_SAMPLER))
            sampler.SetValue(maxon.NODE.BASE.NAME, maxon.String("Velmora " + kind))
            path = redshift_port(sampler, "in", REDSHIFT_SAMPLER + ".tex0")
            path.FindChild("path").SetDefaultValue(maxon.Url(maps[kind]))
            path.FindChild("colorspace").SetDefaultValue(
                maxon.String("RS_INPUT_COLORSPACE_SRGB" if kind in COLOR_KINDS else "RS_INPUT_COLORSPACE_RAW")
            )
            output = redshift_port(sampler, "out", REDSHIFT_SAMPLER + ".outcolor")
            if kind == "normal":
                bump = graph.AddChild(maxon.Id(), maxon.Id(REDSHIFT_BUMP))
                redshift_port(bump, "in", REDSHIFT_BUMP + ".inputtype").SetDefaultValue(maxon.Int32(1))
                output.Connect(redshift_port(bump, "in", REDSHIFT_BUMP + ".input"))
                redshift_port(bump, "out", REDSHIFT_BUMP + ".out").Connect(
                    redshift_port(node, "in", standard + "bump_input")
                )
            else:
                output.Connect(redshift_port(node, "in", standard + targets[kind]))
        transaction.Commit()
    return material


# ---------------------------------------------------------------- the scene


def texture_tags(document):
    tags = []
    stack = [document.GetFirstObject()]
    while stack:
        obj = stack.pop()
        while obj is not None:
            tags.extend(t for t in obj.GetTags() if t.CheckType(c4d.Ttexture))
            stack.append(obj.GetDown())
            obj = obj.GetNext()
    return tags


def select_renderer(document, renderer_id):
    settings = document.GetActiveRenderData()
    settings[c4d.RDATA_RENDERENGINE] = renderer_id
    post = settings.GetFirstVideoPost()
    while post is not None:
        if post.CheckType(renderer_id):
            return
        post = post.GetNext()
    settings.InsertVideoPost(c4d.documents.BaseVideoPost(renderer_id))


def apply_renderer(document, folder, pbr, pairs):
    records = check_metadata(pbr)
    renderer = renderer_of(pbr.get("profile"))
    built = []
    for old, index in pairs:
        record = records[index] if 0 <= index < len(records) else {}
        maps = record_maps(folder, record)
        built.append((old, build_octane(record, maps) if renderer == "octane" else build_redshift(record, maps)))
    tags = texture_tags(document)
    for old, new in built:
        document.InsertMaterial(new, old)
        new.SetName(old.GetName())
        for tag in tags:
            if tag.GetMaterial() == old:
                tag[c4d.TEXTURETAG_MATERIAL] = new
        old.Remove()
    select_renderer(document, OCTANE_RENDERER if renderer == "octane" else REDSHIFT_RENDERER)
    c4d.EventAdd()
    return len(built)
