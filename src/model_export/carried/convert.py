"""Converts Velmora's intermediate glTF files into FBX or DAE inside Blender.

Run as: blender --background --factory-startup --disable-autoexec --python-exit-code 1
        --python convert.py -- models.json
"""

import numpy

# Blender 3.4's glTF importer still uses numpy.bool, which NumPy 1.24 removed.
if not hasattr(numpy, "bool"):
    numpy.bool = bool

import json
import math
import os
import re
import struct
import sys
import traceback
import warnings
import xml.etree.ElementTree as ElementTree
import zlib
from urllib.parse import unquote

try:
    import bpy
    from mathutils import Matrix
except ImportError:  # the plain steps below are also loaded outside Blender
    bpy = None
    Matrix = None

FPS = 60
# The progress file counts steps, four a record (imported, prepared, written, sidecar done), so that a
# single long record still shows how far it has come; finishing counts four per planned file too.
STEPS = 4
CINEMA4D_PROFILES = ("cinema4d-standard", "cinema4d-octane", "cinema4d-redshift")
UNREAL = "unreal-engine-5"
COLLADA_NS = "http://www.collada.org/2005/11/COLLADASchema"


class ConversionError(Exception):
    pass


# ---------------------------------------------------------------- plain steps


def read_json(path):
    with open(path, "r", encoding="utf-8-sig") as stream:
        return json.load(stream)


def write_json(path, value):
    text = json.dumps(value, indent=2, ensure_ascii=False, sort_keys=True)
    with open(path, "w", encoding="utf-8", newline="\n") as stream:
        stream.write(text)


def instruction_records(document):
    records = []
    for item in document:
        records.append(
            {
                "source": item["source"],
                "output": item["output"],
                "animated": bool(item.get("animated", False)),
                "profile": item.get("profile") or "cinema4d-standard",
            }
        )
    return records


def output_format(output):
    suffix = os.path.splitext(output)[1]
    if suffix.lower() not in (".fbx", ".dae"):
        raise ConversionError("Unsupported Blender export format: " + suffix)
    return suffix.lower()[1:]


def renames_materials(profile, fmt):
    return (profile == UNREAL and fmt == "fbx") or (profile in CINEMA4D_PROFILES and fmt == "dae")


def short_material_names(document):
    """Gives every material a short ASCII name and keeps the original in its extras."""
    for index, material in enumerate(document.get("materials") or []):
        extras = material.get("extras")
        if not isinstance(extras, dict):
            extras = {}
            material["extras"] = extras
        extras["velmoraOriginalName"] = material.get("name") or "Material_%d" % index
        material["name"] = "VL_M%04d" % index


def shortened_names(names):
    """Object names that every receiving application keeps: ASCII, at most 30 characters, unique."""
    used = set()
    result = []
    for name in names:
        base = name.replace("\\", "/").split("/")[-1]
        base = re.sub(r"[^A-Za-z0-9_]", "_", base)[:30]
        candidate = base
        number = 2
        while candidate in used:
            candidate = "%s_%d" % (base, number)
            number += 1
        used.add(candidate)
        result.append(candidate)
    return result


def unique_bone_names(groups):
    """Renames repeated bone names across armatures with "_2", "_3", ...; answers new lists."""
    used = set()
    result = []
    for names in groups:
        renamed = []
        for name in names:
            candidate = name
            number = 2
            while candidate in used:
                candidate = "%s_%d" % (name, number)
                number += 1
            used.add(candidate)
            renamed.append(candidate)
        result.append(renamed)
    return result


def timeline(has_animations, frame_start, frame_end, fps=FPS):
    if not has_animations:
        return {"fps": fps, "start": 0, "end": 0}
    return {"fps": fps, "start": frame_start / fps, "end": frame_end / fps}


def animation_frame_range(ranges):
    """Scene frames covering every action: floor of the first start, at least one frame long."""
    start = int(math.floor(min(low for low, _ in ranges)))
    end = max(start + 1, int(math.ceil(max(high for _, high in ranges))))
    return start, end


def map_stem(file_name):
    """Image stem without its trailing role: "001_BaseColor.png" gives "001"."""
    stem = os.path.splitext(file_name)[0]
    return re.sub(r"(?<=[0-9])_[A-Za-z]+$", "", stem)


def baked_map_name(source_file_name, count, role):
    return "%s-%03d_%s.png" % (map_stem(source_file_name), count, role)


def unit_factor(meter):
    return float(meter) / 0.01


def scale_values(values, stride, indices, factor):
    """Multiplies the given components of every stride-long group; refuses a partial group.

    A float64 array is scaled in place (the parsed lists are large and used once).
    """
    if stride <= 0 or len(values) % stride:
        raise ConversionError("COLLADA contains incomplete spatial coordinates.")
    scaled = numpy.asarray(values, dtype=numpy.float64).reshape(-1, stride)
    for index in indices:  # a column at a time: fancy indexing would copy the array twice more
        scaled[:, index] *= factor
    return scaled.reshape(-1)


FORMAT_SLICE = 8192
FORMAT_SLICE_TEMPLATE = " ".join(["%.9g"] * FORMAT_SLICE)


def format_numbers(values):
    """The values as '%.9g' separated by blanks.

    A slice at a time: the float objects of one slice then reuse the memory that the slice before
    freed, where one tuple of the whole list would fault in fresh memory for every number. A list
    of one repeated value (a still channel) is formatted once.
    """
    values = numpy.asarray(values, dtype=numpy.float64).reshape(-1)
    count = len(values)
    if count > 1:
        bits = values.view(numpy.int64)
        if numpy.all(bits == bits[0]):  # bitwise, so that -0 and 0 stay apart
            return " ".join(["%.9g" % float(values[0])] * count)
    parts = []
    whole = count - count % FORMAT_SLICE
    for start in range(0, whole, FORMAT_SLICE):
        parts.append(FORMAT_SLICE_TEMPLATE % tuple(values[start : start + FORMAT_SLICE].tolist()))
    rest = values[whole:].tolist()
    if rest:
        parts.append(" ".join(["%.9g"] * len(rest)) % tuple(rest))
    return " ".join(parts)


def decompose_zxy_frames(matrices, previous=None):
    """Splits row-major 4x4 matrices into translations, Euler ZXY angles (radians, x y z) and scales.

    The rotation is Ry * Rx * Rz, the order in which COLLADA lists rotateY, rotateX, rotateZ. Of the
    two equivalent angle triples (and their turns by 2 pi), each frame takes the one nearest to the
    frame before (the first frame: nearest to previous when given).
    """
    translations, first, second, scales = _zxy_parts(matrices)
    return translations, _continuous_angles(first, second, previous), scales


def decompose_zxy_each(matrices):
    """decompose_zxy_frames of each matrix on its own: no frame before, so always the first triple."""
    translations, first, _, scales = _zxy_parts(matrices)
    return translations, first, scales


def _zxy_parts(matrices):
    """Translations, both equivalent angle triples and scales of row-major 4x4 matrices."""
    m = numpy.asarray(matrices, dtype=numpy.float64).reshape(-1, 4, 4)
    translations = m[:, :3, 3].copy()
    basis = m[:, :3, :3]
    scales = numpy.linalg.norm(basis, axis=1)
    scales[numpy.linalg.det(basis) < 0, 0] *= -1.0
    safe = numpy.where(numpy.abs(scales) < 1e-12, 1.0, scales)
    r = basis / safe[:, None, :]
    sin_x = numpy.clip(-r[:, 1, 2], -1.0, 1.0)
    # Near gimbal lock (a quarter turn about X, as every glTF root bone's rest is) Y read alone follows
    # the rounding noise of single-precision matrices: there the whole turn goes into Y. X and Z are read
    # with Y's turn undone, so the three give the matrix back whatever Y is.
    regular = numpy.hypot(r[:, 0, 2], r[:, 2, 2]) > 1e-6
    y = numpy.where(regular, numpy.arctan2(r[:, 0, 2], r[:, 2, 2]), numpy.arctan2(sin_x * r[:, 0, 1], r[:, 0, 0]))
    cos_y, sin_y = numpy.cos(y), numpy.sin(y)
    x = numpy.arctan2(sin_x, cos_y * r[:, 2, 2] + sin_y * r[:, 0, 2])
    z = numpy.arctan2(sin_y * r[:, 2, 1] - cos_y * r[:, 0, 1], cos_y * r[:, 0, 0] - sin_y * r[:, 2, 0])
    first = numpy.stack([x, y, z], axis=1)
    second = numpy.stack([numpy.pi - x, y + numpy.pi, z + numpy.pi], axis=1)
    return translations, first, second, scales


