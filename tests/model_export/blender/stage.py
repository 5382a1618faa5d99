"""Lays out a GLB as the intermediate glTF that Blender receives: JSON, binary, named images, sidecar."""

import json
import os
import struct
from urllib.parse import quote

SLOTS = [
    (("pbrMetallicRoughness", "baseColorTexture"), "BaseColor"),
    (("pbrMetallicRoughness", "metallicRoughnessTexture"), "MetallicRoughness"),
    (("normalTexture",), "Normal"),
    (("occlusionTexture",), "AmbientOcclusion"),
    (("emissiveTexture",), "Emission"),
]


def read_glb(path):
    with open(path, "rb") as stream:
        data = stream.read()
    length = struct.unpack_from("<I", data, 12)[0]
    document = json.loads(data[20 : 20 + length])
    offset = 20 + length
    binary = data[offset + 8 :] if offset < len(data) else b""
    return document, binary


def slot_names(document):
    names = [set() for _ in document.get("images", [])]
    textures = document.get("textures", [])
    for material in document.get("materials", []):
        for path, slot in SLOTS:
            value = material
            for key in path:
                value = value.get(key, {}) if isinstance(value, dict) else {}
            index = value.get("index") if isinstance(value, dict) else None
            if isinstance(index, int) and index < len(textures):
                source = textures[index].get("source")
                if isinstance(source, int) and source < len(names):
                    names[source].add(slot)
    result = []
    for found in names:
        if found == {"AmbientOcclusion", "MetallicRoughness"}:
            result.append("ORM")
        else:
            result.append("_".join(sorted(found)) or "Texture")
    return result


def stage(glb, output, part):
    """Writes ".velmora-<part>.gltf" beside output, the images and "<stem> Materials.json"."""
    document, binary = read_glb(glb)
    folder = os.path.dirname(output)
    os.makedirs(folder, exist_ok=True)
    gltf = os.path.join(folder, ".velmora-%d.gltf" % part)
    bin_name = ".velmora-%d.bin" % part
    with open(os.path.join(folder, bin_name), "wb") as stream:
        stream.write(binary)
    document["buffers"][0]["uri"] = quote(bin_name)
    stem = os.path.splitext(os.path.basename(output))[0]
    dae = output.endswith(".dae")
    tex = "tex" if dae else stem + " Textures"
    for k, (image, slot) in enumerate(zip(document.get("images", []), slot_names(document))):
        view = document["bufferViews"][image.pop("bufferView")]
        start = view.get("byteOffset", 0)
        name = ("%02d-%03d_%s.png" % (part + 1, k + 1, slot)) if dae else ("%03d_%s.png" % (k + 1, slot))
        os.makedirs(os.path.join(folder, tex), exist_ok=True)
        with open(os.path.join(folder, tex, name), "wb") as stream:
            stream.write(binary[start : start + view["byteLength"]])
        image["uri"] = quote(tex + "/" + name)
    sidecar = dict((key, document.get(key)) for key in ("images", "materials", "samplers", "textures"))
    with open(os.path.join(folder, stem + " Materials.json"), "w", encoding="utf-8") as stream:
        json.dump(sidecar, stream, indent=2, sort_keys=True)
    with open(gltf, "w", encoding="utf-8") as stream:
        json.dump(document, stream, indent=2, sort_keys=True)
    return gltf
