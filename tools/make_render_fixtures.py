#!/usr/bin/env python3
"""Writes the renderer's test content under tests/fixtures/render/content: small glTF meshes (a
marker triangle, a box, a skinned strip with a rigid prop), broken mesh files, PNG textures,
materials and a scene with a camera, a light and a red box on green ground.

The glTF files are written in glTF's own axes (right-handed, +Z front); the tests check the
engine's conversion of them. Run from anywhere: python3 tools/make_render_fixtures.py
"""
import base64
import json
import os
import struct
import zlib

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "fixtures", "render", "content")

FLOAT, UBYTE, USHORT = 5126, 5121, 5123


class Buffer:
    """Accumulates binary data and the accessors that view it."""

    def __init__(self):
        self.data = bytearray()
        self.views = []
        self.accessors = []

    def add(self, fmt, values, component, kind, count, normalized=False, minmax=None):
        while len(self.data) % 4:
            self.data.append(0)
        offset = len(self.data)
        self.data += struct.pack("<" + fmt * len(values), *values)
        self.views.append({"buffer": 0, "byteOffset": offset, "byteLength": len(self.data) - offset})
        acc = {"bufferView": len(self.views) - 1, "componentType": component, "count": count, "type": kind}
        if normalized:
            acc["normalized"] = True
        if minmax:
            acc["min"], acc["max"] = minmax
        self.accessors.append(acc)
        return len(self.accessors) - 1

    def vec3(self, points):
        flat = [c for p in points for c in p]
        lo = [min(p[i] for p in points) for i in range(3)]
        hi = [max(p[i] for p in points) for i in range(3)]
        return self.add("f", flat, FLOAT, "VEC3", len(points), minmax=(lo, hi))


def gltf_document(buf, nodes, meshes, scene_nodes, skins=None):
    doc = {
        "asset": {"version": "2.0", "generator": "make_render_fixtures.py"},
        "scene": 0,
        "scenes": [{"nodes": scene_nodes}],
        "nodes": nodes,
        "meshes": meshes,
        "accessors": buf.accessors,
        "bufferViews": buf.views,
        "buffers": [{"byteLength": len(buf.data)}],
    }
    if skins:
        doc["skins"] = skins
    return doc


def write_gltf(name, doc, buf):
    doc["buffers"][0]["uri"] = "data:application/octet-stream;base64," + base64.b64encode(bytes(buf.data)).decode()
    with open(os.path.join(ROOT, "meshes", name), "w") as f:
        json.dump(doc, f, indent=1)


def write_glb(name, doc, buf):
    text = json.dumps(doc).encode()
    text += b" " * ((4 - len(text) % 4) % 4)
    binary = bytes(buf.data) + b"\0" * ((4 - len(buf.data) % 4) % 4)
    total = 12 + 8 + len(text) + 8 + len(binary)
    out = struct.pack("<III", 0x46546C67, 2, total)
    out += struct.pack("<II", len(text), 0x4E4F534A) + text
    out += struct.pack("<II", len(binary), 0x004E4942) + binary
    with open(os.path.join(ROOT, "meshes", name), "wb") as f:
        f.write(out)


def marker():
    """One triangle under a moved parent: positions, normals, UVs as normalised shorts, colours as
    normalised bytes, short indices."""
    buf = Buffer()
    pos = buf.vec3([(1, 0, 0), (0, 1, 0), (0, 0, 1)])
    nrm = buf.vec3([(0, 0, 1)] * 3)
    uv = buf.add("H", [0, 0, 65535, 0, 0, 65535], USHORT, "VEC2", 3, normalized=True)
    col = buf.add("B", [255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 128], UBYTE, "VEC4", 3, normalized=True)
    idx = buf.add("H", [0, 1, 2], USHORT, "SCALAR", 3)
    meshes = [{"name": "Marker", "primitives": [
        {"attributes": {"POSITION": pos, "NORMAL": nrm, "TEXCOORD_0": uv, "COLOR_0": col}, "indices": idx}]}]
    nodes = [{"name": "Root", "translation": [0, 0, 5], "children": [1]}, {"name": "Triangle", "mesh": 0}]
    write_gltf("Marker.gltf", gltf_document(buf, nodes, meshes, [0]), buf)