def _wrapped(values):
    turn = 2.0 * math.pi
    return values - turn * numpy.rint(values / turn)


def _continuous_angles(first, second, previous):
    """Per frame the triple of first or second, turned by whole turns, nearest to the frame before.

    Only which of the two triples a frame takes is a chain; it is walked over plain booleans, and the
    whole turns then follow from a running sum.
    """
    turn = 2.0 * math.pi
    count = len(first)
    if count == 0:
        return numpy.zeros((0, 3))
    bases = (first, second)
    family = numpy.zeros(count, dtype=numpy.intp)
    turns = numpy.zeros((count, 3))
    if previous is not None:
        prior = numpy.asarray(previous, dtype=numpy.float64)
        near = [base[0] + turn * numpy.rint((prior - base[0]) / turn) for base in bases]
        family[0] = 0 if numpy.sum((near[0] - prior) ** 2) <= numpy.sum((near[1] - prior) ** 2) else 1
        turns[0] = numpy.rint((prior - bases[family[0]][0]) / turn)
    if count > 1:
        # keeps_first[g][i]: frame i takes the first triple when frame i - 1 took triple g.
        keeps_first = []
        for before in bases:
            near_first = numpy.sum(_wrapped(first[1:] - before[:-1]) ** 2, axis=1)
            near_second = numpy.sum(_wrapped(second[1:] - before[:-1]) ** 2, axis=1)
            keeps_first.append((near_first <= near_second).tolist())
        chosen = int(family[0])
        picks = [chosen]
        for index in range(count - 1):
            chosen = 0 if keeps_first[chosen][index] else 1
            picks.append(chosen)
        family = numpy.array(picks, dtype=numpy.intp)
    chosen_bases = numpy.where(family[:, None] == 0, first, second)
    turns[1:] = numpy.rint((chosen_bases[:-1] - chosen_bases[1:]) / turn)
    angles = chosen_bases + turn * numpy.cumsum(turns, axis=0)
    if previous is None:
        angles[0] = first[0]  # untouched, so a -0.0 stays -0.0
    return angles


def decompose_zxy(matrix, previous=None):
    """One matrix of decompose_zxy_frames: (translation, angle triple, scale)."""
    translations, angles, scales = decompose_zxy_frames([matrix], previous)
    return translations[0], tuple(angles[0]), scales[0]


def zxy_matrix(translation, angles, scale):
    """Inverse of decompose_zxy, for checks."""
    x, y, z = angles
    cx, sx, cy, sy, cz, sz = math.cos(x), math.sin(x), math.cos(y), math.sin(y), math.cos(z), math.sin(z)
    rx = numpy.array([[1, 0, 0], [0, cx, -sx], [0, sx, cx]])
    ry = numpy.array([[cy, 0, sy], [0, 1, 0], [-sy, 0, cy]])
    rz = numpy.array([[cz, -sz, 0], [sz, cz, 0], [0, 0, 1]])
    m = numpy.identity(4)
    m[:3, :3] = ry @ rx @ rz @ numpy.diag(scale)
    m[:3, 3] = translation
    return m


def texture_image_file(document, texture_index):
    """The decoded relative path of the image behind a texture, or None."""
    textures = document.get("textures") or []
    images = document.get("images") or []
    if not isinstance(texture_index, int) or not 0 <= texture_index < len(textures):
        return None
    texture = textures[texture_index]
    sources = [texture.get("source")]
    extensions = texture.get("extensions") or {}
    for name in ("KHR_texture_basisu", "EXT_texture_webp"):
        sources.append((extensions.get(name) or {}).get("source"))
    for source in sources:
        if isinstance(source, int) and 0 <= source < len(images):
            uri = images[source].get("uri")
            if isinstance(uri, str) and uri:
                return unquote(uri)
    return None


def texture_infos(material):
    pbr = material.get("pbrMetallicRoughness") or {}
    infos = {}
    for kind, info in (
        ("color", pbr.get("baseColorTexture")),
        ("opacity", pbr.get("baseColorTexture")),
        ("normal", material.get("normalTexture")),
        ("roughness", pbr.get("metallicRoughnessTexture")),
        ("metallic", pbr.get("metallicRoughnessTexture")),
        ("occlusion", material.get("occlusionTexture")),
        ("emission", material.get("emissiveTexture")),
    ):
        if isinstance(info, dict):
            infos[kind] = info
    return infos


def material_factors(material, index):
    pbr = material.get("pbrMetallicRoughness") or {}
    extensions = material.get("extensions") or {}
    color = list(pbr.get("baseColorFactor") or [1.0, 1.0, 1.0, 1.0])
    alpha_mode = material.get("alphaMode") or "OPAQUE"
    name = material.get("name") or "Material_%d" % index
    extras = material.get("extras") if isinstance(material.get("extras"), dict) else {}
    return {
        "index": index,
        "name": name,
        "originalName": extras.get("velmoraOriginalName") or name,
        "color": color[:3],
        "roughness": float(pbr.get("roughnessFactor", 1.0)),
        "metallic": float(pbr.get("metallicFactor", 1.0)),
        "opacity": 1.0 if alpha_mode == "OPAQUE" else float(color[3] if len(color) > 3 else 1.0),
        "alphaMode": alpha_mode,
        "emission": list(material.get("emissiveFactor") or [0.0, 0.0, 0.0]),
        "emissionStrength": float(
            (extensions.get("KHR_materials_emissive_strength") or {}).get("emissiveStrength", 1.0)
        ),
        "ior": float((extensions.get("KHR_materials_ior") or {}).get("ior", 1.5)),
        "doubleSided": bool(material.get("doubleSided", False)),
        "normalConvention": "OpenGL",
    }


def map_requests(document, material):
    """The maps a material needs: (kind, source file, operation, factor, role, cutoff).

    Operation "copy" uses the source image itself; every other operation bakes a new PNG.
    """
    pbr = material.get("pbrMetallicRoughness") or {}
    alpha_mode = material.get("alphaMode") or "OPAQUE"
    color_factor = list(pbr.get("baseColorFactor") or [1.0, 1.0, 1.0, 1.0])
    requests = []

    def image_of(info):
        if not isinstance(info, dict):
            return None
        return texture_image_file(document, info.get("index"))

    color = image_of(pbr.get("baseColorTexture"))
    if color:
        factor = tuple(float(v) for v in color_factor[:3])
        if factor == (1.0, 1.0, 1.0):
            requests.append(("color", color, "copy", None, "BaseColor", None))
        else:
            requests.append(("color", color, "color", factor, "BaseColor", None))
    normal_info = material.get("normalTexture")
    normal = image_of(normal_info)
    if normal:
        scale = float(normal_info.get("scale", 1.0))
        if scale == 1.0:
            requests.append(("normal", normal, "copy", None, "Normal", None))
        else:
            requests.append(("normal", normal, "normal", scale, "Normal", None))
    packed = image_of(pbr.get("metallicRoughnessTexture"))
    if packed:
        requests.append(("roughness", packed, "green", float(pbr.get("roughnessFactor", 1.0)), "Roughness", None))
        requests.append(("metallic", packed, "blue", float(pbr.get("metallicFactor", 1.0)), "Metallic", None))
    occlusion_info = material.get("occlusionTexture")
    occlusion = image_of(occlusion_info)
    if occlusion:
        strength = float(occlusion_info.get("strength", 1.0))
        requests.append(("occlusion", occlusion, "occlusion", strength, "AmbientOcclusion", None))
    if color and alpha_mode != "OPAQUE":
        alpha = float(color_factor[3]) if len(color_factor) > 3 else 1.0
        cutoff = float(material.get("alphaCutoff", 0.5)) if alpha_mode == "MASK" else None
        requests.append(("opacity", color, "alpha", alpha, "Opacity", cutoff))
    emission = image_of(material.get("emissiveTexture"))
    emissive = [float(v) for v in (material.get("emissiveFactor") or [0.0, 0.0, 0.0])]
    if emission and any(v != 0.0 for v in emissive):
        requests.append(("emission", emission, "color", tuple(emissive), "Emission", None))
    return requests


