#!/usr/bin/env python3
"""Maintains the interface text catalogues in app/core/appearance/data/.

Each catalogue file holds one row per line: {"key": ..., "zh": ..., "ja": ..., "en": ...}.

  general.jsonl       rows looked up by key (the general catalogue)
  feature_texts.jsonl rows looked up by key only, one "feature." prefix per screen (the feature
                      catalogue); they never translate a text found by its wording, as several
                      share their Chinese with another row but read differently elsewhere
  navigation.jsonl    rows looked up by key (the navigation catalogue)
  source_texts.jsonl  rows found through their Chinese text; they belong to the navigation
                      catalogue and their key is derived from that text, so never write one
                      by hand: use "add".

Commands:
  site_catalogue.py add sourceUi|nativeUi ZH JA EN   adds (or with --replace, rewrites) a row
  site_catalogue.py key [--prefix sourceUi] ZH        prints the derived key of a text
  site_catalogue.py check                             checks every file; exit status 1 on faults
"""

import argparse
import hashlib
import json
import re
import sys
from pathlib import Path

DATA = Path(__file__).resolve().parent.parent / "app" / "core" / "appearance" / "data"
LANGUAGES = ("zh", "ja", "en")
SOURCE_PREFIXES = ("sourceUi.", "nativeUi.")
PARAMETER = re.compile(r"\{([A-Za-z_][A-Za-z0-9_]*)\}")


def derived_key(prefix, chinese):
    # Line breaks are hashed as the two characters backslash and "n".
    digest = hashlib.sha1(chinese.replace("\n", "\\n").encode("utf-8")).hexdigest()
    return prefix.rstrip(".") + "." + digest[:12]


def read_rows(path):
    rows = []
    with path.open(encoding="utf-8") as handle:
        for number, line in enumerate(handle, 1):
            if not line.strip():
                continue
            rows.append((number, json.loads(line)))
    return rows


def write_rows(path, rows):
    with path.open("w", encoding="utf-8") as handle:
        for row in rows:
            handle.write(json.dumps(row, ensure_ascii=False) + "\n")


def row_faults(where, row):
    faults = []
    if set(row) != {"key", *LANGUAGES}:
        faults.append(f"{where}: members must be key, zh, ja, en")
        return faults
    texts = [row[language] for language in LANGUAGES]
    if not all(isinstance(text, str) and text.strip() for text in texts):
        faults.append(f"{where}: every language needs a text")
        return faults
    parameters = [sorted(set(PARAMETER.findall(text))) for text in texts]
    if parameters.count(parameters[0]) != len(parameters):
        faults.append(f"{where}: the languages name different parameters {parameters}")
    return faults


def check():
    faults = []
    keys = {}
    for name in ("general.jsonl", "feature_texts.jsonl", "navigation.jsonl", "source_texts.jsonl"):
        catalogue = {"general.jsonl": "general", "feature_texts.jsonl": "feature"}.get(name, "navigation")
        seen = keys.setdefault(catalogue, set())
        rows = read_rows(DATA / name)
        for number, row in rows:
            where = f"{name}:{number}"
            faults += row_faults(where, row)
            key = row.get("key")
            if key in seen:
                faults.append(f"{where}: key {key} occurs twice in the {catalogue} catalogue")
            seen.add(key)
            is_source = isinstance(key, str) and key.startswith(SOURCE_PREFIXES)
            if name == "source_texts.jsonl":
                if not is_source:
                    faults.append(f"{where}: {key} needs a sourceUi. or nativeUi. key")
                elif key != derived_key(key.split(".")[0], row.get("zh", "")):
                    faults.append(f"{where}: {key} does not match its Chinese text")
            elif is_source:
                faults.append(f"{where}: derived keys belong in source_texts.jsonl")
            if name == "feature_texts.jsonl" and "." not in str(key):
                faults.append(f"{where}: {key} needs its screen's prefix")
        source_keys = [row["key"] for _, row in rows]
        if name == "source_texts.jsonl" and source_keys != sorted(source_keys):
            faults.append(f"{name}: rows must stay sorted by key")
    for key in sorted(keys["feature"] & (keys["general"] | keys["navigation"])):
        faults.append(f"feature_texts.jsonl: key {key} is in another catalogue too")
    for fault in faults:
        print(fault, file=sys.stderr)
    return 1 if faults else 0


def add(prefix, zh, ja, en, replace):
    path = DATA / "source_texts.jsonl"
    key = derived_key(prefix, zh)
    row = {"key": key, "zh": zh, "ja": ja, "en": en}
    faults = row_faults("new row", row)
    if faults:
        print("\n".join(faults), file=sys.stderr)
        return 1
    rows = [existing for _, existing in read_rows(path)]
    if any(existing["key"] == key for existing in rows):
        if not replace:
            print(f"{key} exists already; use --replace to rewrite it", file=sys.stderr)
            return 1
        rows = [existing for existing in rows if existing["key"] != key]
    rows.append(row)
    rows.sort(key=lambda existing: existing["key"])
    write_rows(path, rows)
    print(key)
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    commands = parser.add_subparsers(dest="command", required=True)
    adding = commands.add_parser("add")
    adding.add_argument("prefix", choices=["sourceUi", "nativeUi"])
    adding.add_argument("zh")
    adding.add_argument("ja")
    adding.add_argument("en")
    adding.add_argument("--replace", action="store_true")
    keying = commands.add_parser("key")
    keying.add_argument("--prefix", default="sourceUi", choices=["sourceUi", "nativeUi"])
    keying.add_argument("zh")
    commands.add_parser("check")
    arguments = parser.parse_args()
    if arguments.command == "add":
        return add(arguments.prefix, arguments.zh, arguments.ja, arguments.en, arguments.replace)
    if arguments.command == "key":
        print(derived_key(arguments.prefix, arguments.zh))
        return 0
    return check()


if __name__ == "__main__":
    sys.exit(main())
