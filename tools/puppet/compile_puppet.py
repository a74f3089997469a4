#!/usr/bin/env python3
"""Compiles a readable puppet source (JSON) into the files the character kit reads.

Writes, next to each other in the output folder:
  - the rig container (binary, format described in native/cubism_bridge/puppet_kit/rig_format.h),
    plus one container per variant named in the source;
  - the spring file (JSON) when the source has springs;
  - the texture atlases (PNG), painted from the drawables' "paint" lists;
  - the expression files and the model file ("<name>.model3.json") that ties them together;
  - with --layout, a map of byte offsets of the main container's fields, for tests that corrupt
    single fields.

  compile_puppet.py SOURCE OUTPUT_DIR [--layout]     write the files
  compile_puppet.py SOURCE OUTPUT_DIR --check        exit 1 when the files there are stale

Only the standard library is used. Numbers are rounded before they are written so that the
output does not depend on the last bit of the platform's trigonometry.
"""

import argparse
import json
import math
import os
import struct
import sys
import tempfile
import zlib

MAGIC = b"OVRG"
VERSION = 1
PARAMETER_TAG = b"PARM"
DRAWABLE_TAG = b"DRAW"
FLAG_BITS = {"additive": 1, "multiplicative": 2, "double-sided": 4, "inverted-mask": 8}


def fail(message):
    raise SystemExit("compile_puppet: " + message)


def tidy(value, places=6):
    """Rounds a float for writing; -0.0 becomes 0.0 so that output bytes are stable."""
    value = round(float(value), places)
    return 0.0 if value == 0 else value


# ---------------------------------------------------------------- geometry and deformation

def grid_mesh(drawable, atlas_size):
    """Vertices of a rectangle split into a grid, with texture coordinates on the cell."""
    cx, cy, width, height = drawable["rect"]
    columns, rows = drawable.get("grid", [1, 1])
    cell_x, cell_y, cell_w, cell_h = drawable["cell"]
    atlas_w, atlas_h = atlas_size
    positions, uvs, indices = [], [], []
    for j in range(rows + 1):
        for i in range(columns + 1):
            fx, fy = i / columns, j / rows
            positions.append((cx - width / 2 + fx * width, cy + height / 2 - fy * height))
            # v points up, from the bottom of the atlas.
            # A mirrored drawable shows its cell flipped left to right (the other eye).
            u = 1 - fx if drawable.get("mirror") else fx
            uvs.append(((cell_x + u * cell_w) / atlas_w, 1 - (cell_y + fy * cell_h) / atlas_h))
    for j in range(rows):
        for i in range(columns):
            a = j * (columns + 1) + i
            b, c, d = a + 1, a + columns + 1, a + columns + 2
            indices += [a, c, b, b, c, d]
    return positions, uvs, indices


def apply_key(positions, key, rect, gain):
    """Moves the base positions by one key's operations: scale, rotate, warp, then translate."""
    cx, cy, width, _ = rect
    out = []
    for x, y in positions:
        if "scale" in key:
            px, py = key.get("pivot", [cx, cy])
            sx, sy = key["scale"]
            x, y = px + (x - px) * sx, py + (y - py) * sy
        if "rotate" in key:
            px, py = key.get("pivot", [cx, cy])
            angle = math.radians(key["rotate"])
            dx, dy = x - px, y - py
            x = px + dx * math.cos(angle) - dy * math.sin(angle)
            y = py + dx * math.sin(angle) + dy * math.cos(angle)
        if "warp" in key:
            # Raises the two ends of the shape against its middle (a smile for a mouth line).
            across = (x - cx) / (width / 2)
            y += key["warp"] * across * across
        if "translate" in key:
            tx, ty = key["translate"]
            x, y = x + tx * gain, y + ty * gain
        out.append((x, y))
    return out


def expand_deformations(drawable, groups):
    bindings = []
    for entry in drawable.get("deform", []):
        if "group" in entry:
            if entry["group"] not in groups:
                fail("unknown group " + entry["group"])
            for binding in groups[entry["group"]]:
                bindings.append((binding, entry.get("gain", 1.0)))
        else:
            bindings.append((entry, 1.0))
    return bindings


# ---------------------------------------------------------------- painting

def parse_colour(text):
    text = text.lstrip("#")
    if len(text) == 6:
        text += "ff"
    if len(text) != 8:
        fail("bad colour " + text)
    return [int(text[i:i + 2], 16) / 255 for i in range(0, 8, 2)]