def srgb_to_linear(values):
    return numpy.where(values <= 0.04045, values / 12.92, ((values + 0.055) / 1.055) ** 2.4)


def linear_to_srgb(values):
    values = numpy.clip(values, 0.0, 1.0)
    return numpy.where(values <= 0.0031308, values * 12.92, 1.055 * values ** (1.0 / 2.4) - 0.055)


def bake_pixels(rgba, operation, factor, cutoff):
    """One baked map from float RGBA pixels (h, w, 4): RGB (h, w, 3) or grey (h, w) floats in 0..1."""
    if operation == "color":
        linear = srgb_to_linear(rgba[..., :3]) * numpy.array(factor, dtype=rgba.dtype)
        return linear_to_srgb(linear)
    if operation == "normal":
        vectors = rgba[..., :3] * 2.0 - 1.0
        vectors[..., :2] *= factor
        length = numpy.maximum(numpy.linalg.norm(vectors, axis=-1, keepdims=True), 1e-8)
        return numpy.clip((vectors / length + 1.0) * 0.5, 0.0, 1.0)
    if operation == "green":
        grey = rgba[..., 1] * factor
    elif operation == "blue":
        grey = rgba[..., 2] * factor
    elif operation == "occlusion":
        grey = 1.0 - factor * (1.0 - rgba[..., 0])
    elif operation == "alpha":
        grey = rgba[..., 3] * factor
        if cutoff is not None:
            grey = numpy.where(grey >= cutoff, 1.0, 0.0)
    else:
        raise ConversionError("Blender could not complete the conversion.")
    return numpy.clip(grey, 0.0, 1.0, out=grey)  # grey is new here: no second full-size array


def png_rgb(pixels):
    """PNG bytes of float RGB (h, w, 3) or grey (h, w) pixels, top row first, as 8-bit RGB.

    Maps are large: the steps reuse their arrays and the compressed data is copied once, into the
    result.
    """
    height, width = pixels.shape[:2]
    scaled = numpy.clip(pixels, 0.0, 1.0)
    scaled *= 255.0
    scaled += 0.5
    data = scaled.astype(numpy.uint8)
    del scaled
    rows = numpy.empty((height, width * 3 + 1), dtype=numpy.uint8)
    rows[:, 0] = 0  # no filter
    if data.ndim == 3:
        rows[:, 1:] = data.reshape(height, width * 3)
    else:
        for channel in range(3):
            rows[:, 1 + channel :: 3] = data
    del data
    compressed = zlib.compress(rows, 1)  # speed over size
    del rows
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    parts = [b"\x89PNG\r\n\x1a\n"]
    for kind, payload in ((b"IHDR", header), (b"IDAT", compressed), (b"IEND", b"")):
        crc = zlib.crc32(payload, zlib.crc32(kind)) & 0xFFFFFFFF
        parts += [struct.pack(">I", len(payload)), kind, payload, struct.pack(">I", crc)]
    return b"".join(parts)


def relative_map_path(path, output_dir):
    return os.path.relpath(path, output_dir).replace(os.sep, "/")


def complete_sidecar(sidecar, document, profile, pbr_records, timeline_record, unreal_record):
    roughness = []
    for record in pbr_records:
        if "roughness" in record["maps"]:
            roughness.append({"material": record["index"], "uri": record["maps"]["roughness"]})
    sidecar["velmoraC4d"] = {"version": 1, "roughness": roughness}
    sidecar["velmoraPbr"] = {"version": 1, "profile": profile, "materials": pbr_records}
    sidecar["velmoraTimeline"] = timeline_record
    if unreal_record is not None:
        sidecar["velmoraUnreal"] = unreal_record
    if profile in CINEMA4D_PROFILES:
        sidecar["materials"] = document.get("materials")
    return sidecar


def sidecar_path(output):
    return os.path.splitext(output)[0] + " Materials.json"


def texture_reference(reference, image_uris, tex_dir):
    """The "tex/" reference for a COLLADA image, or an error for anything outside "tex"."""
    name = unquote(reference).replace("\\", "/").split("/")[-1]
    allowed = set(unquote(uri) for uri in image_uris if isinstance(uri, str))
    if not name or ("tex/" + name) not in allowed or not os.path.isfile(os.path.join(tex_dir, name)):
        raise ConversionError("Collada references a missing texture: " + name)
    return "tex/" + name


# ------------------------------------------------------------- COLLADA file


def _q(tag):
    return "{%s}%s" % (COLLADA_NS, tag)


class ColladaFile:
    def __init__(self, path):
        ElementTree.register_namespace("", COLLADA_NS)
        self.path = path
        self.tree = ElementTree.parse(path)
        self.root = self.tree.getroot()
        self.sources = {}
        for source in self.root.iter(_q("source")):
            self.sources[source.get("id")] = source
        self.changed = False
        self.pending = {}  # number lists changed here, written as text once at the end

    def values(self, element):
        if element in self.pending:
            return self.pending[element]
        return parse_numbers(element.text)

    def set_values(self, element, values):
        self.pending[element] = values
        self.changed = True

    def float_source(self, reference):
        source = self.sources.get((reference or "").lstrip("#"))
        if source is None:
            return None, None, 0
        array = source.find(_q("float_array"))
        accessor = source.find(_q("technique_common") + "/" + _q("accessor"))
        stride = int(accessor.get("stride", "1")) if accessor is not None else 1
        return source, array, stride

    def write(self):
        for element, values in self.pending.items():
            element.text = format_numbers(values)
            if element.tag == _q("float_array"):
                element.set("count", str(len(values)))
        self.tree.write(self.path, encoding="utf-8", xml_declaration=True)


def parse_numbers(text):
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        try:
            return numpy.fromstring(text or "", dtype=numpy.float64, sep=" ")
        except (ValueError, DeprecationWarning):
            raise ConversionError("COLLADA contains incomplete spatial coordinates.")


def check_collada(dae, has_skins, animated):
    root = dae.root
    if root.find(".//" + _q("geometry")) is None:
        raise ConversionError("Collada did not preserve the geometry or skeleton.")
    if has_skins and root.find(".//" + _q("skin")) is None:
        raise ConversionError("Collada did not preserve the geometry or skeleton.")
    if animated and root.find(".//" + _q("animation")) is None:
        raise ConversionError("Collada did not preserve the selected animation.")


def _transform_animations(dae):
    """(parent, animation, channel) for every animation that drives a node's matrix."""
    found = []
    parents = {child: parent for parent in dae.root.iter() for child in parent}
    for animation in list(dae.root.iter(_q("animation"))):
        channel = animation.find(_q("channel"))
        if channel is not None and channel.get("target", "").endswith("/transform"):
            found.append((parents[animation], animation, channel))
    return found


def _animation_output(dae, animation, channel):
    sampler_id = channel.get("source", "").lstrip("#")
    for sampler in animation.iter(_q("sampler")):
        if sampler.get("id") == sampler_id:
            inputs = {i.get("semantic"): i.get("source") for i in sampler.findall(_q("input"))}
            return inputs
    return {}


