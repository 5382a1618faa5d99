"""Imports Velmora FBX exports (Unreal Engine 5 profile) with their PBR materials and animation.

Runs inside the Unreal Editor (5.6 or newer). The editor plug-in calls import_model; run as a
script next to an export, it imports every FBX of the export.
"""

import json
import math
import os
import re
from urllib.parse import unquote

import unreal

MINIMUM_ENGINE = (5, 6)
DEFAULT_DESTINATION = "/Game/Velmora"
PRECISION_SETTINGS = "Velmora_MotionPrecision"
LEAST_DESTRUCTIVE_CODEC = "/Script/Engine.AnimCompress_LeastDestructive"
MATERIAL_SLOT = re.compile(r"VL_M[0-9]{4}")
DESTINATION = re.compile(r"^/Game/[A-Za-z0-9_/]+$")
COLOR_KINDS = ("color", "emission")


class ImportFailure(Exception):
    pass


# ---------------------------------------------------------------- plain rules


def asset_name(text):
    name = re.sub(r"[^A-Za-z0-9_]", "_", text).strip("_")[:80]
    return name or "Velmora"


def engine_supported(version_text):
    found = re.match(r"\s*(\d+)\.(\d+)", version_text or "")
    return bool(found) and (int(found.group(1)), int(found.group(2))) >= MINIMUM_ENGINE


def check_destination(destination):
    if not DESTINATION.match(destination or ""):
        raise ImportFailure("Use a content folder under /Game.")


def sidecar_path(fbx_path):
    return os.path.splitext(fbx_path)[0] + " Materials.json"


def read_sidecar(fbx_path):
    with open(sidecar_path(fbx_path), "r", encoding="utf-8-sig") as stream:
        return json.load(stream)


def check_profile(sidecar):
    pbr = sidecar.get("velmoraPbr") if isinstance(sidecar, dict) else None
    if not isinstance(pbr, dict) or pbr.get("profile") != "unreal-engine-5":
        raise ImportFailure("Export this model using the Unreal Engine 5.6+ profile in Velmora.")
    return pbr


def import_plan(sidecar):
    """(skeletal, animated, fps) from the sidecar; animation only for skeletal meshes."""
    unreal_info = sidecar.get("velmoraUnreal") or {}
    skeletal = unreal_info.get("skeletal") is True
    animated = skeletal and unreal_info.get("animated") is True
    fps = (sidecar.get("velmoraTimeline") or {}).get("fps", 60)
    return skeletal, animated, fps


def resolve_map(fbx_folder, path):
    """The file of a material map; links are resolved before the inside-the-folder test."""
    failure = ImportFailure("Missing or invalid material texture: " + str(path))
    if not isinstance(path, str) or not path:
        raise failure
    folder = os.path.realpath(fbx_folder)
    resolved = os.path.realpath(os.path.join(folder, unquote(path)))
    if os.path.commonpath([folder, resolved]) != folder or resolved == folder or not os.path.isfile(resolved):
        raise failure
    return resolved


def texture_coordinates(info):
    """(coordinate index, transform or None); the transform is (offset, scale, rotation)."""
    info = info if isinstance(info, dict) else {}
    transform = (info.get("extensions") or {}).get("KHR_texture_transform")
    index = info.get("texCoord", 0)
    if not isinstance(transform, dict):
        return int(index), None
    offset = transform.get("offset", [0.0, 0.0])
    scale = transform.get("scale", [1.0, 1.0])
    rotation = transform.get("rotation", 0.0)
    try:
        numbers = [float(v) for v in list(offset) + list(scale) + [rotation]]
    except (TypeError, ValueError):
        numbers = [float("nan")]
    if len(numbers) != 5 or not all(math.isfinite(v) for v in numbers):
        raise ImportFailure("Invalid texture transform")
    index = transform.get("texCoord", index)
    return int(index), (numbers[0:2], numbers[2:4], numbers[4])


def transform_code(offset, scale, rotation):
    """HLSL of the custom node: flip V, scale, rotate, offset, flip V back."""
    return (
        "float2 uv = float2(UV.x, 1.0 - UV.y) * float2(%r, %r);\n"
        "float c = cos(%r); float s = sin(%r);\n"
        "uv = float2(c * uv.x - s * uv.y, s * uv.x + c * uv.y) + float2(%r, %r);\n"
        "return float2(uv.x, 1.0 - uv.y);" % (scale[0], scale[1], rotation, rotation, offset[0], offset[1])
    )


def slot_material(slot_name, imported_name, record_names):
    for text in (str(slot_name), str(imported_name)):
        found = MATERIAL_SLOT.search(text)
        if found and found.group(0) in record_names:
            return found.group(0)
    raise ImportFailure("Unmapped FBX material slot: %s, %s" % (slot_name, imported_name))


