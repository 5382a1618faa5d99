"""A stand-in for the Unreal Editor's `unreal` module: records what the import script asks for.

`reset()` gives a fresh editor; `editor` holds its content and settings for the tests.
"""

import os


class _Enum:
    def __init__(self, *names):
        for name in names:
            setattr(self, name, name)


MaterialProperty = _Enum("MP_BASE_COLOR", "MP_NORMAL", "MP_ROUGHNESS", "MP_METALLIC", "MP_AMBIENT_OCCLUSION",
                         "MP_EMISSIVE_COLOR", "MP_OPACITY", "MP_OPACITY_MASK")
TextureCompressionSettings = _Enum("TC_NORMALMAP", "TC_DEFAULT", "TC_MASKS")
MaterialSamplerType = _Enum("SAMPLERTYPE_NORMAL", "SAMPLERTYPE_COLOR", "SAMPLERTYPE_MASKS")
BlendMode = _Enum("BLEND_MASKED", "BLEND_TRANSLUCENT", "BLEND_OPAQUE")
TranslucencyLightingMode = _Enum("TLM_SURFACE_PER_PIXEL_LIGHTING")
CustomMaterialOutputType = _Enum("CMOT_FLOAT2")
FBXImportType = _Enum("FBXIT_SKELETAL_MESH", "FBXIT_STATIC_MESH")
FBXNormalImportMethod = _Enum("FBXNIM_IMPORT_NORMALS_AND_TANGENTS")


class _Object:
    def __init__(self, **properties):
        self.properties = dict(properties)
        self.path = None

    def set_editor_property(self, name, value):
        self.properties[name] = value

    def get_editor_property(self, name):
        if name not in self.properties:
            self.properties[name] = _Object()
        return self.properties[name]

    def get_path_name(self):
        return self.path


class AssetImportTask(_Object):
    pass


class FbxImportUI(_Object):
    pass


class CustomInput(_Object):
    pass


class LinearColor:
    def __init__(self, r, g, b, a):
        self.rgba = (r, g, b, a)


class Texture2D(_Object):
    pass


class Material(_Object):
    def __init__(self, **properties):
        _Object.__init__(self, **properties)
        self.expressions = []
        self.channels = {}
        self.compiled = False


class MaterialFactoryNew(_Object):
    pass


class SkeletalMesh(_Object):
    pass


class StaticMesh(_Object):
    pass


class AnimSequence(_Object):
    pass


class AnimBoneCompressionSettings(_Object):
    pass


class AnimBoneCompressionSettingsFactory(_Object):
    pass


class _Slot(_Object):
    pass


class _Expression(_Object):
    def __init__(self, kind):
        _Object.__init__(self)
        self.kind = kind
        self.inputs = {}


for _name in ("TextureSample", "TextureCoordinate", "Custom", "Constant3Vector", "Constant", "Multiply"):
    globals()["MaterialExpression" + _name] = type("MaterialExpression" + _name, (_Object,), {})


class _Editor:
    def __init__(self):
        self.version = "5.6.0-12345+++UE5+Release-5.6"
        self.assets = {}
        self.fbx_slots = [("VL_M0000", "VL_M0000")]
        self.fbx_animation = True
        self.fbx_result = True
        self.codec_available = True
        self.logs = []
        self.imports = []
        self.saved = []
        self.browser = []
        self.dialogs = []

    def add(self, path, asset):
        asset.path = path
        self.assets[path] = asset
        return asset


editor = _Editor()


def reset():
    global editor
    editor = _Editor()
    return editor


class SystemLibrary:
    @staticmethod
    def get_engine_version():
        return editor.version


class EditorAssetLibrary:
    @staticmethod
    def does_directory_exist(folder):
        return any(path.startswith(folder + "/") for path in editor.assets)

    @staticmethod
    def list_assets(folder, recursive, include_folder):
        return [path for path in editor.assets if path.startswith(folder + "/")]

    @staticmethod
    def save_loaded_asset(asset, only_if_dirty):
        editor.saved.append(asset.path)
        return True

    @staticmethod
    def sync_browser_to_objects(paths):
        editor.browser = list(paths)


AppMsgType = _Enum("OK")


class EditorDialog:
    @staticmethod
    def show_message(title, message, kind):
        editor.dialogs.append((title, message, kind))


class MaterialEditingLibrary:
    @staticmethod
    def create_material_expression(material, cls, x, y):
        expression = cls()
        expression.inputs = {}
        material.expressions.append(expression)
        return expression

    @staticmethod
    def connect_material_expressions(source, source_pin, target, target_pin):
        target.inputs[target_pin] = (source, source_pin)
        return True

    @staticmethod
    def connect_material_property(node, pin, prop):
        owner = [m for m in editor.assets.values() if isinstance(m, Material) and node in m.expressions]
        owner[0].channels[prop] = (node, pin)
        return True

    @staticmethod
    def layout_material_expressions(material):
        pass

    @staticmethod
    def recompile_material(material):
        material.compiled = True


class _Tools:
    def create_unique_asset_name(self, base, suffix):
        return base, base.rsplit("/", 1)[1]

    def create_asset(self, name, folder, cls, factory):
        return editor.add(folder + "/" + name, cls())

    def import_asset_tasks(self, tasks):
        for task in tasks:
            editor.imports.append(task)
            filename = task.properties["filename"]
            folder = task.properties["destination_path"]
            name = task.properties["destination_name"]
            paths = []
            if filename.lower().endswith(".fbx"):
                if editor.fbx_result:
                    options = task.properties["options"].properties
                    skeletal = options["import_as_skeletal"]
                    mesh = SkeletalMesh() if skeletal else StaticMesh()
                    slots = []
                    for slot_name, imported in editor.fbx_slots:
                        slots.append(_Slot(material_slot_name=slot_name, imported_material_slot_name=imported,
                                           material_interface=None))
                    mesh.properties["materials" if skeletal else "static_materials"] = slots
                    paths.append(editor.add(folder + "/" + name, mesh).path)
                    if skeletal:
                        editor.add(folder + "/" + name + "_Skeleton", _Object())
                        if options["import_animations"] and editor.fbx_animation:
                            editor.add(folder + "/" + name + "_Anim", AnimSequence())
            else:
                paths.append(editor.add(folder + "/" + name, Texture2D(source=filename)).path)
            task.properties["imported_object_paths"] = paths


class AssetToolsHelpers:
    @staticmethod
    def get_asset_tools():
        return _Tools()


def load_asset(path):
    return editor.assets.get(path)


def load_class(outer, path):
    return _Object if editor.codec_available else None


def new_object(cls, outer=None):
    return cls()


def log(text):
    editor.logs.append(text)


def log_error(text):
    editor.logs.append(text)