def scale_collada_units(dae):
    """Converts the asset unit to centimetres by scaling every position and translation."""
    unit = dae.root.find(_q("asset") + "/" + _q("unit"))
    meter = float(unit.get("meter", "1")) if unit is not None else 1.0
    factor = unit_factor(meter)
    if factor != 1.0:
        done = set()

        def scale_source(reference, indices):
            source, array, stride = dae.float_source(reference)
            if array is None or array in done:
                return
            done.add(array)
            dae.set_values(array, scale_values(dae.values(array), stride, indices, factor))

        for vertices in dae.root.iter(_q("vertices")):
            for item in vertices.findall(_q("input")):
                if item.get("semantic") == "POSITION":
                    scale_source(item.get("source"), (0, 1, 2))
        for joints in dae.root.iter(_q("joints")):
            for item in joints.findall(_q("input")):
                if item.get("semantic") == "INV_BIND_MATRIX":
                    scale_source(item.get("source"), (3, 7, 11))
        for _, animation, channel in _transform_animations(dae):
            scale_source(_animation_output(dae, animation, channel).get("OUTPUT"), (3, 7, 11))
        for tag in ("matrix", "bind_shape_matrix"):
            for element in dae.root.iter(_q(tag)):
                dae.set_values(element, scale_values(dae.values(element), 16, (3, 7, 11), factor))
    if unit is None:
        asset = dae.root.find(_q("asset"))
        unit = ElementTree.SubElement(asset, _q("unit"))
    if unit.get("name") != "centimeter" or unit.get("meter") != "0.01" or factor != 1.0:
        unit.set("name", "centimeter")
        unit.set("meter", "0.01")
        dae.changed = True


def _decomposed_elements(translation, angles, scale, tail):
    elements = []
    translate = ElementTree.Element(_q("translate"), {"sid": "translate"})
    translate.text = format_numbers(translation)
    elements.append(translate)
    for axis, vector, angle in (("Y", "0 1 0", angles[1]), ("X", "1 0 0", angles[0]), ("Z", "0 0 1", angles[2])):
        rotate = ElementTree.Element(_q("rotate"), {"sid": "rotate" + axis})
        rotate.text = vector + " " + ("%.9g" % math.degrees(angle))
        elements.append(rotate)
    scale_element = ElementTree.Element(_q("scale"), {"sid": "scale"})
    scale_element.text = format_numbers(scale)
    elements.append(scale_element)
    for element in elements:
        element.tail = tail
    return elements


def decompose_collada_animation(dae):
    """Replaces matrix transforms and matrix animations by translate, rotate and scale channels."""
    placed = []  # (node, matrix element, its values), decomposed together below
    for node in dae.root.iter(_q("node")):
        for child in node:
            if child.tag == _q("matrix"):
                values = dae.values(child)
                if len(values) != 16:
                    raise ConversionError("Collada contains an invalid matrix animation.")
                placed.append((node, child, values))
    if placed:
        translations, angles, scales = decompose_zxy_each(numpy.stack([values for _, _, values in placed]))
        for index, (node, child, _) in enumerate(placed):
            position = list(node).index(child)
            node.remove(child)
            dae.pending.pop(child, None)
            elements = _decomposed_elements(translations[index], angles[index].tolist(), scales[index], child.tail)
            for offset, element in enumerate(elements):
                node.insert(position + offset, element)
    for parent, animation, channel in _transform_animations(dae):
        inputs = _animation_output(dae, animation, channel)
        _, array, _ = dae.float_source(inputs.get("OUTPUT"))
        values = dae.values(array) if array is not None else numpy.zeros(0)
        if len(values) == 0 or len(values) % 16:
            raise ConversionError("Collada contains an invalid matrix animation.")
        dae.pending.pop(array, None)
        # One animation at a time: its arrays stay small enough to reuse memory already in use,
        # which measured faster than one pass over every frame of the file.
        translations, angles, scales = decompose_zxy_frames(values.reshape(-1, 16))
        tracks = {"translate": translations, "rotate": numpy.degrees(angles), "scale": scales}
        node_target = channel.get("target").rsplit("/", 1)[0]
        base_id = animation.get("id") or node_target
        kept = [
            dae.sources.get((inputs.get(semantic) or "").lstrip("#"))
            for semantic in ("INPUT", "INTERPOLATION")
        ]
        position = list(parent).index(animation)
        parent.remove(animation)
        replacements = []
        for transform in ("translate", "rotate", "scale"):
            for axis_index, axis in enumerate("XYZ"):
                values = tracks[transform][:, axis_index]
                replacements.append(
                    _axis_animation(base_id, transform, axis, values, inputs, node_target)
                )
        for source in kept:
            if source is not None:
                replacements[0].insert(0, source)
        for offset, element in enumerate(replacements):
            element.tail = animation.tail
            parent.insert(position + offset, element)
    dae.changed = True


def _axis_animation(base_id, transform, axis, values, inputs, node_target):
    new_id = "%s_%s%s" % (base_id, transform, axis)
    animation = ElementTree.Element(_q("animation"), {"id": new_id})
    source = ElementTree.SubElement(animation, _q("source"), {"id": new_id + "-output"})
    array = ElementTree.SubElement(
        source, _q("float_array"), {"id": new_id + "-output-array", "count": str(len(values))}
    )
    array.text = format_numbers(values)
    technique = ElementTree.SubElement(source, _q("technique_common"))
    accessor = ElementTree.SubElement(
        technique,
        _q("accessor"),
        {"source": "#" + new_id + "-output-array", "count": str(len(values)), "stride": "1"},
    )
    ElementTree.SubElement(
        accessor, _q("param"), {"name": "ANGLE" if transform == "rotate" else axis, "type": "float"}
    )
    sampler = ElementTree.SubElement(animation, _q("sampler"), {"id": new_id + "-sampler"})
    ElementTree.SubElement(sampler, _q("input"), {"semantic": "INPUT", "source": inputs.get("INPUT", "")})
    ElementTree.SubElement(sampler, _q("input"), {"semantic": "OUTPUT", "source": "#" + new_id + "-output"})
    if inputs.get("INTERPOLATION"):
        ElementTree.SubElement(
            sampler, _q("input"), {"semantic": "INTERPOLATION", "source": inputs["INTERPOLATION"]}
        )
    if transform == "rotate":
        target = "%s/rotate%s.ANGLE" % (node_target, axis)
    else:
        target = "%s/%s.%s" % (node_target, transform, axis)
    ElementTree.SubElement(animation, _q("channel"), {"source": "#" + new_id + "-sampler", "target": target})
    return animation


def fix_collada_images(dae, image_uris, tex_dir):
    for image in dae.root.iter(_q("image")):
        init = image.find(_q("init_from"))
        if init is None:
            continue
        ref_element = init.find(_q("ref"))
        holder = ref_element if ref_element is not None else init
        reference = (holder.text or "").strip()
        fixed = texture_reference(reference, image_uris, tex_dir)
        if fixed != reference:
            holder.text = fixed
            dae.changed = True


def collada_id(text):
    """An XML id from a name: every character but ASCII letters, digits, "_", "-" and "." becomes "_"."""
    text = re.sub(r"[^A-Za-z0-9_.-]", "_", text)
    return text if re.match(r"[A-Za-z_]", text) else "_" + text


def _target_nodes(dae):
    """Node ids by (object name, None) and (armature object name, bone name)."""
    targets = {}

    def walk(element, owner):
        for node in element.findall(_q("node")):
            name = node.get("name") or ""
            if node.get("type") == "JOINT":
                if owner is not None:
                    targets.setdefault((owner, name), node.get("id"))
                walk(node, owner)
            else:
                targets.setdefault((name, None), node.get("id"))
                walk(node, name)

    for scene in dae.root.iter(_q("visual_scene")):
        walk(scene, None)
    return targets


def _sampled_source(dae, source_id, values, count, stride, param, param_type, names=None):
    source = ElementTree.Element(_q("source"), {"id": source_id})
    array_tag = _q("Name_array") if names else _q("float_array")
    array = ElementTree.SubElement(source, array_tag, {"id": source_id + "-array", "count": str(count * stride)})
    if names:
        array.text = " ".join([names] * count)
    else:
        dae.set_values(array, values)
    technique = ElementTree.SubElement(source, _q("technique_common"))
    accessor = ElementTree.SubElement(
        technique, _q("accessor"), {"source": "#" + source_id + "-array", "count": str(count), "stride": str(stride)}
    )
    ElementTree.SubElement(accessor, _q("param"), {"name": param, "type": param_type})
    dae.sources[source_id] = source
    return source


