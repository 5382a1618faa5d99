"""c4d.documents of the stub."""

import c4d


def LoadDocument(path, flags, thread):
    state = c4d.state
    state.settings_during_load.append([dict(s) for s in state.loader_settings])
    if state.import_fails:
        return None
    return c4d.BaseDocument(path, c4d.read_collada_materials(path))


def SaveDocument(document, path, flags, file_format):
    c4d.state.saved.append((path, flags, file_format))
    if c4d.state.save_fails:
        return False
    return c4d.write_project(path, document)


def KillDocument(document):
    pass


def InsertBaseDocument(document):
    c4d.state.active = document


def SetActiveDocument(document):
    c4d.state.active = document


class BaseVideoPost(c4d._Node):
    def __init__(self, kind):
        c4d._Node.__init__(self, kind)

    def GetNext(self):
        return None