def box():
    """A unit box, 24 vertices with face normals and no UVs, in a binary file."""
    buf = Buffer()
    points, normals, indices = [], [], []
    faces = [((1, 0, 0), (0, 0, -1), (0, 1, 0)), ((-1, 0, 0), (0, 0, 1), (0, 1, 0)),
             ((0, 1, 0), (1, 0, 0), (0, 0, -1)), ((0, -1, 0), (1, 0, 0), (0, 0, 1)),
             ((0, 0, 1), (1, 0, 0), (0, 1, 0)), ((0, 0, -1), (-1, 0, 0), (0, 1, 0))]
    for n, u, v in faces:
        # glTF winds front faces counter-clockwise seen from outside, with u x v = n here.
        base = len(points)
        for su, sv in ((-1, -1), (1, -1), (1, 1), (-1, 1)):
            points.append(tuple(0.5 * n[i] + 0.5 * su * u[i] + 0.5 * sv * v[i] for i in range(3)))
            normals.append(n)
        indices += [base, base + 1, base + 2, base, base + 2, base + 3]
    pos = buf.vec3(points)
    nrm = buf.vec3(normals)
    idx = buf.add("H", indices, USHORT, "SCALAR", len(indices))
    meshes = [{"name": "Box", "primitives": [{"attributes": {"POSITION": pos, "NORMAL": nrm}, "indices": idx}]}]
    write_glb("Box.glb", gltf_document(buf, [{"name": "Box", "mesh": 0}], meshes, [0]), buf)


def strip():
    """A vertical strip 0.5 wide and 2 tall on two joints, Base (at the origin) and Tip (1 up):
    the bottom row follows Base, the middle row both, the top row Tip. A small triangle "Hat"
    hangs under Tip without a skin of its own."""
    buf = Buffer()
    rows = [0.0, 1.0, 2.0]
    points = [(x, y, 0.0) for y in rows for x in (-0.25, 0.25)]
    joints = [0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0]
    weights = [1, 0, 0, 0, 1, 0, 0, 0, 0.5, 0.5, 0, 0, 0.5, 0.5, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0]
    indices = []
    for r in range(2):
        a, b, c, d = 2 * r, 2 * r + 1, 2 * r + 3, 2 * r + 2
        indices += [a, b, c, a, c, d]
    pos = buf.vec3(points)
    jnt = buf.add("B", joints, UBYTE, "VEC4", 6)
    wgt = buf.add("f", weights, FLOAT, "VEC4", 6)
    idx = buf.add("H", indices, USHORT, "SCALAR", len(indices))
    # Inverse bind matrices (column-major): Base at the origin, Tip one unit up.
    ibm = buf.add("f", [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1,
                        1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -1, 0, 1], FLOAT, "MAT4", 2)
    hat_pos = buf.vec3([(0.3, 0.5, 0), (0.5, 0.5, 0), (0.4, 0.7, 0)])
    hat_idx = buf.add("H", [0, 1, 2], USHORT, "SCALAR", 3)
    meshes = [
        {"name": "Strip", "primitives": [{"attributes": {"POSITION": pos, "JOINTS_0": jnt, "WEIGHTS_0": wgt},
                                          "indices": idx}]},
        {"name": "Hat", "primitives": [{"attributes": {"POSITION": hat_pos}, "indices": hat_idx}]},
    ]
    nodes = [
        {"name": "Body", "mesh": 0, "skin": 0},
        {"name": "Base", "children": [2]},
        {"name": "Tip", "translation": [0, 1, 0], "children": [3]},
        {"name": "Hat", "mesh": 1, "translation": [0, 1, 0]},
    ]
    skins = [{"joints": [1, 2], "inverseBindMatrices": ibm}]
    write_gltf("Strip.gltf", gltf_document(buf, nodes, meshes, [0, 1], skins), buf)


def broken():
    """Files a content tool could get wrong, each with one fault."""
    def triangle(indices, mode=None, count=3, extra=None):
        buf = Buffer()
        pos = buf.vec3([(0, 0, 0), (1, 0, 0), (0, 1, 0)])
        idx = buf.add("H", indices, USHORT, "SCALAR", len(indices))
        prim = {"attributes": {"POSITION": pos}, "indices": idx}
        if mode is not None:
            prim["mode"] = mode
        buf.accessors[pos]["count"] = count
        doc = gltf_document(buf, [{"name": "T", "mesh": 0}], [{"name": "T", "primitives": [prim]}], [0])
        if extra:
            extra(doc)
        return doc, buf

    write_gltf("BadIndex.gltf", *triangle([0, 1, 7]))
    write_gltf("Lines.gltf", *triangle([0, 1, 1, 2], mode=1))
    write_gltf("Overrun.gltf", *triangle([0, 1, 2], count=300))

    def no_position(doc):
        del doc["meshes"][0]["primitives"][0]["attributes"]["POSITION"]
        doc["meshes"][0]["primitives"][0]["attributes"]["NORMAL"] = 0
    write_gltf("NoPosition.gltf", *triangle([0, 1, 2], extra=no_position))
    with open(os.path.join(ROOT, "meshes", "Garbage.glb"), "wb") as f:
        f.write(b"glTF\x02\x00\x00\x00 this is not a binary glTF file at all")