def add_sampled_animations(dae, times, tracks):
    """Writes matrix animations, one per sampled node, as Blender's COLLADA exporter lays them out.

    tracks: [(container name, animation name, object name, bone name or None, matrices (frames, 4, 4))];
    a track whose node the file lacks is left out.
    """
    targets = _target_nodes(dae)
    library = ElementTree.Element(_q("library_animations"))
    containers = {}
    used = set()
    count = len(times)
    for container_name, name, owner, bone, matrices in tracks:
        target = targets.get((owner, bone))
        if target is None:
            continue
        container = containers.get(container_name)
        if container is None:
            container = ElementTree.SubElement(
                library, _q("animation"), {"id": collada_id("action_container-" + container_name), "name": container_name}
            )
            containers[container_name] = container
        base = collada_id(name)
        unique, number = base, 2
        while unique in used:
            unique, number = "%s_%d" % (base, number), number + 1
        used.add(unique)
        animation = ElementTree.SubElement(container, _q("animation"), {"id": unique, "name": owner})
        animation.append(_sampled_source(dae, unique + "-input", times, count, 1, "TIME", "float"))
        animation.append(_sampled_source(dae, unique + "-output", matrices.reshape(-1), count, 16, "TRANSFORM", "float4x4"))
        animation.append(_sampled_source(dae, unique + "-interpolation", None, count, 1, "INTERPOLATION", "name", "LINEAR"))
        sampler = ElementTree.SubElement(animation, _q("sampler"), {"id": unique + "-sampler"})
        for semantic, suffix in (("INPUT", "-input"), ("OUTPUT", "-output"), ("INTERPOLATION", "-interpolation")):
            ElementTree.SubElement(sampler, _q("input"), {"semantic": semantic, "source": "#" + unique + suffix})
        ElementTree.SubElement(animation, _q("channel"), {"source": "#" + unique + "-sampler", "target": target + "/transform"})
    if not containers:
        return
    children = list(dae.root)
    scenes = dae.root.find(_q("library_visual_scenes"))
    dae.root.insert(children.index(scenes) if scenes is not None else len(children), library)
    dae.changed = True


def bind_shapes_in_world(dae):
    """Blender's COLLADA exporter writes a skin's inverse bind matrices in world space but its bind shape
    relative to the mesh's parent, so a skinned mesh under a placed armature or group would lose that
    placement. Each bind shape takes the world matrix of the nodes above its mesh's node."""
    parents = {child: parent for parent in dae.root.iter() for child in parent}
    controllers = dict((c.get("id"), c) for c in dae.root.iter(_q("controller")))
    done = set()
    for node in dae.root.iter(_q("node")):
        for instance in node.findall(_q("instance_controller")):
            controller = controllers.get((instance.get("url") or "").lstrip("#"))
            skin = controller.find(_q("skin")) if controller is not None else None
            shape = skin.find(_q("bind_shape_matrix")) if skin is not None else None
            if shape is None or shape in done:
                continue
            done.add(shape)
            world = numpy.identity(4)
            above = parents.get(node)
            while above is not None and above.tag == _q("node"):
                for matrix in reversed(above.findall(_q("matrix"))):
                    world = dae.values(matrix).reshape(4, 4) @ world
                above = parents.get(above)
            if not numpy.array_equal(world, numpy.identity(4)):
                dae.set_values(shape, (world @ dae.values(shape).reshape(4, 4)).reshape(-1))


def adjust_collada(path, document, profile, animated, animation=None):
    """animation: (times, tracks) of add_sampled_animations, written before the checks."""
    dae = ColladaFile(path)
    if animation is not None:
        add_sampled_animations(dae, *animation)
    check_collada(dae, bool(document.get("skins")), animated)
    bind_shapes_in_world(dae)
    if profile in CINEMA4D_PROFILES:
        scale_collada_units(dae)
        if animated:
            decompose_collada_animation(dae)
    image_uris = [image.get("uri") for image in document.get("images") or []]
    fix_collada_images(dae, image_uris, os.path.join(os.path.dirname(path), "tex"))
    if dae.changed:
        dae.write()


# ------------------------------------------------------------- Blender calls


def finished(result):
    if "FINISHED" not in result:
        raise ConversionError("Blender could not complete the conversion.")


def operator_options(operator, **options):
    """Drops options this Blender's operator does not know (they differ between versions)."""
    known = set(p.identifier for p in operator.get_rna_type().properties)
    return dict((key, value) for key, value in options.items() if key in known)


def reset_scene():
    finished(bpy.ops.wm.read_factory_settings(use_empty=True))
    scene = bpy.context.scene
    scene.render.fps = FPS
    scene.render.fps_base = 1.0
    return scene


def import_gltf(source):
    operator = bpy.ops.import_scene.gltf
    finished(operator(**operator_options(operator, filepath=source, import_pack_images=False)))
    shapes = set()
    for obj in bpy.data.objects:
        if obj.type == "ARMATURE" and obj.pose:
            for bone in obj.pose.bones:
                if bone.custom_shape is not None:
                    shapes.add(bone.custom_shape.name)
    for name in shapes:
        bpy.data.objects.remove(bpy.data.objects[name], do_unlink=True)


def objects_of(kind):
    return [obj for obj in bpy.context.scene.objects if obj.type == kind]


def scene_frames(scene, animated):
    if animated:
        return list(range(scene.frame_start, scene.frame_end + 1))
    return [scene.frame_current]


def sample_worlds(scene, frames, getters, needed_meshes=()):
    """World matrices per frame: {key: [Matrix per frame]}.

    Meshes other than needed_meshes are hidden meanwhile: evaluating skinned meshes at every frame
    would cost more than the sampling itself.
    """
    needed = set(needed_meshes)
    hidden = [o for o in scene.objects if o.type == "MESH" and o.name not in needed and not o.hide_viewport]
    for obj in hidden:
        obj.hide_viewport = True
    try:
        samples = dict((key, []) for key in getters)
        for frame in frames:
            scene.frame_set(frame)
            for key, getter in getters.items():
                samples[key].append(getter().copy())
    finally:
        for obj in hidden:
            obj.hide_viewport = False
    return samples


def new_action(owner, name):
    """A new action for owner, assigned only once its curves exist (assign_action): Blender 4.4's
    slotted actions pick their slot at assignment."""
    owner.animation_data_clear()
    return bpy.data.actions.new(name)


def assign_action(owner, action):
    owner.animation_data_create()
    owner.animation_data.action = action


def write_channel_keys(action, path, group, frames, rows):
    rows = numpy.asarray(rows, dtype=numpy.float64)
    for component in range(rows.shape[1]):
        curve = action.fcurves.new(path, index=component, action_group=group)
        curve.keyframe_points.add(len(frames))
        co = numpy.empty(2 * len(frames))
        co[0::2] = frames
        co[1::2] = rows[:, component]
        curve.keyframe_points.foreach_set("co", co)
        curve.keyframe_points.foreach_set("interpolation", [1] * len(frames))  # LINEAR
        curve.update()


def continuous_quaternions(quaternions):
    rows = []
    previous = None
    for q in quaternions:
        row = [q.w, q.x, q.y, q.z]
        if previous is not None and sum(a * b for a, b in zip(row, previous)) < 0:
            row = [-v for v in row]
        rows.append(row)
        previous = row
    return rows


def key_transforms(action, prefix, group, frames, matrices):
    parts = [m.decompose() for m in matrices]
    write_channel_keys(action, prefix + "location", group, frames, [list(p[0]) for p in parts])
    write_channel_keys(action, prefix + "rotation_quaternion", group, frames, continuous_quaternions([p[1] for p in parts]))
    write_channel_keys(action, prefix + "scale", group, frames, [list(p[2]) for p in parts])


