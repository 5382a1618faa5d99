"""c4d.plugins of the stub: the two COLLADA scene loaders and the installed renderers."""

import c4d


class _Loader:
    def __init__(self, name, index):
        self.name = name
        self.index = index

    def GetName(self):
        return self.name

    def Message(self, kind, data):
        data["imexporter"] = c4d.state.loader_settings[self.index]
        return True


def FilterPluginList(kind, sort):
    return [_Loader("COLLADA 1.4 (*.dae) Import", 0), _Loader("Alembic Import", 1), _Loader("COLLADA 1.5 Import", 1)]


def FindPlugin(plugin_id):
    return object() if plugin_id in c4d.state.installed else None