def fbx_files(root):
    folder = os.path.join(root, "All")
    if not os.path.isdir(folder):
        folder = root
    names = sorted(n for n in os.listdir(folder) if n.lower().endswith(".fbx"))
    if not names:
        raise ImportFailure("Keep this script next to the exported All folder or FBX model.")
    return [os.path.join(folder, n) for n in names]


def free_folder(base, exists):
    folder = base
    number = 2
    while exists(folder):
        folder = "%s_%d" % (base, number)
        number += 1
    return folder


def channel_plan(record):
    """(kind, map path or None, constant) in the order materials are wired."""
    maps = record.get("maps") or {}
    mode = record.get("alphaMode") or "OPAQUE"
    plan = [
        ("color", maps.get("color"), list(record.get("color", [1.0, 1.0, 1.0]))),
        ("normal", maps.get("normal"), None),
        ("roughness", maps.get("roughness"), float(record.get("roughness", 1.0))),
        ("metallic", maps.get("metallic"), float(record.get("metallic", 1.0))),
        ("occlusion", maps.get("occlusion"), 1.0),
        ("emission", maps.get("emission"), list(record.get("emission", [0.0, 0.0, 0.0]))),
    ]
    if mode != "OPAQUE":
        plan.append(("opacity", maps.get("opacity"), float(record.get("opacity", 1.0))))
    return plan


# -------------------------------------------------------------- editor calls


def channel_property(kind, mode):
    mp = unreal.MaterialProperty
    table = {
        "color": mp.MP_BASE_COLOR,
        "normal": mp.MP_NORMAL,
        "roughness": mp.MP_ROUGHNESS,
        "metallic": mp.MP_METALLIC,
        "occlusion": mp.MP_AMBIENT_OCCLUSION,
        "emission": mp.MP_EMISSIVE_COLOR,
        "opacity": mp.MP_OPACITY_MASK if mode == "MASK" else mp.MP_OPACITY,
    }
    return table[kind]


