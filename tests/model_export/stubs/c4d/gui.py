"""c4d.gui of the stub."""

import c4d


def MessageDialog(text):
    c4d.state.dialogs.append(("message", text))
    return True
