"""The action of Tools > Velmora > Import FBX with PBR: pick an FBX, then import it."""

import ctypes
import ctypes.wintypes as wintypes

import unreal

OFN_EXPLORER = 0x00080000
OFN_FILEMUSTEXIST = 0x00001000
OFN_PATHMUSTEXIST = 0x00000800
OFN_NOCHANGEDIR = 0x00000008
FILE_BUFFER_CHARS = 32768


class OPENFILENAMEW(ctypes.Structure):
    _fields_ = [
        ("lStructSize", wintypes.DWORD),
        ("hwndOwner", wintypes.HWND),
        ("hInstance", wintypes.HINSTANCE),
        ("lpstrFilter", wintypes.LPCWSTR),
        ("lpstrCustomFilter", wintypes.LPWSTR),
        ("nMaxCustFilter", wintypes.DWORD),
        ("nFilterIndex", wintypes.DWORD),
        ("lpstrFile", wintypes.LPWSTR),
        ("nMaxFile", wintypes.DWORD),
        ("lpstrFileTitle", wintypes.LPWSTR),
        ("nMaxFileTitle", wintypes.DWORD),
        ("lpstrInitialDir", wintypes.LPCWSTR),
        ("lpstrTitle", wintypes.LPCWSTR),
        ("Flags", wintypes.DWORD),
        ("nFileOffset", wintypes.WORD),
        ("nFileExtension", wintypes.WORD),
        ("lpstrDefExt", wintypes.LPCWSTR),
        ("lCustData", wintypes.LPARAM),
        ("lpfnHook", ctypes.c_void_p),
        ("lpTemplateName", wintypes.LPCWSTR),
        ("pvReserved", ctypes.c_void_p),
        ("dwReserved", wintypes.DWORD),
        ("FlagsEx", wintypes.DWORD),
    ]


def wide_buffer(text):
    """A UTF-16 buffer that keeps the NUL separators inside the text."""
    buffer = ctypes.create_unicode_buffer(len(text) + 1)
    buffer[: len(text)] = text
    return buffer


def choose_fbx():
    """The chosen FBX file, or None when the user cancels."""
    buffer = ctypes.create_unicode_buffer(FILE_BUFFER_CHARS)
    file_filter = wide_buffer("Velmora FBX (*.fbx)\0*.fbx\0")
    dialog = OPENFILENAMEW()
    dialog.lStructSize = ctypes.sizeof(OPENFILENAMEW)
    dialog.hwndOwner = ctypes.windll.user32.GetActiveWindow()
    dialog.lpstrFilter = ctypes.cast(file_filter, wintypes.LPCWSTR)
    dialog.lpstrFile = ctypes.cast(buffer, wintypes.LPWSTR)
    dialog.nMaxFile = FILE_BUFFER_CHARS
    dialog.lpstrTitle = "Import Velmora FBX with PBR"
    dialog.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR
    dialog.lpstrDefExt = "fbx"
    if ctypes.windll.comdlg32.GetOpenFileNameW(ctypes.byref(dialog)):
        return buffer.value
    # Zero from the extended error means the user cancelled.
    if ctypes.windll.comdlg32.CommDlgExtendedError() == 0:
        return None
    raise RuntimeError("Could not open the FBX file picker.")


def pick_and_import():
    try:
        path = choose_fbx()
        if not path:
            return
        import velmora_unreal

        result = velmora_unreal.import_model(path)
        objects = result.get("objects", []) if isinstance(result, dict) else []
        if objects:
            unreal.EditorAssetLibrary.sync_browser_to_objects(objects)
    except Exception as error:
        unreal.log_error("Velmora import: {}".format(error))
        unreal.EditorDialog.show_message("Velmora import", str(error), unreal.AppMsgType.OK)
