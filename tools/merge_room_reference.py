#!/usr/bin/env python3
"""Joins the reference data files (one per top-level key) into the one document the App embeds.

usage: merge_room_reference.py OUTPUT DATA_DIR KEY...
Keys are written in the order given; a key without a DATA_DIR/<key>.json file is left out.
Member order inside each file is kept.
"""
import collections
import json
import os
import sys


def main() -> int:
    output, data_dir, keys = sys.argv[1], sys.argv[2], sys.argv[3:]
    document = collections.OrderedDict()
    for key in keys:
        path = os.path.join(data_dir, key + ".json")
        if not os.path.exists(path):
            continue
        with open(path, encoding="utf-8") as source:
            try:
                document[key] = json.load(source, object_pairs_hook=collections.OrderedDict)
            except json.JSONDecodeError as error:
                print(f"{path}: {error}", file=sys.stderr)
                return 1
    text = json.dumps(document, ensure_ascii=False, separators=(",", ":"))
    os.makedirs(os.path.dirname(output), exist_ok=True)
    # Rewrite only on change so that dependants are not rebuilt needlessly.
    if os.path.exists(output):
        with open(output, encoding="utf-8") as current:
            if current.read() == text:
                return 0
    with open(output, "w", encoding="utf-8") as target:
        target.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