def bake_bone_attachments(scene, animated):
    """Moves objects parented to bones under a stable root, keeping their motion as keys.

    An attached armature's bones are keyed too: its new action replaces the one that moved them.
    """
    attached = [obj for obj in scene.objects if obj.parent is not None and obj.parent_type == "BONE"]
    if not attached:
        return
    roots = {}
    for obj in attached:
        top = obj.parent
        while top.parent is not None:
            top = top.parent
        roots[obj.name] = top if top.type == "EMPTY" else None
    frames = scene_frames(scene, animated)

    def relative(obj):
        root = roots[obj.name]
        return lambda: (root.matrix_world.inverted() @ obj.matrix_world) if root else obj.matrix_world

    own_bones = dict((o.name, list(o.pose.bones) if animated and o.type == "ARMATURE" else []) for o in attached)
    getters = dict(((obj.name, None), relative(obj)) for obj in attached)
    for obj in attached:
        for pose_bone in own_bones[obj.name]:
            getters[(obj.name, pose_bone.name)] = (lambda p: lambda: p.matrix_basis)(pose_bone)
    samples = sample_worlds(scene, frames, getters, [obj.name for obj in attached])
    for obj in attached:
        bones = [(p, samples[(obj.name, p.name)]) for p in own_bones[obj.name]]
        hang_with_motion(obj, roots[obj.name], frames, samples[(obj.name, None)], animated, bones)
    scene.frame_set(frames[0])


def hang_with_motion(obj, parent, frames, bases, animated, bones=()):
    """Hangs obj from parent (None: the scene) at bases[0], its transform relative to parent per frame;
    when animated these are keyed, with the (pose bone, bases) of bones, in one new action."""
    obj.parent = parent
    obj.parent_type = "OBJECT"
    obj.matrix_parent_inverse = Matrix.Identity(4)
    obj.rotation_mode = "QUATERNION"
    obj.matrix_basis = bases[0]
    if not animated:
        return
    action = new_action(obj, obj.name + "_Velmora")
    key_transforms(action, "", obj.name, frames, bases)
    for pose_bone, bone_bases in bones:
        pose_bone.rotation_mode = "QUATERNION"
        key_transforms(action, 'pose.bones["%s"].' % pose_bone.name, pose_bone.name, frames, bone_bases)
    assign_action(obj, action)


def armature_users(armatures):
    names = set(a.name for a in armatures)
    users = []
    for obj in bpy.context.scene.objects:
        for modifier in obj.modifiers:
            if modifier.type == "ARMATURE" and modifier.object is not None and modifier.object.name in names:
                users.append((obj, modifier))
    return users


def select_only(objects, active):
    for obj in bpy.context.view_layer.objects:
        obj.select_set(False)
    for obj in objects:
        obj.select_set(True)
    bpy.context.view_layer.objects.active = active


def rest_relative(bone):
    if bone.parent is None:
        return bone.matrix_local.copy()
    return bone.parent.matrix_local.inverted() @ bone.matrix_local


def rebuild_pose(scene, armature, frames, bone_worlds, animated):
    """Sets every bone's pose per frame from sampled world matrices (parents first)."""
    world_inverse = armature.matrix_world.inverted()
    pose_matrices = dict((name, [world_inverse @ m for m in worlds]) for name, worlds in bone_worlds.items())
    action = new_action(armature, armature.name + "_Velmora") if animated else None
    for pose_bone in armature.pose.bones:
        pose_bone.rotation_mode = "QUATERNION"
        bone = pose_bone.bone
        own = pose_matrices.get(bone.name)
        if own is None:
            continue
        rest_inverse = rest_relative(bone).inverted()
        parent = pose_matrices.get(bone.parent.name) if bone.parent is not None else None
        bases = []
        for index in range(len(frames)):
            relative = own[index] if parent is None else parent[index].inverted() @ own[index]
            bases.append(rest_inverse @ relative)
        pose_bone.matrix_basis = bases[0]
        if animated:
            key_transforms(action, 'pose.bones["%s"].' % bone.name, bone.name, frames, bases)
    if action is not None:
        assign_action(armature, action)
    scene.frame_set(frames[0])


def restore_rests(armature, rest_worlds):
    """Puts joined bones back at their rest: the join recomputes the roll of bones that came from a
    turned armature, inexactly, which would turn whatever they deform."""
    world_inverse = armature.matrix_world.inverted()
    rests = {}
    for bone in armature.data.bones:
        location, rotation, _ = (world_inverse @ rest_worlds[bone.name]).decompose()
        rest = Matrix.Translation(location) @ rotation.to_matrix().to_4x4()
        joined, kept = matrix_rows([bone.matrix_local, rest])
        if not numpy.allclose(joined, kept, atol=1e-5):
            rests[bone.name] = rest
    if not rests:
        return
    bones = edit_bones(armature)
    for name, rest in rests.items():
        bones[name].matrix = rest
    leave_edit_mode()


def combine_armatures(scene, armatures, animated):
    if len(armatures) < 2:
        return armatures[0] if armatures else None
    renamed = unique_bone_names([[b.name for b in a.data.bones] for a in armatures])
    for armature, names in zip(armatures, renamed):
        for bone, name in zip(list(armature.data.bones), names):
            if bone.name != name:
                bone.name = name
    frames = scene_frames(scene, animated)
    users = armature_users(armatures)
    # The join moves the children of the armatures it removes. Those it deforms go back to their place;
    # what hangs from an armature object rather than from its bones (a weapon's stickers and charms)
    # moved with that object, so its world motion is sampled and keyed again.
    joined = set(a.name for a in armatures)
    deformed = set(obj.name for obj, _ in users)
    children = [o for o in scene.objects if o.parent is not None and o.parent.name in joined]
    hung = [o for o in children if o.name not in deformed]
    placed = [o for o in children if o.name in deformed]
    getters = {}
    for armature in armatures:
        for pose_bone in armature.pose.bones:
            getters[pose_bone.name] = (lambda a, p: lambda: a.matrix_world @ p.matrix)(armature, pose_bone)
    for obj in hung:
        getters[(obj.name, None)] = (lambda o: lambda: o.matrix_world)(obj)
    scene.frame_set(frames[0])
    placed_worlds = [o.matrix_world.copy() for o in placed]
    rest_worlds = dict((b.name, a.matrix_world @ b.matrix_local) for a in armatures for b in a.data.bones)
    samples = sample_worlds(scene, frames, getters, [o.name for o in hung if o.type == "MESH"])
    scene.frame_set(frames[0])
    first = armatures[0]
    for armature in armatures:
        armature.animation_data_clear()
    select_only(armatures, first)
    finished(bpy.ops.object.join())
    restore_rests(first, rest_worlds)
    for obj, modifier in users:
        modifier.object = first
    for obj, world in zip(placed, placed_worlds):
        obj.matrix_world = world
    first.animation_data_clear()
    bone_worlds = dict((b.name, samples[b.name]) for b in first.data.bones if b.name in samples)
    rebuild_pose(scene, first, frames, bone_worlds, animated)
    inverse = first.matrix_world.inverted()
    for obj in hung:
        hang_with_motion(obj, first, frames, [inverse @ world for world in samples[(obj.name, None)]], animated)
    scene.frame_set(frames[0])
    return first


def detach_keep_world(obj):
    world = obj.matrix_world.copy()
    obj.parent = None
    obj.matrix_world = world


def edit_bones(armature):
    select_only([armature], armature)
    finished(bpy.ops.object.mode_set(mode="EDIT"))
    return armature.data.edit_bones


def leave_edit_mode():
    finished(bpy.ops.object.mode_set(mode="OBJECT"))


