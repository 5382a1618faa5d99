"""A stand-in for Cinema 4D's `c4d` package: enough of documents, materials and shaders for the
Velmora importer, with its state in `state` for the tests.

LoadDocument reads the DAE's material names and colour images; SaveDocument writes a small
".c4d" file that lists them.
"""

import json
import os
import xml.etree.ElementTree as ElementTree

_numbers = iter(range(5000, 100000))
for _name in (
    "PLUGINTYPE_SCENELOADER MSG_RETRIEVEPRIVATEDATA COLLADA14IMPORT_ANIMATION COLLADA15IMPORT_ANIMATION "
    "SCENEFILTER_OBJECTS SCENEFILTER_MATERIALS DOCUMENT_DOCUNIT DOCUMENT_UNIT_M DOCUMENT_UNIT_CM "
    "MATERIAL_COLOR_SHADER BITMAPSHADER_FILENAME BITMAPSHADER_COLORPROFILE BITMAPSHADER_COLORPROFILE_LINEAR "
    "MATERIAL_NORMAL_SHADER MATERIAL_NORMAL_SPACE MATERIAL_NORMAL_SPACE_TANGENT MATERIAL_NORMAL_STRENGTH "
    "MATERIAL_NORMAL_REVERSEY MATERIAL_USE_NORMAL MATERIAL_USE_REFLECTION REFLECTION_DISTRIBUTION_GGX "
    "REFLECTION_FRESNEL_DIELECTRIC SLA_COLORIZER_INPUT SLA_COLORIZER_INPUT_GREEN SLA_COLORIZER_GRADIENT "
    "SLA_COLORIZER_TEXTURE MSG_UPDATE DTYPE_STRING DESC_NAME SAVEDOCUMENTFLAGS_DONTADDTORECENTLIST "
    "FORMAT_C4DEXPORT FILESELECT_LOAD Ttexture TEXTURETAG_MATERIAL RDATA_RENDERENGINE Mmaterial"
).split():
    globals()[_name] = next(_numbers)
Xbitmap, Xcolorizer = 5833, 1011112
# Reflectance layer parameters are offsets from the layer's data id.
REFLECTION_LAYER_MAIN_DISTRIBUTION = 1
REFLECTION_LAYER_FRESNEL_MODE = 2
REFLECTION_LAYER_FRESNEL_VALUE_IOR = 3
REFLECTION_LAYER_MAIN_VALUE_ROUGHNESS = 4
REFLECTION_LAYER_MAIN_SHADER_ROUGHNESS = 5

OCTANE_SYMBOLS = (
    "IMAGETEXTURE_FILE IMAGETEXTURE_GAMMA OCT_MATERIAL_TYPE OCT_MAT_UNIVERSAL OCT_MAT_BRDF_MODEL OCT_MAT_BRDF_GGX "
    "OCT_MATERIAL_DIFFUSE_COLOR OCT_MATERIAL_DIFFUSE_LINK OCT_MATERIAL_ROUGHNESS_FLOAT OCT_MATERIAL_ROUGHNESS_LINK "
    "OCT_MAT_SPECULAR_MAP_FLOAT OCT_MAT_SPECULAR_MAP_LINK OCT_MATERIAL_OPACITY_FLOAT OCT_MATERIAL_OPACITY_LINK "
    "OCT_MATERIAL_INDEX OCT_MATERIAL_NORMAL_LINK RGBSPECTRUMSHADER_COLOR TEXEMISSION_EFFIC_OR_TEX "
    "TEXEMISSION_SURFACE_BRIGHTNESS TEXEMISSION_POWER OCT_MATERIAL_EMISSION"
).split()


class _State:
    def __init__(self):
        self.import_fails = False
        self.save_fails = False
        self.version = 2024000
        self.installed = set()  # plug-in ids of installed renderers
        self.loader_settings = [_Container(), _Container()]
        self.settings_during_load = []
        self.dialogs = []
        self.open_path = None
        self.saved = []
        self.active = None


class _Container(dict):
    def __getitem__(self, key):
        return self.get(key)


