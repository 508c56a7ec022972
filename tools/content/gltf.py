"""Mesh building and glTF 2.0 writing for the content tool.

Geometry is built in engine space (right +X, up +Y, forward +Z, triangles counter-clockwise about
their outward normal). The glTF writer converts to glTF's axes, where an asset's front is +Z and
its right is -X: x of every position and normal is negated and each triangle's winding reversed,
which is exactly what the engine's loader undoes. Joint placements get the same mirror.
"""
import base64
import json
import math
import struct

from vecmath import add, cross, normalize, rotate_vec, sub


class MeshBuilder:
    """Flat-shaded, vertex-coloured triangles; every face has its own vertices and normal."""

    def __init__(self):
        self.positions = []
        self.normals = []
        self.colors = []
        self.joints = []
        self.indices = []

    def vertex_count(self):
        return len(self.positions)

    def polygon(self, points, color, joint=0):
        """A convex planar polygon, counter-clockwise seen from outside."""
        n = normalize(cross(sub(points[1], points[0]), sub(points[2], points[0])))
        if n == (0.0, 0.0, 0.0):
            return
        base = len(self.positions)
        for p in points:
            self.positions.append(tuple(float(c) for c in p))
            self.normals.append(n)
            self.colors.append(color)
            self.joints.append(joint)
        for i in range(1, len(points) - 1):
            self.indices.extend((base, base + i, base + i + 1))

    def box(self, center, size, color, joint=0, rotation=None, top=None, bottom=None, faces=None):
        """An axis-aligned box (optionally rotated about its centre by a quaternion). `top` and
        `bottom` colour those faces; `faces` may leave some out (names +x -x +y -y +z -z)."""
        hx, hy, hz = size[0] / 2, size[1] / 2, size[2] / 2
        corners = {}
        for sx in (-1, 1):
            for sy in (-1, 1):
                for sz in (-1, 1):
                    local = (sx * hx, sy * hy, sz * hz)
                    if rotation is not None:
                        local = rotate_vec(rotation, local)
                    corners[(sx, sy, sz)] = add(center, local)
        c = corners
        quads = {
            "+x": [c[(1, -1, -1)], c[(1, 1, -1)], c[(1, 1, 1)], c[(1, -1, 1)]],
            "-x": [c[(-1, -1, -1)], c[(-1, -1, 1)], c[(-1, 1, 1)], c[(-1, 1, -1)]],
            "+y": [c[(-1, 1, -1)], c[(-1, 1, 1)], c[(1, 1, 1)], c[(1, 1, -1)]],
            "-y": [c[(-1, -1, -1)], c[(1, -1, -1)], c[(1, -1, 1)], c[(-1, -1, 1)]],
            "+z": [c[(-1, -1, 1)], c[(1, -1, 1)], c[(1, 1, 1)], c[(-1, 1, 1)]],
            "-z": [c[(-1, -1, -1)], c[(-1, 1, -1)], c[(1, 1, -1)], c[(1, -1, -1)]],
        }
        for name, quad in quads.items():
            if faces is not None and name not in faces:
                continue
            col = color
            if name == "+y" and top is not None:
                col = top
            if name == "-y" and bottom is not None:
                col = bottom
            self.polygon(quad, col, joint)

    def cylinder(self, center, radius, length, color, axis="y", segments=10, joint=0, cap=None,
                 radius_end=None):
        """A prism of `segments` sides along an axis, centred; `radius_end` tapers it."""
        r1 = radius
        r2 = radius if radius_end is None else radius_end
        half = length / 2

        def point(r, angle, along):
            a, b = r * math.cos(angle), r * math.sin(angle)
            if axis == "y":
                return add(center, (a, along, b))
            if axis == "x":
                return add(center, (along, b, a))
            return add(center, (b, a, along))

        rings = [[point(r1, 2 * math.pi * i / segments, -half) for i in range(segments)],
                 [point(r2, 2 * math.pi * i / segments, half) for i in range(segments)]]
        for i in range(segments):
            j = (i + 1) % segments
            quad = [rings[0][i], rings[1][i], rings[1][j], rings[0][j]]
            self._outward(quad, center, color, joint)
        cap_color = cap if cap is not None else color
        self._outward(rings[1], center, cap_color, joint)
        self._outward(rings[0], center, cap_color, joint)

    def _outward(self, points, center, color, joint):
        n = cross(sub(points[1], points[0]), sub(points[2], points[0]))
        mid = tuple(sum(p[k] for p in points) / len(points) for k in range(3))
        if sum(n[k] * (mid[k] - center[k]) for k in range(3)) < 0:
            points = list(reversed(points))
        self.polygon(points, color, joint)

    def scaled(self, factor):
        """The same mesh uniformly scaled about the origin (normals stay as they are)."""
        self.positions = [tuple(c * factor for c in p) for p in self.positions]
        return self

    def merge(self, other):
        base = len(self.positions)
        self.positions += other.positions
        self.normals += other.normals
        self.colors += other.colors
        self.joints += other.joints
        self.indices += [base + i for i in other.indices]


def _pad4(data):
    return data + b"\x00" * ((-len(data)) % 4)