def prepare_unreal_skeleton(scene, animated):
    armatures = objects_of("ARMATURE")
    meshes = objects_of("MESH")
    if not armatures and not animated:
        for mesh in meshes:
            detach_keep_world(mesh)
        return None
    deformed = set()
    for obj, _ in armature_users(armatures):
        deformed.add(obj.name)
    rigid = [m for m in meshes if m.name not in deformed]
    frames = scene_frames(scene, animated)
    getters = dict((m.name, (lambda o: lambda: o.matrix_world)(m)) for m in rigid)
    samples = sample_worlds(scene, frames, getters, [m.name for m in rigid])
    scene.frame_set(frames[0])
    data = bpy.data.armatures.new("VelmoraAttachments")
    attachments = bpy.data.objects.new("VelmoraAttachments", data)
    scene.collection.objects.link(attachments)
    bones = edit_bones(attachments)
    rests = []
    for index in range(max(1, len(rigid))):
        bone = bones.new("VL_Attachment_%04d" % index)
        bone.head = (0.0, 0.0, 0.0)
        bone.tail = (0.0, 0.0, 0.01)
        rest = Matrix.Identity(4)
        if index < len(rigid):
            location, rotation, _ = samples[rigid[index].name][0].decompose()
            rest = Matrix.Translation(location) @ rotation.to_matrix().to_4x4()
        bone.transform(rest)
        rests.append(rest)
    leave_edit_mode()
    action = new_action(attachments, "VelmoraAttachments_Velmora") if animated and rigid else None
    for index, mesh in enumerate(rigid):
        name = "VL_Attachment_%04d" % index
        if mesh.data.users > 1:
            mesh.data = mesh.data.copy()
        mesh.parent = None
        mesh.animation_data_clear()
        first = samples[mesh.name][0]
        mesh.matrix_world = first
        group = mesh.vertex_groups.new(name=name)
        group.add(range(len(mesh.data.vertices)), 1.0, "REPLACE")
        modifier = mesh.modifiers.new("Velmora rigid animation", "ARMATURE")
        modifier.object = attachments
        rest = attachments.data.bones[name].matrix_local.copy()
        first_inverse = first.inverted()
        bases = [rest.inverted() @ world @ first_inverse @ rest for world in samples[mesh.name]]
        pose_bone = attachments.pose.bones[name]
        pose_bone.rotation_mode = "QUATERNION"
        pose_bone.matrix_basis = bases[0]
        if action is not None:
            key_transforms(action, 'pose.bones["%s"].' % name, name, frames, bases)
    if action is not None:
        assign_action(attachments, action)
    rig = combine_armatures(scene, armatures + [attachments], animated)
    detach_keep_world(rig)
    former_roots = [b.name for b in rig.data.bones if b.parent is None]
    bones = edit_bones(rig)
    root = bones.new("VelmoraRoot")
    root.head = (0.0, 0.0, 0.0)
    root.tail = (0.0, 0.0, 0.01)
    for name in former_roots:
        bones[name].parent = root
    leave_edit_mode()
    for mesh in objects_of("MESH"):
        world = mesh.matrix_world.copy()
        mesh.parent = rig
        mesh.parent_type = "OBJECT"
        mesh.matrix_world = world
    rig.name = "VelmoraRig"
    return rig


def matrix_rows(matrices):
    """Blender matrices as one array (count, 4, 4), rows first."""
    return numpy.array([[tuple(row) for row in m] for m in matrices], dtype=numpy.float64).reshape(-1, 4, 4)


def collada_animation(scene):
    """The matrices the COLLADA exporter's own sampling would write, sampled here instead: it walks every
    curve of the action for every bone at every frame, which for an agent's clip of a few seconds takes
    minutes. For each object with an action, its matrix relative to its parent, and for an armature
    also each bone's pose relative to its parent bone, at every frame of the scene range.

    Answers (times in seconds, tracks) for add_sampled_animations.
    """
    animated = [o for o in scene.objects if o.animation_data is not None and o.animation_data.action is not None]
    frames = scene_frames(scene, True)
    getters = {}
    for obj in animated:
        getters[(obj.name, None)] = (
            lambda o: lambda: (o.parent.matrix_world.inverted() @ o.matrix_world) if o.parent else o.matrix_world
        )(obj)
        if obj.type == "ARMATURE":
            for pose_bone in obj.pose.bones:
                getters[(obj.name, pose_bone.name)] = (lambda p: lambda: p.matrix)(pose_bone)
    samples = sample_worlds(scene, frames, getters, [o.name for o in animated if o.type == "MESH"])
    scene.frame_set(frames[0])
    tracks = []
    for obj in animated:
        action = obj.animation_data.action.name
        prefix = "%s_%s" % (obj.name, action)
        tracks.append((obj.name, prefix + "_transform", obj.name, None, matrix_rows(samples[(obj.name, None)])))
        if obj.type != "ARMATURE":
            continue
        poses = dict((b.name, matrix_rows(samples[(obj.name, b.name)])) for b in obj.pose.bones)
        for pose_bone in obj.pose.bones:
            own = poses[pose_bone.name]
            if pose_bone.parent is not None:
                own = numpy.linalg.inv(poses[pose_bone.parent.name]) @ own
            tracks.append((obj.name, "%s_%s_pose_matrix" % (prefix, pose_bone.name), obj.name, pose_bone.name, own))
    fps = scene.render.fps / scene.render.fps_base
    return numpy.array(frames, dtype=numpy.float64) / fps, tracks


def keep_still_pose():
    """The COLLADA exporter writes every joint at its rest pose. Where a still pose differs from the rest
    (a knife's joints a little off their bind pose), the posed meshes and joints become the rest, so the
    file shows the model as the scene does."""
    identity = numpy.identity(4)
    armatures = [
        a for a in objects_of("ARMATURE")
        if any(not numpy.allclose(matrix_rows([b.matrix_basis])[0], identity, atol=1e-6) for b in a.pose.bones)
    ]
    if not armatures:
        return
    depsgraph = bpy.context.evaluated_depsgraph_get()
    posed = {}
    for obj, _ in armature_users(armatures):
        if obj.type != "MESH" or obj.name in posed:
            continue
        evaluated = obj.evaluated_get(depsgraph)
        mesh = evaluated.to_mesh()
        coordinates = numpy.empty(len(mesh.vertices) * 3)
        mesh.vertices.foreach_get("co", coordinates)
        evaluated.to_mesh_clear()
        if len(coordinates) == len(obj.data.vertices) * 3:  # a deforming stack only
            posed[obj.name] = (obj, coordinates)
    for obj, coordinates in posed.values():
        if obj.data.users > 1:
            obj.data = obj.data.copy()
        keys = obj.data.shape_keys
        if keys is not None:
            reference = numpy.empty(len(coordinates))
            keys.reference_key.data.foreach_get("co", reference)
            for block in keys.key_blocks:
                values = numpy.empty(len(coordinates))
                block.data.foreach_get("co", values)
                block.data.foreach_set("co", values - reference + coordinates)
        obj.data.vertices.foreach_set("co", coordinates)
        obj.data.update()
    for armature in armatures:
        select_only([armature], armature)
        finished(bpy.ops.object.mode_set(mode="POSE"))
        finished(bpy.ops.pose.armature_apply(selected=False))
        leave_edit_mode()


def shorten_scene_names(scene):
    objects = list(scene.objects)
    names = shortened_names([obj.name for obj in objects])
    for index, obj in enumerate(objects):
        obj.name = "\x01velmora%d" % index
    for obj, name in zip(objects, names):
        obj.name = name
        if obj.type == "MESH" and obj.data.users == 1:
            obj.data.name = name


def repeat_atlas_textures(document):
    files = set()
    for texture in document.get("textures") or []:
        if str(texture.get("name", "")).endswith("_BaseColor"):
            source = texture.get("source")
            images = document.get("images") or []
            if isinstance(source, int) and 0 <= source < len(images) and images[source].get("uri"):
                files.add(os.path.basename(unquote(images[source]["uri"])))
    if not files:
        return
    for material in bpy.data.materials:
        if not material.use_nodes:
            continue
        nodes = [n for n in material.node_tree.nodes if n.type == "TEX_IMAGE" and n.image is not None]
        if not any(os.path.basename(bpy.path.abspath(n.image.filepath)) in files for n in nodes):
            continue
        for node in nodes:
            feeds_normal = any(link.to_node.type == "NORMAL_MAP" for out in node.outputs for link in out.links)
            if feeds_normal or os.path.basename(bpy.path.abspath(node.image.filepath)) in files:
                node.extension = "REPEAT"