class PbrBuilder:
    def __init__(self, content_folder, source_folder):
        self.content_folder = content_folder
        self.source_folder = source_folder
        self.tools = unreal.AssetToolsHelpers.get_asset_tools()
        self.textures = {}
        self.created = []
        self.materials = {}

    def texture(self, path, kind):
        resolved = resolve_map(self.source_folder, path)
        key = (resolved, kind)
        if key in self.textures:
            return self.textures[key]
        name = "T_%s_%s" % (asset_name(os.path.splitext(os.path.basename(resolved))[0]), kind)
        task = unreal.AssetImportTask()
        task.set_editor_property("filename", resolved)
        task.set_editor_property("destination_path", self.content_folder + "/Textures")
        task.set_editor_property("destination_name", name)
        task.set_editor_property("automated", True)
        task.set_editor_property("save", False)
        task.set_editor_property("replace_existing", False)
        self.tools.import_asset_tasks([task])
        loaded = [unreal.load_asset(p) for p in task.get_editor_property("imported_object_paths")]
        loaded = [a for a in loaded if a is not None]
        if not loaded:
            raise ImportFailure("Missing or invalid material texture: " + str(path))
        texture = loaded[0]
        texture.set_editor_property("srgb", kind in COLOR_KINDS)
        if kind == "normal":
            texture.set_editor_property("compression_settings", unreal.TextureCompressionSettings.TC_NORMALMAP)
            texture.set_editor_property("flip_green_channel", True)
        elif kind in COLOR_KINDS:
            texture.set_editor_property("compression_settings", unreal.TextureCompressionSettings.TC_DEFAULT)
        else:
            texture.set_editor_property("compression_settings", unreal.TextureCompressionSettings.TC_MASKS)
        self.textures[key] = texture
        self.created.append(texture)
        return texture

    def build(self, record):
        name = "M_" + asset_name(str(record.get("name", "")))
        factory = unreal.MaterialFactoryNew()
        material = self.tools.create_asset(name, self.content_folder + "/Materials", unreal.Material, factory)
        if material is None:
            raise ImportFailure("Could not create material: " + name)
        self.created.append(material)
        mode = record.get("alphaMode") or "OPAQUE"
        material.set_editor_property("two_sided", bool(record.get("doubleSided", False)))
        if mode == "MASK":
            material.set_editor_property("blend_mode", unreal.BlendMode.BLEND_MASKED)
        elif mode == "BLEND":
            material.set_editor_property("blend_mode", unreal.BlendMode.BLEND_TRANSLUCENT)
            material.set_editor_property(
                "translucency_lighting_mode", unreal.TranslucencyLightingMode.TLM_SURFACE_PER_PIXEL_LIGHTING
            )
        else:
            material.set_editor_property("blend_mode", unreal.BlendMode.BLEND_OPAQUE)
        infos = record.get("textureInfo") or {}
        column = 0
        for kind, path, constant in channel_plan(record):
            column += 1
            output = self.channel(material, kind, path, constant, infos.get(kind), column)
            if output is None:
                continue
            node, pin = output
            if kind == "emission" and float(record.get("emissionStrength", 1.0)) != 1.0:
                node, pin = self.multiply(material, node, pin, float(record["emissionStrength"]), column)
            if not unreal.MaterialEditingLibrary.connect_material_property(node, pin, channel_property(kind, mode)):
                raise ImportFailure("Could not connect material channel: " + kind)
        unreal.MaterialEditingLibrary.layout_material_expressions(material)
        unreal.MaterialEditingLibrary.recompile_material(material)
        self.materials[record.get("name")] = material
        return material

    def expression(self, material, cls, column, row):
        return unreal.MaterialEditingLibrary.create_material_expression(material, cls, -400 * column, 220 * row)

    def connect(self, source, source_pin, target, target_pin):
        if not unreal.MaterialEditingLibrary.connect_material_expressions(source, source_pin, target, target_pin):
            raise ImportFailure("Could not connect material nodes: " + (target_pin or source_pin or "default"))

    def channel(self, material, kind, path, constant, info, row):
        if path:
            sample = self.expression(material, unreal.MaterialExpressionTextureSample, 1, row)
            sample.set_editor_property("texture", self.texture(path, kind))
            sampler = unreal.MaterialSamplerType
            if kind == "normal":
                sample.set_editor_property("sampler_type", sampler.SAMPLERTYPE_NORMAL)
            elif kind in COLOR_KINDS:
                sample.set_editor_property("sampler_type", sampler.SAMPLERTYPE_COLOR)
            else:
                sample.set_editor_property("sampler_type", sampler.SAMPLERTYPE_MASKS)
            index, transform = texture_coordinates(info)
            coordinate = self.expression(material, unreal.MaterialExpressionTextureCoordinate, 3, row)
            coordinate.set_editor_property("coordinate_index", index)
            if transform is None:
                self.connect(coordinate, "", sample, "UVs")
            else:
                custom = self.expression(material, unreal.MaterialExpressionCustom, 2, row)
                custom.set_editor_property("code", transform_code(*transform))
                custom.set_editor_property("output_type", unreal.CustomMaterialOutputType.CMOT_FLOAT2)
                custom_input = unreal.CustomInput()
                custom_input.set_editor_property("input_name", "UV")
                custom.set_editor_property("inputs", [custom_input])
                self.connect(coordinate, "", custom, "UV")
                self.connect(custom, "", sample, "UVs")
            return sample, ("RGB" if kind in ("color", "normal", "emission") else "R")
        if constant is None:
            return None
        if isinstance(constant, list):
            node = self.expression(material, unreal.MaterialExpressionConstant3Vector, 1, row)
            node.set_editor_property("constant", unreal.LinearColor(constant[0], constant[1], constant[2], 1.0))
        else:
            node = self.expression(material, unreal.MaterialExpressionConstant, 1, row)
            node.set_editor_property("r", constant)
        return node, ""

    def multiply(self, material, node, pin, strength, row):
        product = self.expression(material, unreal.MaterialExpressionMultiply, 0, row)
        product.set_editor_property("const_b", strength)
        self.connect(node, pin, product, "A")
        return product, ""


def fbx_options(skeletal, animated, fps):
    options = unreal.FbxImportUI()
    options.set_editor_property("automated_import_should_detect_type", False)
    options.set_editor_property(
        "mesh_type_to_import", unreal.FBXImportType.FBXIT_SKELETAL_MESH if skeletal else unreal.FBXImportType.FBXIT_STATIC_MESH
    )
    options.set_editor_property("import_mesh", True)
    options.set_editor_property("import_as_skeletal", skeletal)
    options.set_editor_property("import_animations", animated)
    options.set_editor_property("import_materials", False)
    options.set_editor_property("import_textures", False)
    options.set_editor_property("create_physics_asset", False)
    data = options.get_editor_property("skeletal_mesh_import_data" if skeletal else "static_mesh_import_data")
    data.set_editor_property("convert_scene", True)
    data.set_editor_property("convert_scene_unit", True)
    data.set_editor_property("force_front_x_axis", False)
    data.set_editor_property("import_uniform_scale", 1.0)
    data.set_editor_property("normal_import_method", unreal.FBXNormalImportMethod.FBXNIM_IMPORT_NORMALS_AND_TANGENTS)
    data.set_editor_property("reorder_material_to_fbx_order", True)
    if skeletal:
        data.set_editor_property("import_meshes_in_bone_hierarchy", True)
        data.set_editor_property("use_t0_as_ref_pose", False)
        animation = options.get_editor_property("anim_sequence_import_data")
        animation.set_editor_property("use_default_sample_rate", False)
        animation.set_editor_property("custom_sample_rate", int(round(fps)))
        animation.set_editor_property("convert_scene", True)
        animation.set_editor_property("convert_scene_unit", True)
    else:
        data.set_editor_property("combine_meshes", True)
    return options


