#!/usr/bin/env python3
"""Draws a compiled puppet into a PNG, for looking at a character while editing its source.

  preview_puppet.py MODEL3_JSON OUT_PNG [--size 480] [--set ParamAngleX=20 ...]

Reads the rig container independently of the kit (a second reader of the format) and draws the
way the application's canvas renderer does: drawables by render order, texture alpha, opacity,
multiply and screen colours, additive and multiplicative blending, clip masks and inverted
masks. Slow and simple: pure Python, nearest-texel sampling.
"""

import argparse
import json
import os
import struct
import sys
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from compile_puppet import png_bytes  # noqa: E402


def read_png(path):
    with open(path, "rb") as f:
        data = f.read()
    at, idat, width, height = 8, b"", 0, 0
    while at < len(data):
        length = struct.unpack(">I", data[at:at + 4])[0]
        kind, body = data[at + 4:at + 8], data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            if depth != 8 or colour != 6:
                raise SystemExit("only 8-bit RGBA PNGs are supported")
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    raw = zlib.decompress(idat)
    stride = width * 4
    pixels = bytearray(width * height * 4)
    previous = bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        row = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = row[i - 4] if i >= 4 else 0
            up = previous[i]
            corner = previous[i - 4] if i >= 4 else 0
            if kind == 1:
                row[i] = (row[i] + left) & 0xFF
            elif kind == 2:
                row[i] = (row[i] + up) & 0xFF
            elif kind == 3:
                row[i] = (row[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                row[i] = (row[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 0xFF
        pixels[y * stride:(y + 1) * stride] = row
        previous = row
    return width, height, [v / 255 for v in pixels]


class Reader:
    def __init__(self, data):
        self.data, self.at = data, 0

    def take(self, fmt):
        values = struct.unpack_from("<" + fmt, self.data, self.at)
        self.at += struct.calcsize("<" + fmt)
        return values

    def name(self):
        (length,) = self.take("B")
        text = self.data[self.at:self.at + length].decode("ascii")
        self.at += length
        return text


def read_rig(data):
    r = Reader(data)
    magic = r.data[:4]
    r.at = 4
    version, _, _, _, _, parameter_count, drawable_count, _ = r.take("8I")
    if magic != b"OVRG" or version != 1:
        raise SystemExit("not a rig container")
    r.take("2I")
    parameters = []
    for _ in range(parameter_count):
        parameters.append((r.name(),) + r.take("3f"))
    r.take("2I")
    drawables = []
    for _ in range(drawable_count):
        d = {"name": r.name()}
        (d["flags"],) = r.take("B")
        d["texture"], d["order"] = r.take("2i")
        (d["opacity"],) = r.take("f")
        d["multiply"], d["screen"] = r.take("4f"), r.take("4f")
        vertices, index_count = r.take("2I")
        flat = r.take("%df" % (2 * vertices))
        d["positions"] = list(zip(flat[0::2], flat[1::2]))
        flat = r.take("%df" % (2 * vertices))
        d["uvs"] = list(zip(flat[0::2], flat[1::2]))
        d["indices"] = r.take("%dH" % index_count)
        (mask_count,) = r.take("I")
        d["masks"] = r.take("%di" % mask_count)
        (binding_count,) = r.take("I")
        d["bindings"] = []
        for _ in range(binding_count):
            parameter, key_count = r.take("2I")
            keys = []
            for _ in range(key_count):
                at, opacity, order = r.take("ffi")
                flat = r.take("%df" % (2 * vertices))
                keys.append((at, opacity, order, list(zip(flat[0::2], flat[1::2]))))
            d["bindings"].append((parameter, keys))
        drawables.append(d)
    return parameters, drawables


def pose(parameters, drawables, values):
    """Positions, opacity and draw order of every drawable for the given parameter values."""
    current = [min(max(values.get(p[0], p[3]), p[1]), p[2]) for p in parameters]
    posed = []
    for d in drawables:
        positions = list(d["positions"])
        opacity, order = d["opacity"], float(d["order"])
        for parameter, keys in d["bindings"]:
            v = current[parameter]
            if len(keys) == 1 or v <= keys[0][0]:
                a = b = keys[0]
                t = 0.0
            elif v >= keys[-1][0]:
                a = b = keys[-1]
                t = 0.0
            else:
                i = max(k for k in range(len(keys) - 1) if keys[k][0] <= v)
                a, b = keys[i], keys[i + 1]
                t = (v - a[0]) / (b[0] - a[0])
            positions = [(x + oa[0] * (1 - t) + ob[0] * t, y + oa[1] * (1 - t) + ob[1] * t)
                         for (x, y), oa, ob in zip(positions, a[3], b[3])]
            opacity *= a[1] * (1 - t) + b[1] * t
            order += a[2] * (1 - t) + b[2] * t
        posed.append((positions, min(max(opacity, 0.0), 1.0), int(round(order))))
    return posed


def rasterise(positions, uvs, indices, texture, to_screen, size):
    """Texel colour (straight alpha) for every covered pixel: {pixel index: (r, g, b, a)}."""
    tw, th, texels = texture
    screen = [to_screen(p) for p in positions]
    covered = {}
    for t in range(0, len(indices) - 2, 3):
        (ax, ay), (bx, by), (cx, cy) = (screen[i] for i in indices[t:t + 3])
        area = (bx - ax) * (cy - ay) - (cx - ax) * (by - ay)
        if area == 0:
            continue
        ua, ub, uc = (uvs[i] for i in indices[t:t + 3])
        for py in range(max(int(min(ay, by, cy)), 0), min(int(max(ay, by, cy)) + 1, size[1])):
            for px in range(max(int(min(ax, bx, cx)), 0), min(int(max(ax, bx, cx)) + 1, size[0])):
                x, y = px + 0.5, py + 0.5
                w0 = ((bx - x) * (cy - y) - (cx - x) * (by - y)) / area
                w1 = ((cx - x) * (ay - y) - (ax - x) * (cy - y)) / area
                w2 = 1 - w0 - w1
                if w0 < 0 or w1 < 0 or w2 < 0:
                    continue
                u = w0 * ua[0] + w1 * ub[0] + w2 * uc[0]
                v = w0 * ua[1] + w1 * ub[1] + w2 * uc[1]
                tx = min(max(int(u * tw), 0), tw - 1)
                ty = min(max(int((1 - v) * th), 0), th - 1)
                at = (ty * tw + tx) * 4
                covered[py * size[0] + px] = tuple(texels[at:at + 4])
    return covered


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("model")
    parser.add_argument("out")
    parser.add_argument("--size", type=int, default=480)
    parser.add_argument("--set", action="append", default=[], metavar="ID=VALUE")
    args = parser.parse_args()

    folder = os.path.dirname(args.model)
    with open(args.model, encoding="utf-8") as f:
        references = json.load(f)["FileReferences"]
    with open(os.path.join(folder, references["Moc"]), "rb") as f:
        parameters, drawables = read_rig(f.read())
    textures = [read_png(os.path.join(folder, name)) for name in references["Textures"]]
    values = {k: float(v) for k, v in (item.split("=", 1) for item in args.set)}
    posed = pose(parameters, drawables, values)

    points = [p for positions, opacity, _ in posed if opacity > 0.01 for p in positions]
    min_x, max_x = min(p[0] for p in points), max(p[0] for p in points)
    min_y, max_y = min(p[1] for p in points), max(p[1] for p in points)
    width = height = args.size
    scale = 0.94 * min(width / (max_x - min_x), height / (max_y - min_y))

    def to_screen(p):
        return (width / 2 + (p[0] - (min_x + max_x) / 2) * scale, height / 2 - (p[1] - (min_y + max_y) / 2) * scale)

    canvas = [1.0] * (width * height * 4)
    order = sorted(range(len(drawables)), key=lambda i: (posed[i][2], i))
    for i in order:
        d, (positions, opacity, _) = drawables[i], posed[i]
        if opacity <= 0 or d["texture"] >= len(textures):
            continue
        covered = rasterise(positions, d["uvs"], d["indices"], textures[d["texture"]], to_screen, (width, height))
        if d["masks"]:
            mask = {}
            for m in d["masks"]:
                for at, texel in rasterise(posed[m][0], drawables[m]["uvs"], drawables[m]["indices"],
                                           textures[drawables[m]["texture"]], to_screen, (width, height)).items():
                    mask[at] = max(mask.get(at, 0.0), texel[3])
            inverted = d["flags"] & 8
            covered = {at: texel[:3] + (texel[3] * ((1 - mask.get(at, 0.0)) if inverted else mask.get(at, 0.0)),)
                       for at, texel in covered.items()}
        for at, (r, g, b, a) in covered.items():
            colour = [c * m for c, m in zip((r, g, b), d["multiply"])]
            colour = [c + s - c * s for c, s in zip(colour, d["screen"])]
            alpha = a * opacity
            for c in range(3):
                under = canvas[at * 4 + c]
                if d["flags"] & 1:
                    canvas[at * 4 + c] = min(under + colour[c] * alpha, 1.0)
                elif d["flags"] & 2:
                    canvas[at * 4 + c] = under * (colour[c] * alpha + 1 - alpha)
                else:
                    canvas[at * 4 + c] = colour[c] * alpha + under * (1 - alpha)
    with open(args.out, "wb") as f:
        f.write(png_bytes(canvas, width, height))
    return 0


if __name__ == "__main__":
    sys.exit(main())