def export_fbx(output, profile, animated):
    unreal = profile == UNREAL
    finished(
        bpy.ops.export_scene.fbx(
            filepath=output,
            object_types={"ARMATURE", "MESH"} if unreal else {"EMPTY", "ARMATURE", "MESH"},
            add_leaf_bones=False,
            primary_bone_axis="Y" if unreal else "Z",
            secondary_bone_axis="X" if unreal else "Y",
            bake_anim=animated,
            bake_anim_use_all_bones=True,
            bake_anim_use_nla_strips=False,
            bake_anim_use_all_actions=False,
            bake_anim_force_startend_keying=True,
            bake_anim_simplify_factor=0.0,
            path_mode="RELATIVE",
            embed_textures=False,
            mesh_smooth_type="FACE",
        )
    )


def export_dae(output):
    """The scene without its animation, which collada_animation samples instead."""
    operator = bpy.ops.wm.collada_export
    options = operator_options(
        operator,
        filepath=output,
        apply_modifiers=False,
        selected=False,
        include_children=True,
        include_armatures=True,
        deform_bones_only=False,
        include_animations=False,
        use_texture_copies=False,
        use_blender_profile=True,
        export_object_transformation_type_selection="matrix",
    )
    finished(operator(**options))


def image_pixels(path):
    try:
        image = bpy.data.images.load(path, check_existing=True)
        width, height = image.size
    except RuntimeError:  # a missing or unreadable file
        width = height = 0
    if width == 0 or height == 0:
        raise ConversionError("Could not read material map: " + os.path.basename(path))
    pixels = numpy.empty(width * height * 4, dtype=numpy.float32)
    image.pixels.foreach_get(pixels)
    # Blender keeps rows bottom first; PNG rows are top first.
    return pixels.reshape(height, width, 4)[::-1]


class MapBaker:
    """Bakes the maps of one output once per distinct request."""

    def __init__(self, source_dir, output_dir):
        self.source_dir = source_dir
        self.output_dir = output_dir
        self.baked = {}
        self.count = 0
        self.pixels = {}

    def path_of(self, request):
        kind, source, operation, factor, role, cutoff = request
        source_path = os.path.normpath(os.path.join(self.source_dir, source))
        if operation == "copy":
            return relative_map_path(source_path, self.output_dir)
        key = (source_path, operation, factor, role, cutoff)
        if key not in self.baked:
            if source_path not in self.pixels:
                self.pixels[source_path] = image_pixels(source_path)
            rgb = bake_pixels(self.pixels[source_path], operation, factor, cutoff)
            name = baked_map_name(os.path.basename(source_path), self.count, role)
            self.count += 1
            target = os.path.join(os.path.dirname(source_path), name)
            with open(target, "wb") as stream:
                stream.write(png_rgb(rgb))
            self.baked[key] = relative_map_path(target, self.output_dir)
        return self.baked[key]


def pbr_records(document, source, output):
    baker = MapBaker(os.path.dirname(source), os.path.dirname(output))
    records = []
    for index, material in enumerate(document.get("materials") or []):
        record = material_factors(material, index)
        maps = {}
        for request in map_requests(document, material):
            maps[request[0]] = baker.path_of(request)
        record["maps"] = maps
        record["textureInfo"] = texture_infos(material)
        records.append(record)
    return records


def write_sidecar(record, document, scene, has_armature):
    output = record["output"]
    path = sidecar_path(output)
    sidecar = read_json(path) if os.path.isfile(path) else {}
    has_animations = bool(document.get("animations"))
    frame_start, frame_end = scene.frame_start, scene.frame_end
    if has_animations and not record["animated"] and bpy.data.actions:
        # The scene keeps Blender's default range for still outputs; the clip's own range is wanted.
        frame_start, frame_end = animation_frame_range([tuple(a.frame_range) for a in bpy.data.actions])
    timeline_record = timeline(has_animations, frame_start, frame_end)
    unreal = None
    if record["profile"] == UNREAL:
        unreal = {
            "version": 1,
            "minimumEngineVersion": "5.6",
            "skeletal": has_armature,
            "animated": has_animations,
        }
    records = pbr_records(document, record["source"], output)
    complete_sidecar(sidecar, document, record["profile"], records, timeline_record, unreal)
    write_json(path, sidecar)


def save_blend_copy(output):
    folder = os.path.dirname(output)
    for image in bpy.data.images:
        if image.source == "FILE" and image.filepath and not image.packed_file:
            image.filepath = bpy.path.relpath(bpy.path.abspath(image.filepath), start=folder)
    blend = os.path.splitext(output)[0] + ".blend"
    finished(bpy.ops.wm.save_as_mainfile(filepath=blend, copy=True, relative_remap=False))


def convert(record, step=lambda count: None):
    """step(1..3) marks the record imported, its scene prepared and its file written."""
    source, output, profile, animated = record["source"], record["output"], record["profile"], record["animated"]
    fmt = output_format(output)
    document = read_json(source)
    if renames_materials(profile, fmt):
        short_material_names(document)
        with open(source, "w", encoding="utf-8") as stream:
            json.dump(document, stream, ensure_ascii=False)
    scene = reset_scene()
    import_gltf(source)
    scene = bpy.context.scene
    if not objects_of("MESH"):
        raise ConversionError("The model has no geometry after import.")
    if document.get("skins") and not objects_of("ARMATURE"):
        raise ConversionError("The skeleton is missing after import.")
    if animated:
        actions = [a for a in bpy.data.actions if a.users > 0 or a.use_fake_user] or list(bpy.data.actions)
        if not actions:
            raise ConversionError("The selected animation is missing after import.")
        scene.frame_start, scene.frame_end = animation_frame_range([tuple(a.frame_range) for a in actions])
        scene.frame_set(scene.frame_start)
    step(1)
    bake_bone_attachments(scene, animated)
    if profile == UNREAL and fmt == "fbx":
        prepare_unreal_skeleton(scene, animated)
    else:
        armatures = objects_of("ARMATURE")
        if len(armatures) > 1:
            combine_armatures(scene, armatures, animated)
    shorten_scene_names(scene)
    has_armature = bool(objects_of("ARMATURE"))
    step(2)
    if fmt == "fbx":
        repeat_atlas_textures(document)
        export_fbx(output, profile, animated)
        step(3)
        write_sidecar(record, document, scene, has_armature)
    else:
        animation = collada_animation(scene) if animated else None
        if not animated:
            keep_still_pose()
        export_dae(output)
        adjust_collada(output, document, profile, animated, animation)
        step(3)
        write_sidecar(record, document, scene, has_armature)
        if profile == "blender":
            save_blend_copy(output)


def arguments_after_separator(argv):
    if "--" not in argv:
        raise ConversionError("Blender could not complete the conversion.")
    return argv[argv.index("--") + 1 :]


def write_progress(path, count):
    with open(path, "w", encoding="utf-8") as stream:
        stream.write(str(count))


def main():
    instructions = arguments_after_separator(sys.argv)[0]
    progress = os.path.join(os.path.dirname(os.path.abspath(instructions)), "blender_progress.txt")
    for index, record in enumerate(instruction_records(read_json(instructions))):
        convert(record, lambda done, index=index: write_progress(progress, index * STEPS + done))
        write_progress(progress, (index + 1) * STEPS)


if __name__ == "__main__":
    try:
        main()
    except BaseException:
        # Blender would print its own "script failed" line after the traceback; ending here keeps
        # the error message the last line of the log.
        traceback.print_exc()
        sys.stdout.flush()
        sys.stderr.flush()
        os._exit(1)
    sys.stdout.flush()
    sys.stderr.flush()