def png(name, width, height, pixel):
    rows = b"".join(b"\0" + b"".join(bytes(pixel(x, y)) for x in range(width)) for y in range(height))
    def chunk(tag, data):
        return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF)
    out = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    out += chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b"")
    with open(os.path.join(ROOT, name), "wb") as f:
        f.write(out)


def textures():
    # Top half yellow, bottom half blue; the top-left pixel is pure yellow.
    png("textures/Split.png", 4, 4, lambda x, y: (255, 220, 0, 255) if y < 2 else (0, 60, 255, 255))
    # A UI sheet: a white 8x8 panel with a 2 pixel dark frame.
    png("sprites/panel.png", 8, 8,
        lambda x, y: (40, 40, 40, 255) if x < 2 or y < 2 or x > 5 or y > 5 else (255, 255, 255, 255))
    with open(os.path.join(ROOT, "textures", "Broken.png"), "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\nnot really")


def asset(name, type_, fields):
    with open(os.path.join(ROOT, "assets", name + ".json"), "w") as f:
        json.dump({"type": type_, "fields": fields}, f, indent=1)
        f.write("\n")


def assets():
    asset("Red", "Material", {"color": [0.9, 0.1, 0.1, 1]})
    asset("Green", "Material", {"color": [0.2, 0.75, 0.25, 1]})
    asset("Magenta", "Material", {"color": [1, 0, 1, 1], "unlit": True, "doubleSided": True})
    asset("Glass", "Material", {"color": [0.5, 0.8, 1, 0.4], "blend": 1, "rim": 0.6})
    asset("Yellow", "Material", {"color": [1, 1, 1, 1], "texture": "Split", "unlit": True})
    asset("NoTexture", "Material", {"texture": "Missing"})
    asset("Misspelt", "Material", {"colour": [1, 0, 0, 1]})
    asset("Panel", "Sprite", {"texture": "sprites/panel.png", "size": [8, 8], "border": [2, 2, 2, 2]})
    # The UI's default font, taken from the game's own content folder.
    asset("FontDejaVuSans", "Font", {"file": "../../../../content/fonts/DejaVuSans.ttf"})


def scenes():
    scene = {
        "name": "Box",
        "objects": [
            {"name": "Main Camera", "tag": "MainCamera", "position": [0, 3, -6], "euler": [26.565, 0, 0],
             "components": [{"type": "Camera", "fields": {"fieldOfView": 60, "backgroundColor": [0.5, 0.8, 1, 1]}}]},
            {"name": "Sun", "euler": [50, 30, 0], "components": [{"type": "Light", "fields": {"intensity": 0.6}}]},
            {"name": "Settings", "components": [{"type": "RenderSettings", "fields": {"shadowGroundHeight": -0.5}}]},
            {"name": "Ground", "position": [0, -0.5, 0],
             "components": [{"type": "MeshRenderer", "fields": {"mesh": "Plane", "material": "Green"}}]},
            {"name": "Box", "components": [{"type": "MeshRenderer",
                                            "fields": {"mesh": "Box", "material": "Red", "blobShadow": True}}]},
        ],
    }
    with open(os.path.join(ROOT, "scenes", "box.json"), "w") as f:
        json.dump(scene, f, indent=1)
        f.write("\n")
    with open(os.path.join(ROOT, "scenes", "build.json"), "w") as f:
        json.dump({"scenes": ["box.json"]}, f, indent=1)
        f.write("\n")


def main():
    for sub in ("meshes", "textures", "sprites", "assets", "scenes"):
        os.makedirs(os.path.join(ROOT, sub), exist_ok=True)
    marker()
    box()
    strip()
    broken()
    textures()
    assets()
    scenes()


if __name__ == "__main__":
    main()
