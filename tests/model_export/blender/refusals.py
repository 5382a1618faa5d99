"""Runs inside Blender: converts each record of a models.json on its own and writes the error texts.

Arguments after "--": convert.py, models.json, answers.json.
"""

import importlib.util
import json
import sys

arguments = sys.argv[sys.argv.index("--") + 1 :]
spec = importlib.util.spec_from_file_location("velmora_convert", arguments[0])
convert = importlib.util.module_from_spec(spec)
spec.loader.exec_module(convert)
with open(arguments[1], encoding="utf-8") as stream:
    records = convert.instruction_records(json.load(stream))
answers = []
for record in records:
    try:
        convert.convert(record)
        answers.append(None)
    except convert.ConversionError as error:
        answers.append(str(error))
with open(arguments[2], "w", encoding="utf-8") as stream:
    json.dump(answers, stream)