def segment_distance(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    length = dx * dx + dy * dy
    t = 0.0 if length == 0 else max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / length))
    qx, qy = ax + t * dx - px, ay + t * dy - py
    return math.sqrt(qx * qx + qy * qy)


def make_distance(shape, to_px):
    """Signed distance in pixels (negative inside) of one shape, and its pixel bounding box."""
    kind = shape["shape"]
    if kind == "ellipse":
        cx, cy = to_px(shape["at"])
        rx, ry = to_px(shape["radius"], offset=False)

        def distance(x, y):
            nx, ny = (x - cx) / rx, (y - cy) / ry
            k0 = math.sqrt(nx * nx + ny * ny)
            k1 = math.sqrt(nx * nx / (rx * rx) + ny * ny / (ry * ry))
            return -min(rx, ry) if k1 == 0 else k0 * (k0 - 1) / k1
        return distance, (cx - rx, cy - ry, cx + rx, cy + ry)
    if kind == "rect":
        x0, y0 = to_px(shape["from"])
        x1, y1 = to_px(shape["to"])
        radius = shape.get("round", 0) * min(x1 - x0, y1 - y0) / 2
        cx, cy, hx, hy = (x0 + x1) / 2, (y0 + y1) / 2, (x1 - x0) / 2 - radius, (y1 - y0) / 2 - radius

        def distance(x, y):
            qx, qy = abs(x - cx) - hx, abs(y - cy) - hy
            outside = math.sqrt(max(qx, 0) ** 2 + max(qy, 0) ** 2)
            return outside + min(max(qx, qy), 0) - radius
        return distance, (x0, y0, x1, y1)
    if kind in ("polygon", "stroke"):
        points = [to_px(p) for p in shape["points"]]
        half = to_px([shape.get("width", 0), 0], offset=False)[0] / 2
        edges = list(zip(points, points[1:] + points[:1])) if kind == "polygon" else list(zip(points, points[1:]))

        def distance(x, y):
            nearest = min(segment_distance(x, y, a[0], a[1], b[0], b[1]) for a, b in edges)
            if kind == "stroke":
                return nearest - half
            inside = False
            for (ax, ay), (bx, by) in edges:
                if (ay > y) != (by > y) and x < ax + (y - ay) * (bx - ax) / (by - ay):
                    inside = not inside
            return -nearest if inside else nearest
        xs, ys = [p[0] for p in points], [p[1] for p in points]
        return distance, (min(xs) - half, min(ys) - half, max(xs) + half, max(ys) + half)
    fail("unknown shape " + kind)


def paint_cell(pixels, atlas_w, atlas_h, cell, shapes):
    """Paints shapes (cell-relative coordinates 0..1, y down) over the cell, straight alpha."""
    cell_x, cell_y, cell_w, cell_h = cell

    def to_px(point, offset=True):
        return (point[0] * cell_w + (cell_x if offset else 0), point[1] * cell_h + (cell_y if offset else 0))

    for shape in shapes:
        distance, (bx0, by0, bx1, by1) = make_distance(shape, to_px)
        soft = max(shape.get("soft", 0) * min(cell_w, cell_h), 1.0)
        top = parse_colour(shape["color"])
        bottom = parse_colour(shape["fade"]) if "fade" in shape else top
        x_first, x_last = max(int(bx0 - soft) - 1, cell_x), min(int(bx1 + soft) + 2, cell_x + cell_w)
        y_first, y_last = max(int(by0 - soft) - 1, cell_y), min(int(by1 + soft) + 2, cell_y + cell_h)
        span = max(by1 - by0, 1.0)
        for py in range(y_first, y_last):
            f = min(max((py + 0.5 - by0) / span, 0.0), 1.0)
            colour = [top[c] + (bottom[c] - top[c]) * f for c in range(4)]
            for px in range(x_first, x_last):
                coverage = min(max(0.5 - distance(px + 0.5, py + 0.5) / soft, 0.0), 1.0)
                alpha = coverage * colour[3]
                if alpha <= 0:
                    continue
                at = (py * atlas_w + px) * 4
                under_alpha = pixels[at + 3]
                out_alpha = alpha + under_alpha * (1 - alpha)
                for c in range(3):
                    pixels[at + c] = (colour[c] * alpha + pixels[at + c] * under_alpha * (1 - alpha)) / out_alpha
                pixels[at + 3] = out_alpha


def png_bytes(pixels, width, height):
    raw = bytearray()
    for y in range(height):
        raw.append(0)
        row = pixels[y * width * 4:(y + 1) * width * 4]
        raw += bytes(min(255, max(0, int(round(v * 255)))) for v in row)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b"")


