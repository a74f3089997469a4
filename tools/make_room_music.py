#!/usr/bin/env python3
"""Writes the room's small background-music tracks (a few seconds of soft generated tones each)
as FLAC files through libsndfile, and prints the "music" rows of the reference data.

usage: make_room_music.py OUTPUT_DIR
The tracks are committed under assets/music/; re-run this only to change them.
"""
import ctypes
import ctypes.util
import json
import math
import os
import sys

RATE = 11025
SECONDS_PER_NOTE = 0.3

# title, file name, notes (semitones above A3; None rests)
TRACKS = [
    ("Remember", "01.Remember.flac", [7, 11, 14, 19, 14, 11, 7, None, 9, 12, 16, 12]),
    ("汐澜珀的夜航", "02.Night Voyage.flac", [0, 4, 7, 12, 7, 4, 2, 5, 9, 5, 2, None]),
    ("月面档案馆", "03.Lunar Archive.flac", [12, 10, 7, 3, 7, 10, 12, 15, 12, None, 10, 7]),
    ("珀音快跑", "04.Miralen Run.flac", [0, 7, 0, 9, 0, 7, 12, 7, 5, 4, 2, 0]),
    ("灯塔与纸飞机", "05.Lighthouse.flac", [4, 9, 13, 16, 13, 9, 4, None, 6, 11, 14, 11]),
    ("翎珂的午后", "06.Pelluc Afternoon.flac", [9, 7, 5, 4, 5, 7, 9, 9, 9, None, 7, 7]),
    ("Vordal 序曲", "07.Vordal Overture.flac", [0, 0, 12, 0, 10, 0, 8, 7, None, 3, 5, 7]),
    ("星屑茶会", "08.Stardust Tea.flac", [16, 19, 23, 19, 16, 14, 11, 14, 16, None, 19, 16]),
    ("舞台落幕之后", "After the Curtain.flac", [12, 11, 9, 7, 5, 4, 2, 0, None, 0, None, 0]),
    ("Remember（钢琴版）", "Remember (Piano).flac", [19, 14, 11, 7, 11, 14, 19, None, 16, 12, 9, 12]),
]

SF_FORMAT_FLAC = 0x170000
SF_FORMAT_PCM_16 = 0x0002
SFM_WRITE = 0x20


class SfInfo(ctypes.Structure):
    _fields_ = [("frames", ctypes.c_int64), ("samplerate", ctypes.c_int), ("channels", ctypes.c_int),
                ("format", ctypes.c_int), ("sections", ctypes.c_int), ("seekable", ctypes.c_int)]


def samples(notes):
    out = []
    per_note = int(RATE * SECONDS_PER_NOTE)
    for note in notes:
        for i in range(per_note):
            if note is None:
                out.append(0)
                continue
            t = i / RATE
            frequency = 220.0 * 2 ** (note / 12)
            # A soft bell: quick attack, exponential decay, a quiet octave overtone.
            envelope = min(1.0, i / 80) * math.exp(-3.2 * t)
            value = math.sin(2 * math.pi * frequency * t) + 0.25 * math.sin(4 * math.pi * frequency * t)
            out.append(int(9000 * envelope * value))
    return out


def write_flac(lib, path, data):
    info = SfInfo(0, RATE, 1, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 0, 0)
    handle = lib.sf_open(path.encode(), SFM_WRITE, ctypes.byref(info))
    if not handle:
        raise RuntimeError(f"{path}: {lib.sf_strerror(None).decode()}")
    buffer = (ctypes.c_short * len(data))(*data)
    written = lib.sf_write_short(handle, buffer, ctypes.c_int64(len(data)))
    lib.sf_close(handle)
    if written != len(data):
        raise RuntimeError(f"{path}: short write")


def main() -> int:
    output = sys.argv[1]
    name = ctypes.util.find_library("sndfile") or "libsndfile.so.1"
    lib = ctypes.CDLL(name)
    lib.sf_open.restype = ctypes.c_void_p
    lib.sf_open.argtypes = [ctypes.c_char_p, ctypes.c_int, ctypes.POINTER(SfInfo)]
    lib.sf_write_short.restype = ctypes.c_int64
    lib.sf_write_short.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_short), ctypes.c_int64]
    lib.sf_close.argtypes = [ctypes.c_void_p]
    lib.sf_strerror.restype = ctypes.c_char_p
    lib.sf_strerror.argtypes = [ctypes.c_void_p]
    os.makedirs(output, exist_ok=True)
    rows = []
    for title, file_name, notes in TRACKS:
        write_flac(lib, os.path.join(output, file_name), samples(notes))
        rows.append({"title": title, "file": file_name})
    print(json.dumps(rows, ensure_ascii=False, indent=2))
    return 0


if __name__ == "__main__":
    sys.exit(main())
