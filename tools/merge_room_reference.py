#!/usr/bin/env python3
"""Joins the reference data files (one per top-level key) into the one document the App embeds.

usage: merge_room_reference.py OUTPUT INDEX DATA_DIR KEY...
Keys are written in the order given; a key without a DATA_DIR/<key>.json file is left out.
Member order inside each file is kept. INDEX receives where each member's value lies in OUTPUT
({"key": [byte offset, byte length], ...}), so that one member is read without the others.
"""
import collections
import json
import os
import sys


def main() -> int:
    output, index_output, data_dir, keys = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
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
    index = collections.OrderedDict()
    offset = 1
    for key, value in document.items():
        offset += len((json.dumps(key, ensure_ascii=False) + ":").encode("utf-8"))
        length = len(json.dumps(value, ensure_ascii=False, separators=(",", ":")).encode("utf-8"))
        index[key] = [offset, length]
        offset += length + 1
    encoded = text.encode("utf-8")
    for key, (start, length) in index.items():
        if json.loads(encoded[start:start + length]) != document[key]:
            print(f"{output}: the index of {key} does not match the document", file=sys.stderr)
            return 1
    write_if_changed(output, text)
    write_if_changed(index_output, json.dumps(index, separators=(",", ":")))
    return 0


def write_if_changed(path: str, text: str) -> None:
    os.makedirs(os.path.dirname(path), exist_ok=True)
    # Rewrite only on change so that dependants are not rebuilt needlessly.
    if os.path.exists(path):
        with open(path, encoding="utf-8") as current:
            if current.read() == text:
                return
    with open(path, "w", encoding="utf-8") as target:
        target.write(text)


if __name__ == "__main__":
    sys.exit(main())