def png_pixels(data):
    """Header and inflated rows of a PNG, for comparing images whatever the deflate stream."""
    at, header, idat = 8, b"", b""
    while at < len(data):
        length = struct.unpack(">I", data[at:at + 4])[0]
        kind, body = data[at + 4:at + 8], data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            header = body
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    return header, zlib.decompress(idat)


# ---------------------------------------------------------------- the container

class Writer:
    def __init__(self):
        self.data = bytearray()
        self.layout = {}

    def mark(self, name):
        self.layout[name] = len(self.data)

    def put(self, fmt, *values):
        self.data += struct.pack("<" + fmt, *values)

    def name(self, text):
        encoded = text.encode("ascii")
        self.put("B", len(encoded))
        self.data += encoded


def build_container(source, drawables, variant):
    parameters = source["parameters"]
    parameter_index = {p["id"]: i for i, p in enumerate(parameters)}
    drawable_index = {d["id"]: i for i, d in enumerate(drawables)}
    groups = source.get("groups", {})
    atlases = source["atlases"]
    opacity_override = variant.get("opacity")

    body = Writer()
    for parameter in parameters:
        prefix = "parameters.%s." % parameter["id"]
        body.mark(prefix + "name")
        body.name(parameter["id"])
        for field in ("min", "max", "default"):
            body.mark(prefix + field)
            body.put("f", parameter[field])
    parameter_section = body.data

    out = Writer()
    out.mark("header.magic")
    out.data += MAGIC
    out.mark("header.version")
    out.put("I", VERSION)
    out.mark("header.length")
    out.put("I", 0)  # patched below
    out.mark("header.flags")
    out.put("I", 1 if variant.get("extendedBlending") else 0)
    out.mark("header.offscreenCount")
    out.put("I", variant.get("offscreenCount", 0))
    out.mark("header.textureCount")
    out.put("I", len(atlases))
    out.mark("header.parameterCount")
    out.put("I", len(parameters))
    out.mark("header.drawableCount")
    out.put("I", len(drawables))
    out.mark("header.reserved")
    out.put("I", 0)

    out.mark("parameters")
    out.data += PARAMETER_TAG
    out.put("I", len(parameter_section))
    section_start = len(out.data)
    for name, offset in body.layout.items():
        out.layout[name] = section_start + offset
    out.data += parameter_section

    out.mark("drawables")
    out.data += DRAWABLE_TAG
    length_at = len(out.data)
    out.put("I", 0)
    for drawable in drawables:
        prefix = "drawables.%s." % drawable["id"]
        atlas = atlases[drawable.get("atlas", 0)]
        positions, uvs, indices = grid_mesh(drawable, atlas["size"])
        flags = 0
        for flag in drawable.get("flags", []):
            flags |= FLAG_BITS[flag]
        out.mark(prefix + "name")
        out.name(drawable["id"])
        out.mark(prefix + "flags")
        out.put("B", flags)
        out.mark(prefix + "textureIndex")
        out.put("i", drawable.get("atlas", 0))
        out.mark(prefix + "drawOrder")
        out.put("i", drawable["order"])
        out.mark(prefix + "opacity")
        out.put("f", opacity_override if opacity_override is not None else drawable.get("opacity", 1.0))
        out.mark(prefix + "multiplyColor")
        out.put("4f", *drawable.get("multiply", [1, 1, 1, 1]))
        out.mark(prefix + "screenColor")
        out.put("4f", *drawable.get("screen", [0, 0, 0, 1]))
        out.mark(prefix + "vertexCount")
        out.put("I", len(positions))
        out.mark(prefix + "indexCount")
        out.put("I", len(indices))
        out.mark(prefix + "positions")
        for x, y in positions:
            out.put("ff", tidy(x), tidy(y))
        out.mark(prefix + "uvs")
        for u, v in uvs:
            out.put("ff", tidy(u), tidy(v))
        out.mark(prefix + "indices")
        out.put("%dH" % len(indices), *indices)
        masks = [drawable_index[m] for m in drawable.get("masks", [])]
        out.mark(prefix + "maskCount")
        out.put("I", len(masks))
        out.mark(prefix + "masks")
        out.put("%di" % len(masks), *masks)
        bindings = expand_deformations(drawable, groups)
        out.mark(prefix + "bindingCount")
        out.put("I", len(bindings))
        for b, (binding, gain) in enumerate(bindings):
            key_prefix = prefix + "bindings[%d]." % b
            if binding["parameter"] not in parameter_index:
                fail("%s binds unknown parameter %s" % (drawable["id"], binding["parameter"]))
            out.mark(key_prefix + "parameter")
            out.put("I", parameter_index[binding["parameter"]])
            out.mark(key_prefix + "keyCount")
            out.put("I", len(binding["keys"]))
            for k, key in enumerate(binding["keys"]):
                moved = apply_key(positions, key, drawable["rect"], gain)
                out.mark(key_prefix + "keys[%d].at" % k)
                out.put("f", key["at"])
                out.mark(key_prefix + "keys[%d].opacity" % k)
                out.put("f", key.get("opacity", 1.0))
                out.mark(key_prefix + "keys[%d].order" % k)
                out.put("i", key.get("order", 0))
                out.mark(key_prefix + "keys[%d].offsets" % k)
                for (x, y), (mx, my) in zip(positions, moved):
                    out.put("ff", tidy(mx - x), tidy(my - y))
    struct.pack_into("<I", out.data, length_at, len(out.data) - length_at - 4)
    struct.pack_into("<I", out.data, 8, len(out.data))
    out.layout["header.fileLength"] = len(out.data)
    return bytes(out.data), out.layout


