"""Finds constructs that Python 2.7 (Cinema 4D R21's c4dpy) cannot run in a Python 3 parse tree."""

import ast


def _has_print_function_import(tree):
    for node in tree.body:
        if isinstance(node, ast.ImportFrom) and node.module == "__future__":
            if any(alias.name == "print_function" for alias in node.names):
                return True
    return False


def python3_only(source, file_name="<script>"):
    """Lines and names of the refused constructs, in source order."""
    tree = ast.parse(source, file_name)
    found = []

    def refuse(node, what):
        found.append((getattr(node, "lineno", 0), what))

    uses_print = False
    for node in ast.walk(tree):
        if isinstance(node, ast.JoinedStr):
            refuse(node, "f-string")
        elif isinstance(node, ast.Nonlocal):
            refuse(node, "nonlocal")
        elif isinstance(node, (ast.AsyncFunctionDef, ast.AsyncFor, ast.AsyncWith, ast.Await)):
            refuse(node, "async")
        elif isinstance(node, ast.YieldFrom):
            refuse(node, "yield from")
        elif isinstance(node, ast.NamedExpr):
            refuse(node, "walrus")
        elif isinstance(node, ast.AnnAssign):
            refuse(node, "annotation")
        elif isinstance(node, (ast.FunctionDef, ast.Lambda)):
            arguments = node.args
            if arguments.kwonlyargs or arguments.posonlyargs:
                refuse(node, "keyword-only argument")
            every = arguments.posonlyargs + arguments.args + arguments.kwonlyargs
            every += [a for a in (arguments.vararg, arguments.kwarg) if a is not None]
            if any(a.annotation is not None for a in every) or getattr(node, "returns", None) is not None:
                refuse(node, "annotation")
        elif isinstance(node, ast.Starred) and not isinstance(getattr(node, "ctx", None), ast.Load):
            refuse(node, "starred assignment")
        elif isinstance(node, ast.Raise) and node.cause is not None:
            refuse(node, "raise from")
        elif isinstance(node, ast.Call) and isinstance(node.func, ast.Name):
            if node.func.id == "open":
                refuse(node, "open without io")
            elif node.func.id == "super" and not node.args:
                refuse(node, "super without arguments")
            elif node.func.id == "print":
                uses_print = True
        if isinstance(node, ast.Call) and _is_io_open(node) and _text_mode(node):
            if not any(k.arg == "encoding" for k in node.keywords):
                refuse(node, "io.open without encoding")
    if uses_print and not _has_print_function_import(tree):
        found.append((0, "print without print_function"))
    return sorted(found)


def _is_io_open(call):
    func = call.func
    return isinstance(func, ast.Attribute) and func.attr == "open" and isinstance(func.value, ast.Name) and (
        func.value.id == "io"
    )


def _text_mode(call):
    mode = call.args[1] if len(call.args) > 1 else None
    for keyword in call.keywords:
        if keyword.arg == "mode":
            mode = keyword.value
    if mode is None:
        return True
    return not (isinstance(mode, ast.Constant) and isinstance(mode.value, str) and "b" in mode.value)