state = _State()


def reset():
    global state
    state = _State()
    return state


def __getattr__(name):
    if name in OCTANE_SYMBOLS and 1029525 in state.installed:
        return 900000 + OCTANE_SYMBOLS.index(name)
    raise AttributeError(name)


def GetC4DVersion():
    return state.version


def EventAdd():
    pass


class Vector:
    def __init__(self, x=0.0, y=None, z=None):
        self.value = (x, x if y is None else y, x if z is None else z)


class BaseTime:
    def __init__(self, seconds):
        self.seconds = seconds


class Gradient:
    def __init__(self):
        self.knots = []

    def InsertKnot(self, color, brightness, position, bias, index):
        self.knots.append((color.value, position))


def GetCustomDataTypeDefault(kind):
    return _Container()


class _Node:
    def __init__(self, kind=None, name=""):
        self.kind = kind
        self.name = name
        self.data = _Container()
        self.children = []
        self.parent = None

    def __getitem__(self, key):
        return self.data.get(key)

    def __setitem__(self, key, value):
        self.data[key] = value

    def CheckType(self, kind):
        return self.kind == kind

    def GetName(self):
        return self.name

    def SetName(self, name):
        self.name = name

    def InsertShader(self, shader):
        shader.parent = self
        self.children.append(shader)

    def Remove(self):
        if self.parent is not None and self in self.parent.children:
            self.parent.children.remove(self)
        self.parent = None

    def Message(self, kind, data=None):
        return True


class BaseShader(_Node):
    def __new__(cls, kind):
        if kind not in (Xbitmap, Xcolorizer) and not any(kind in _RENDERER_PARTS[r] for r in state.installed):
            return None
        return _Node.__new__(cls)

    def __init__(self, kind):
        _Node.__init__(self, kind)


class _Layer:
    def __init__(self, name, data_id):
        self.name = name
        self.data_id = data_id

    def GetName(self):
        return self.name

    def SetName(self, name):
        self.name = name

    def GetDataID(self):
        return self.data_id


class BaseMaterial(_Node):
    def __new__(cls, kind, name="Mat"):
        if kind != Mmaterial and not any(kind in _RENDERER_PARTS[r] for r in state.installed):
            return None
        return _Node.__new__(cls)

    def __init__(self, kind, name="Mat"):
        _Node.__init__(self, kind, name)
        self.layers = [_Layer("Default Specular", 10000)]
        self.user_data = {}
        self.document = None

    def AddReflectionLayer(self):
        layer = _Layer("Layer", 10000 + 100 * (len(self.layers) + 1))
        self.layers.append(layer)
        return layer

    def RemoveReflectionAllLayers(self):
        self.layers = []

    def GetReflectionLayerCount(self):
        return len(self.layers)

    def GetReflectionLayerIndex(self, number):
        return self.layers[number]

    def AddUserData(self, description):
        key = ("user", description[DESC_NAME])  # noqa: F821 (defined above)
        self.user_data[description[DESC_NAME]] = key  # noqa: F821
        return key

    def Remove(self):
        if self.document is not None:
            self.document.materials.remove(self)
            self.document = None


_RENDERER_PARTS = {1029525: (1029501, 1029508, 1029506, 1029642, 1029525), 1036219: (1036219,)}


class UnitScaleData:
    def __init__(self, scale, unit):
        self.scale, self.unit = scale, unit

    def GetUnitScale(self):
        return self.scale, self.unit

    def SetUnitScale(self, scale, unit):
        self.scale, self.unit = scale, unit


class _Tag(_Node):
    def __init__(self, material):
        _Node.__init__(self, Ttexture)  # noqa: F821
        self.data[TEXTURETAG_MATERIAL] = material  # noqa: F821

    def GetMaterial(self):
        return self.data[TEXTURETAG_MATERIAL]  # noqa: F821


class _Object(_Node):
    def __init__(self, name, tags):
        _Node.__init__(self, None, name)
        self.tags = tags

    def GetTags(self):
        return self.tags

    def GetDown(self):
        return None

    def GetNext(self):
        return None