# ---------------------------------------------------------------- the whole model

def dump_json(value):
    return (json.dumps(value, indent=2, ensure_ascii=False) + "\n").encode("utf-8")


def compile_source(source):
    """All output files of a source: a map from relative path to bytes."""
    files = {}
    name = source["name"]
    drawables = source["drawables"]
    for key in ("parameters", "drawables", "atlases"):
        ids = [entry.get("id", entry.get("file")) for entry in source[key]]
        if len(set(ids)) != len(ids):
            fail("duplicate entries in " + key)

    moc_name = name + ".ovmoc"
    files[moc_name], layout = build_container(source, drawables, {})
    for variant in source.get("variants", []):
        kept = [] if variant.get("withoutDrawables") else drawables
        files[variant["moc"]], _ = build_container(source, kept, variant)

    physics_name = None
    if source.get("springs"):
        physics_name = name + ".physics.json"
        springs = [{"Name": s["name"], "Inputs": [{"Id": i, "Weight": w} for i, w in s["inputs"]],
                    "Output": {"Id": s["output"], "Scale": s.get("scale", 1.0)},
                    "Stiffness": s["stiffness"], "Damping": s["damping"]} for s in source["springs"]]
        files[physics_name] = dump_json({"Version": 1, "Springs": springs})

    textures = []
    for index, atlas in enumerate(source["atlases"]):
        width, height = atlas["size"]
        pixels = [0.0] * (width * height * 4)
        for drawable in drawables:
            if drawable.get("atlas", 0) == index and "paint" in drawable:
                paint_cell(pixels, width, height, drawable["cell"], drawable["paint"])
        files[atlas["file"]] = png_bytes(pixels, width, height)
        textures.append(atlas["file"])

    expressions = []
    for expression in source.get("expressions", []):
        files[expression["file"]] = dump_json({"Parameters": expression["parameters"]})
        expressions.append({"Name": expression["name"], "File": expression["file"]})

    references = {"Moc": moc_name, "Textures": textures}
    if physics_name:
        references["Physics"] = physics_name
    if expressions:
        references["Expressions"] = expressions
    files[name + ".model3.json"] = dump_json({"Version": 1, "FileReferences": references})
    return files, layout


def same_content(path, data):
    if not os.path.exists(path):
        return False
    with open(path, "rb") as f:
        existing = f.read()
    if path.endswith(".png"):
        try:
            return png_pixels(existing) == png_pixels(data)
        except (zlib.error, struct.error):
            return False
    return existing == data


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("source")
    parser.add_argument("output")
    parser.add_argument("--layout", action="store_true", help="also write <name>.layout.json")
    parser.add_argument("--check", action="store_true", help="compare instead of writing")
    args = parser.parse_args()

    with open(args.source, encoding="utf-8") as f:
        source = json.load(f)
    files, layout = compile_source(source)
    if args.layout:
        files[source["name"] + ".layout.json"] = dump_json(layout)

    if args.check:
        stale = [path for path, data in sorted(files.items()) if not same_content(os.path.join(args.output, path), data)]
        for path in stale:
            print("stale: " + os.path.join(args.output, path), file=sys.stderr)
        return 1 if stale else 0

    for path, data in sorted(files.items()):
        target = os.path.join(args.output, path)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        with tempfile.NamedTemporaryFile(dir=os.path.dirname(target), delete=False) as f:
            f.write(data)
        os.replace(f.name, target)
        os.chmod(target, 0o644)
    return 0


if __name__ == "__main__":
    sys.exit(main())