def _color_bytes(c):
    r, g, b = c[:3]
    a = c[3] if len(c) > 3 else 1.0
    return bytes(max(0, min(255, int(round(v * 255)))) for v in (r, g, b, a))


def gltf_document(name, mesh, skeleton=None):
    """The glTF JSON (a dict) for one mesh. `skeleton` is a list of (joint name, parent index or
    -1, engine-space local translation) in parent-first order, or None for a static mesh."""
    buffer = bytearray()
    views = []
    accessors = []

    def add_view(data, target=None):
        offset = len(buffer)
        buffer.extend(_pad4(data))
        view = {"buffer": 0, "byteOffset": offset, "byteLength": len(data)}
        if target:
            view["target"] = target
        views.append(view)
        return len(views) - 1

    def add_accessor(view, component, count, kind, normalized=False, lo=None, hi=None):
        acc = {"bufferView": view, "componentType": component, "count": count, "type": kind}
        if normalized:
            acc["normalized"] = True
        if lo is not None:
            acc["min"] = lo
            acc["max"] = hi
        accessors.append(acc)
        return len(accessors) - 1

    # engine -> glTF: mirror x, reverse the winding
    positions = [(-p[0], p[1], p[2]) for p in mesh.positions]
    normals = [(-n[0], n[1], n[2]) for n in mesh.normals]
    indices = []
    for i in range(0, len(mesh.indices), 3):
        a, b, c = mesh.indices[i:i + 3]
        indices += [a, c, b]
    count = len(positions)
    lo = [min(p[k] for p in positions) for k in range(3)]
    hi = [max(p[k] for p in positions) for k in range(3)]
    # min/max must be the exact float32 values the buffer holds
    f32 = lambda v: struct.unpack("<f", struct.pack("<f", v))[0]
    lo = [f32(v) for v in lo]
    hi = [f32(v) for v in hi]

    attributes = {}
    attributes["POSITION"] = add_accessor(
        add_view(b"".join(struct.pack("<3f", *p) for p in positions), 34962), 5126, count, "VEC3",
        lo=lo, hi=hi)
    attributes["NORMAL"] = add_accessor(
        add_view(b"".join(struct.pack("<3f", *n) for n in normals), 34962), 5126, count, "VEC3")
    attributes["COLOR_0"] = add_accessor(
        add_view(b"".join(_color_bytes(c) for c in mesh.colors), 34962), 5121, count, "VEC4",
        normalized=True)
    if skeleton is not None:
        attributes["JOINTS_0"] = add_accessor(
            add_view(b"".join(bytes((j, 0, 0, 0)) for j in mesh.joints), 34962), 5121, count, "VEC4")
        attributes["WEIGHTS_0"] = add_accessor(
            add_view(b"".join(bytes((255, 0, 0, 0)) for _ in mesh.joints), 34962), 5121, count, "VEC4",
            normalized=True)
    if count < 65536:
        index_data = b"".join(struct.pack("<H", i) for i in indices)
        index_type = 5123
    else:
        index_data = b"".join(struct.pack("<I", i) for i in indices)
        index_type = 5125
    index_acc = add_accessor(add_view(index_data, 34963), index_type, len(indices), "SCALAR")

    primitive = {"attributes": attributes, "indices": index_acc, "mode": 4}
    doc = {
        "asset": {"version": "2.0", "generator": "brainrun content tool"},
        "scene": 0,
        "meshes": [{"name": name, "primitives": [primitive]}],
        "accessors": accessors,
        "bufferViews": views,
    }
    body = {"name": name, "mesh": 0}
    nodes = [body]
    roots = [0]
    if skeleton is not None:
        world = []
        for jname, parent, local in skeleton:
            world.append(local if parent < 0 else add(world[parent], local))
        ibm = bytearray()
        for w in world:
            gx, gy, gz = -w[0], w[1], w[2]
            # column-major inverse of a pure translation
            ibm += struct.pack("<16f", 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -gx, -gy, -gz, 1)
        ibm_acc = add_accessor(add_view(bytes(ibm)), 5126, len(skeleton), "MAT4")
        first = len(nodes)
        for index, (jname, parent, local) in enumerate(skeleton):
            node = {"name": jname}
            t = [-local[0], local[1], local[2]]
            if any(abs(v) > 0 for v in t):
                node["translation"] = [f32(v) + 0.0 for v in t]
            nodes.append(node)
        for index, (jname, parent, local) in enumerate(skeleton):
            if parent < 0:
                roots.append(first + index)
            else:
                nodes[first + parent].setdefault("children", []).append(first + index)
        doc["skins"] = [{"name": name + "Skin", "joints": [first + i for i in range(len(skeleton))],
                         "inverseBindMatrices": ibm_acc, "skeleton": first}]
        body["skin"] = 0
    doc["nodes"] = nodes
    doc["scenes"] = [{"nodes": roots}]
    doc["buffers"] = [{"byteLength": len(buffer),
                       "uri": "data:application/octet-stream;base64," + base64.b64encode(bytes(buffer)).decode("ascii")}]
    return doc


def write_gltf(path, name, mesh, skeleton=None):
    doc = gltf_document(name, mesh, skeleton)
    text = json.dumps(doc, sort_keys=True, indent=1) + "\n"
    path.write_text(text, encoding="utf-8")
