"""Every carried script compiles under Python 3; the Cinema 4D scripts also keep to Python 2.7."""

import glob
import os
import py_compile
import tempfile
import unittest

from py2_syntax import python3_only

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "../.."))
CARRIED = os.path.join(ROOT, "src/model_export/carried")
PYTHON2_SCRIPTS = ["cinema_batch.py", "cinema4d/Velmora Import DAE.py", "cinema4d/Velmora Materials.py"]


class ScriptsSyntaxTest(unittest.TestCase):
    def test_every_script_compiles(self):
        scripts = sorted(glob.glob(os.path.join(CARRIED, "**", "*.py"), recursive=True))
        self.assertGreater(len(scripts), 0)
        with tempfile.TemporaryDirectory() as folder:
            for script in scripts:
                with self.subTest(os.path.relpath(script, CARRIED)):
                    py_compile.compile(script, cfile=os.path.join(folder, "compiled.pyc"), doraise=True)

    def test_cinema4d_scripts_run_under_python2(self):
        for name in PYTHON2_SCRIPTS:
            with self.subTest(name):
                with open(os.path.join(CARRIED, name), encoding="utf-8") as stream:
                    self.assertEqual(python3_only(stream.read(), name), [])

    def test_the_checker_refuses_python3_only_constructs(self):
        cases = [
            ("x = f'{y}'", "f-string"),
            ("def f():\n    a = 1\n    def g():\n        nonlocal a\n", "nonlocal"),
            ("def f(a, *, b):\n    pass", "keyword-only argument"),
            ("def f(a: int):\n    pass", "annotation"),
            ("def f() -> int:\n    pass", "annotation"),
            ("x: int = 1", "annotation"),
            ("def f():\n    yield from g()", "yield from"),
            ("async def f():\n    pass", "async"),
            ("if (n := 1):\n    pass", "walrus"),
            ("a, *b = c", "starred assignment"),
            ("raise E() from None", "raise from"),
            ("open('x')", "open without io"),
            ("import io\nio.open('x', 'r')", "io.open without encoding"),
            ("print('x')", "print without print_function"),
            ("class A(B):\n    def f(self):\n        super().f()", "super without arguments"),
        ]
        for source, what in cases:
            with self.subTest(what):
                self.assertEqual([w for _, w in python3_only(source)], [what])
        fine = ("from __future__ import print_function\nimport io\nprint(*a)\nf(*a, **k)\n"
                "io.open('x', 'rb')\nio.open('x', 'w', encoding='utf-8')\nexec(code, ns)\n")
        self.assertEqual(python3_only(fine), [])


if __name__ == "__main__":
    unittest.main()
