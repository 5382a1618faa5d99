"""A stand-in for 3ds Max's `pymxs`: `runtime` with the scene, materials and import that the Velmora
importer uses. `reset()` gives an empty scene; `runtime.config` sets what the next import yields."""

import os
import xml.etree.ElementTree as ElementTree

VRAY_PROPERTIES = ("diffuse reflection brdf_useRoughness reflection_glossiness reflection_metalness reflection_ior "
                   "texmap_opacity_multiplier texmap_diffuse texmap_reflectionGlossiness texmap_metalness texmap_opacity "
                   "texmap_self_illumination texmap_bump texmap_bump_multiplier selfIllumination "
                   "selfIllumination_multiplier").split()
CORONA_PROPERTIES = ("baseColor baseLevel baseRoughness metalnessMode baseIor opacityLevel baseTexmap "
                     "baseRoughnessTexmap metalnessTexmap opacityTexmap selfIllumTexmap baseBumpTexmap "
                     "baseBumpMapAmount selfIllumColor selfIllumLevel").split()


class _Thing:
    def __init__(self, **values):
        self.__dict__.update(values)


class Name(str):
    pass


class Color(tuple):
    def __new__(cls, r, g, b):
        return tuple.__new__(cls, (r, g, b))


class BitmapTexture(_Thing):
    filename = None


class Normal_Bump(_Thing):  # noqa: N801 (the MAXScript class name)
    pass


class StandardMaterial(_Thing):
    pass


class Multimaterial(_Thing):
    pass


def _material_class(name, properties):
    def init(self):
        self.set_values = {}

    def setattr_(self, key, value):
        object.__setattr__(self, key, value)
        if key in properties:
            self.set_values[key] = value

    return type(name, (), {"__init__": init, "__setattr__": setattr_, "properties": properties})


VRayMtl = _material_class("VRayMtl", VRAY_PROPERTIES)
CoronaPhysicalMtl = _material_class("CoronaPhysicalMtl", CORONA_PROPERTIES)


class _Runtime:
    Name = Name
    Color = Color
    BitmapTexture = BitmapTexture
    Normal_Bump = Normal_Bump
    Multimaterial = Multimaterial

    def __init__(self):
        self.objects = [_Thing(name="Existing", material=StandardMaterial(name="Mine"))]
        self.renderers = {"VRayMtl": VRayMtl, "CoronaPhysicalMtl": CoronaPhysicalMtl}
        self.import_result = True
        self.multi = False
        self.messages = []
        self.imported = []
        self.open_path = None

    def __getattr__(self, name):
        if name in ("VRayMtl", "CoronaPhysicalMtl"):
            return self.renderers.get(name)
        raise AttributeError(name)

    def isProperty(self, obj, name):
        return name in getattr(obj, "properties", ())

    def openBitMap(self, path, gamma=None):
        return ("bitmap", path, gamma)

    def getHandleByAnim(self, obj):
        return id(obj)

    def isValidNode(self, node):
        return node in self.objects

    def delete(self, node):
        self.objects.remove(node)

    def classOf(self, obj):
        return type(obj)

    def getClassInstances(self, cls, target=None):
        return list(getattr(target, "bitmaps", []))

    def importFile(self, path, prompt):
        self.imported.append((path, str(prompt)))
        if not self.import_result:
            return False
        root = ElementTree.parse(path).getroot()
        ns = "{http://www.collada.org/2005/11/COLLADASchema}"
        images = [(i.findtext(ns + "init_from") or "").strip() for i in root.iter(ns + "image")]
        materials = []
        for number, element in enumerate(root.iter(ns + "material")):
            bitmaps = [BitmapTexture(filename=images[number])] if number < len(images) else []
            materials.append(StandardMaterial(name=element.get("name"), bitmaps=bitmaps))
        if self.multi:
            multi = Multimaterial(name="Multi", materialList=list(materials) + [None], numsubs=len(materials) + 1)
            self.objects.append(_Thing(name="Mesh", material=multi))
        else:
            for material in materials:
                self.objects.append(_Thing(name="Mesh_" + material.name, material=material))
        self.objects.append(_Thing(name="Bone", material=None))
        return True

    def getOpenFileName(self, caption=None, types=None):
        self.messages.append(("open", caption, types))
        return self.open_path

    def messageBox(self, text, title=None):
        self.messages.append(("message", text, title))

    def redrawViews(self):
        pass


runtime = _Runtime()


def reset():
    runtime.__init__()
    return runtime