def content_folder(tools, destination, fbx_path):
    base = destination + "/" + asset_name(os.path.splitext(os.path.basename(fbx_path))[0])
    package, _ = tools.create_unique_asset_name(base + "/Asset", "")
    folder = package.rsplit("/", 1)[0]
    return free_folder(folder, unreal.EditorAssetLibrary.does_directory_exist)


def precision_settings(tools, folder):
    codec_class = unreal.load_class(None, LEAST_DESTRUCTIVE_CODEC)
    if codec_class is None:
        raise ImportFailure("Unreal could not load its least-destructive animation codec.")
    settings = tools.create_asset(
        PRECISION_SETTINGS, folder, unreal.AnimBoneCompressionSettings, unreal.AnimBoneCompressionSettingsFactory()
    )
    if settings is None:
        raise ImportFailure("Could not create precision settings for the imported animation.")
    codec = unreal.new_object(codec_class, outer=settings)
    settings.set_editor_property("codecs", [codec])
    return settings


def assign_materials(meshes, materials):
    for mesh in meshes:
        property_name = "materials" if isinstance(mesh, unreal.SkeletalMesh) else "static_materials"
        slots = list(mesh.get_editor_property(property_name))
        for slot in slots:
            name = slot_material(
                slot.get_editor_property("material_slot_name"),
                slot.get_editor_property("imported_material_slot_name"),
                materials,
            )
            slot.set_editor_property("material_interface", materials[name])
        mesh.set_editor_property(property_name, slots)
        for slot in mesh.get_editor_property(property_name):
            if slot.get_editor_property("material_interface") is None:
                raise ImportFailure("Unreal did not retain the imported material assignments.")


def import_model(file_name, destination=DEFAULT_DESTINATION):
    if not engine_supported(unreal.SystemLibrary.get_engine_version()):
        raise ImportFailure("This importer requires Unreal Engine 5.6 or newer.")
    sidecar = read_sidecar(file_name)
    pbr = check_profile(sidecar)
    check_destination(destination)
    skeletal, animated, fps = import_plan(sidecar)
    tools = unreal.AssetToolsHelpers.get_asset_tools()
    folder = content_folder(tools, destination, file_name)
    task = unreal.AssetImportTask()
    task.set_editor_property("filename", file_name)
    task.set_editor_property("destination_path", folder)
    task.set_editor_property("destination_name", "SK_Loadout" if skeletal else "SM_Item")
    task.set_editor_property("automated", True)
    task.set_editor_property("save", False)
    task.set_editor_property("replace_existing", False)
    task.set_editor_property("options", fbx_options(skeletal, animated, fps))
    tools.import_asset_tasks([task])
    paths = list(task.get_editor_property("imported_object_paths") or [])
    if not paths:
        raise ImportFailure("Unreal could not import: " + os.path.basename(file_name))
    paths += [p for p in unreal.EditorAssetLibrary.list_assets(folder, True, False) if p not in paths]
    assets = [a for a in (unreal.load_asset(p) for p in paths) if a is not None]
    meshes = [a for a in assets if isinstance(a, (unreal.SkeletalMesh, unreal.StaticMesh))]
    sequences = [a for a in assets if isinstance(a, unreal.AnimSequence)]
    if not meshes:
        raise ImportFailure("The FBX did not produce a mesh.")
    if animated and not sequences:
        raise ImportFailure("The FBX animation was not imported.")
    created = list(assets)
    if sequences:
        settings = precision_settings(tools, folder)
        created.append(settings)
        for sequence in sequences:
            sequence.set_editor_property("bone_compression_settings", settings)
            sequence.set_editor_property("allow_frame_stripping", False)
    builder = PbrBuilder(folder, os.path.dirname(os.path.abspath(file_name)))
    for record in pbr.get("materials") or []:
        builder.build(record)
    created += builder.created
    assign_materials(meshes, builder.materials)
    objects = []
    for asset in created:
        path = asset.get_path_name()
        if not unreal.EditorAssetLibrary.save_loaded_asset(asset, False):
            raise ImportFailure("Could not save asset: " + path)
        objects.append(path)
    unreal.log("Velmora imported: " + folder)
    return {"folder": folder, "objects": objects, "materials": len(builder.materials), "textures": len(builder.textures)}


def import_export(root):
    return [import_model(path) for path in fbx_files(root)]


if __name__ == "__main__":
    import_export(os.path.dirname(os.path.abspath(__file__)))