class _RenderData(_Node):
    def __init__(self):
        _Node.__init__(self)
        self.posts = []

    def GetFirstVideoPost(self):
        return self.posts[0] if self.posts else None

    def InsertVideoPost(self, post):
        self.posts.append(post)


class BaseDocument(_Node):
    def __init__(self, path, materials):
        _Node.__init__(self)
        self.source = path
        self.materials = []
        for material in materials:
            self.InsertMaterial(material)
        self.data[DOCUMENT_DOCUNIT] = UnitScaleData(0.01, DOCUMENT_UNIT_M)  # noqa: F821
        self.objects = [_Object("Mesh", [_Tag(m) for m in materials])]
        self.render_data = _RenderData()
        self.timeline = {}
        self.path = None
        self.name = None

    def GetMaterials(self):
        return list(self.materials)

    def InsertMaterial(self, material, pred=None):
        material.document = self
        position = self.materials.index(pred) + 1 if pred in self.materials else len(self.materials)
        self.materials.insert(position, material)

    def GetFirstObject(self):
        return self.objects[0] if self.objects else None

    def GetActiveRenderData(self):
        return self.render_data

    def SetDocumentPath(self, path):
        self.path = path

    def SetDocumentName(self, name):
        self.name = name

    def SetFps(self, fps):
        self.timeline["fps"] = fps

    def SetMinTime(self, time):
        self.timeline["min"] = time.seconds

    def SetMaxTime(self, time):
        self.timeline["max"] = time.seconds

    def SetLoopMinTime(self, time):
        self.timeline["loop_min"] = time.seconds

    def SetLoopMaxTime(self, time):
        self.timeline["loop_max"] = time.seconds

    def SetTime(self, time):
        self.timeline["now"] = time.seconds

    def describe(self):
        materials = []
        for material in self.materials:
            shaders = dict(
                (str(k), v.data.get(BITMAPSHADER_FILENAME))  # noqa: F821
                for k, v in material.data.items()
                if isinstance(v, _Node)
            )
            materials.append({"name": material.name, "kind": material.kind, "shaders": shaders})
        return {"source": self.source, "materials": materials, "timeline": self.timeline}


def _q(tag):
    return "{http://www.collada.org/2005/11/COLLADASchema}" + tag


def read_collada_materials(path):
    """Material names with the file of their colour image, as Cinema 4D's COLLADA loader gives them."""
    root = ElementTree.parse(path).getroot()
    images = dict((i.get("id"), (i.findtext(_q("init_from")) or "").strip()) for i in root.iter(_q("image")))
    effects = dict((e.get("id"), e) for e in root.iter(_q("effect")))
    materials = []
    for element in root.iter(_q("material")):
        material = BaseMaterial(Mmaterial, element.get("name") or element.get("id"))  # noqa: F821
        instance = element.find(_q("instance_effect"))
        effect = effects.get((instance.get("url") if instance is not None else "").lstrip("#"))
        texture = effect.find(".//" + _q("texture")) if effect is not None else None
        if texture is not None:
            params = dict((p.get("sid"), p) for p in effect.iter(_q("newparam")))
            sampler = params.get(texture.get("texture"))
            surface = params.get(sampler.findtext(".//" + _q("source")).strip()) if sampler is not None else None
            image = surface.findtext(".//" + _q("init_from")).strip() if surface is not None else None
            if image in images:
                shader = BaseShader(Xbitmap)
                shader[BITMAPSHADER_FILENAME] = images[image]  # noqa: F821
                material.InsertShader(shader)
                material[MATERIAL_COLOR_SHADER] = shader  # noqa: F821
        materials.append(material)
    return materials


def write_project(path, document):
    with open(path, "w", encoding="utf-8") as stream:
        stream.write("C4D-STUB\n" + json.dumps(document.describe(), sort_keys=True) + "\n")
    return os.path.getsize(path) > 0


from . import documents, gui, plugins, storage  # noqa: E402,F401 (they use the names above)
