"""c4d.storage of the stub."""

import c4d


def LoadDialog(title=None, flags=None, force_suffix=None, **rest):
    c4d.state.dialogs.append(("open", title, force_suffix))
    return c4d.state.open_path
