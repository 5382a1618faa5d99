"""Run by the editor's Python plug-in at start: adds Tools > Velmora > Import FBX with PBR."""

import unreal


def register_importer():
    menus = unreal.ToolMenus.get()
    tools = menus.extend_menu("LevelEditor.MainMenu.Tools")
    velmora = tools.add_sub_menu("Velmora", "", "Velmora", "Velmora", "Velmora")

    entry = unreal.ToolMenuEntry(
        name="Velmora.ImportPbr",
        type=unreal.MultiBlockType.MENU_ENTRY,
        insert_position=unreal.ToolMenuInsert("", unreal.ToolMenuInsertType.DEFAULT),
    )
    entry.set_label("Import FBX with PBR\u2026")
    entry.set_tool_tip("Choose an FBX exported with the Unreal Engine preset in Velmora.")
    entry.set_string_command(
        unreal.ToolMenuStringCommandType.PYTHON,
        "",
        "import velmora_editor; velmora_editor.pick_and_import()",
    )
    velmora.add_menu_entry("Import", entry)
    menus.refresh_all_widgets()


register_importer()
