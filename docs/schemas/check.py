#!/usr/bin/env python3
"""The JSON Schemas of docs/schemas/ against the simulated host's own reader.

Every file the reader takes (the bundled example, the golden cases' sessions, scripts,
dialog definitions and transcripts) must be valid by its schema; every file of the
malformed corpus that the reader refuses (tests/malformed/*/expect names it) must be
refused by its schema too, or be listed below among the rules a schema can't state.

    check.py SOURCE_DIR
"""
import json
import math
import pathlib
import sys

try:
    import jsonschema
except ImportError:  # tools/install-deps installs python3-jsonschema
    print("check.py: the python3 module jsonschema is missing; skipped")
    sys.exit(77)

# Corpus cases the reader refuses by a rule no schema can state, with the rule.
BEYOND_SCHEMA = {
    "dialog_duplicate_id": "item ids are unique",
    "dialog_entry_not_in_code_page": "texts are ones Windows-1251 holds",
    "dialog_list_value_outside": "a list's value lies within its entries",
    "dialog_host_path_leaves_drive": "a host path stays on its drive",
    "folder_leaves_drive": "a host path stays on its drive",
    "folder_second_drive": "a host path stays on its drive",
    "script_text_not_in_code_page": "texts are ones Windows-1251 holds",
    "session_axes_not_orthogonal": "the axes are orthogonal",
    "session_geometry_no_part": "a part's geometry is for a part of the session",
    "session_text_not_in_code_page": "texts are ones Windows-1251 holds",
}


class Refused(Exception):
    pass


def strict_json(data):
    """The value of a file's bytes, read as strictly as the reader reads them."""

    def once(pairs):
        keys = [k for k, _ in pairs]
        if len(keys) != len(set(keys)):
            raise Refused("a key given twice")
        return dict(pairs)

    def finite(text):
        value = float(text)
        if math.isinf(value):
            raise Refused("a number out of range")
        return value

    def constant(name):
        raise Refused(name + " is not JSON")

    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError as e:
        raise Refused("not UTF-8") from e
    if text.startswith("\ufeff"):
        text = text[1:]
    try:
        return json.loads(text, object_pairs_hook=once, parse_float=finite, parse_constant=constant)
    except (ValueError, RecursionError) as e:
        raise Refused(str(e)) from e


def main():
    source = pathlib.Path(sys.argv[1])
    schemas = {}
    for name in ["session", "script", "dialog", "transcript-event", "part-rules"]:
        schema = json.loads((source / "docs/schemas" / (name + ".schema.json")).read_text(encoding="utf-8"))
        jsonschema.Draft202012Validator.check_schema(schema)
        schemas[name] = jsonschema.Draft202012Validator(schema)

    def kind_of(path):
        if path.suffix == ".dlg":
            return "dialog"
        if path.name == "rules.json":
            return "part-rules"
        return "session" if "session" in path.name else "script"

    problems = []
    judged = 0

    def expect_valid(path, kind, value=None):
        nonlocal judged
        judged += 1
        try:
            value = strict_json(path.read_bytes()) if value is None else value
        except Refused as e:
            problems.append(f"{path}: the reader takes it, but it is not strict JSON: {e}")
            return
        errors = sorted(schemas[kind].iter_errors(value), key=str)
        if errors:
            problems.append(f"{path}: the reader takes it, the {kind} schema refuses it: {errors[0].message}")

    taken = [source / "examples/example-session.json", source / "examples/example-script.json"]
    taken += sorted((source / "examples/dialogs").glob("*.dlg"))
    taken.append(source / "examples/parts/rules.json")
    for case in sorted((source / "tests/golden").iterdir()):
        if case.is_dir():
            taken += [f for f in sorted(case.glob("*.json")) if f.name in ("session.json", "script.json")]
            taken += sorted(case.glob("**/*.dlg"))
            for transcript in case.glob("expected/transcript.jsonl"):
                for number, line in enumerate(transcript.read_text(encoding="utf-8").splitlines(), 1):
                    judged += 1
                    errors = list(schemas["transcript-event"].iter_errors(json.loads(line)))
                    if errors:
                        problems.append(f"{transcript}:{number}: the transcript schema refuses it: {errors[0].message}")
    for path in taken:
        expect_valid(path, kind_of(path))

    for case in sorted((source / "tests/malformed").iterdir()):
        expect = (case / "expect").read_text(encoding="utf-8").splitlines()[0]
        named = case / expect.split(": ", 1)[0]
        if "can't be read" in expect or not named.is_file():
            continue  # no text to judge
        judged += 1
        kind = kind_of(named)
        try:
            value = strict_json(named.read_bytes())
        except Refused:
            continue  # refused as JSON, as the reader refuses it
        errors = list(schemas[kind].iter_errors(value))
        if not errors and case.name not in BEYOND_SCHEMA:
            problems.append(f"{named}: the reader refuses it ({expect}), the {kind} schema takes it")
        if errors and case.name in BEYOND_SCHEMA:
            problems.append(f"{case.name}: listed as beyond the schema, but the schema refuses it: {errors[0].message}")

    for p in problems:
        print(p)
    print(f"{judged - len(problems)} passed, {len(problems)} failed")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
