"""A skinned glTF 2.0 model: one mesh of boxes and cylinders carried by the joints of one skin.

Shared by our generators of skinned characters, beside gltf_boxes (whose boxes and shading it uses). Joints are
placed by translations only (no rotation, no scale), so each joint's inverse bind matrix is the translation back
from its place. Every vertex of a piece is carried by its piece's joint, or blended between two joints where a
piece asks for it (the end of a limb nearest the next joint), so the model bends at its joints once animated.
"""

import json
import math
import os
import struct

from gltf_boxes import box, shade


def cylinder(start, end, radius, colour, sides=8):
    """An upright cylinder (along y) from `start` to `end`, with caps: positions, normals, colours, uvs, indices."""
    positions, normals, colours, uvs, indices = [], [], [], [], []
    cx, cz = start[0], start[2]
    for i in range(sides):
        a0 = 2 * math.pi * i / sides
        a1 = 2 * math.pi * (i + 1) / sides
        first = len(positions)
        for a, y in ((a0, start[1]), (a1, start[1]), (a1, end[1]), (a0, end[1])):
            normal = (math.sin(a), 0.0, math.cos(a))
            positions.append([cx + radius * normal[0], y, cz + radius * normal[2]])
            normals.append(normal)
            colours.append(shade(colour, normal))
            uvs.append((a / (2 * math.pi), 0.0 if y == start[1] else 1.0))
        indices += [first, first + 1, first + 2, first, first + 2, first + 3]
    for y, up in ((end[1], 1.0), (start[1], -1.0)):
        centre = len(positions)
        positions.append([cx, y, cz])
        normals.append((0.0, up, 0.0))
        colours.append(shade(colour, (0.0, up, 0.0)))
        uvs.append((0.5, 0.5))
        for i in range(sides):
            a = 2 * math.pi * i / sides
            positions.append([cx + radius * math.sin(a), y, cz + radius * math.cos(a)])
            normals.append((0.0, up, 0.0))
            colours.append(shade(colour, (0.0, up, 0.0)))
            uvs.append((0.5 + 0.5 * math.sin(a), 0.5 + 0.5 * math.cos(a)))
        for i in range(sides):
            a, b = centre + 1 + i, centre + 1 + (i + 1) % sides
            indices += [centre, a, b] if up > 0 else [centre, b, a]
    return positions, normals, colours, uvs, indices


class SkinWriter:
    """Joints (name, parent, place) and pieces of one skinned mesh, written as one .gltf and its .bin."""

    def __init__(self):
        self.joints = []  # (name, parent index or None, world place)
        self.positions, self.normals, self.colours, self.uvs, self.indices = [], [], [], [], []
        self.joint_ids, self.weights = [], []

    def joint(self, name, parent, place):
        """Adds a joint at world `place` under joint `parent` (a name, or None for the root); returns its index."""
        parent_index = None if parent is None else [j[0] for j in self.joints].index(parent)
        self.joints.append((name, parent_index, place))
        return len(self.joints) - 1

    def _index(self, name):
        return [j[0] for j in self.joints].index(name)

    def add(self, shape, joint, blend=None):
        """Adds a piece carried by `joint`. `blend` = (other joint, y): vertices at height y are carried half by
        each joint."""
        positions, normals, colours, uvs, indices = shape
        first = len(self.positions)
        own = self._index(joint)
        other = None if blend is None else self._index(blend[0])
        for p in positions:
            if other is not None and abs(p[1] - blend[1]) < 1e-6:
                self.joint_ids.append((own, other, 0, 0))
                self.weights.append((0.5, 0.5, 0.0, 0.0))
            else:
                self.joint_ids.append((own, 0, 0, 0))
                self.weights.append((1.0, 0.0, 0.0, 0.0))
        self.positions += positions
        self.normals += normals
        self.colours += colours
        self.uvs += uvs
        self.indices += [first + i for i in indices]

    def add_box(self, joint, centre, size, colour, blend=None):
        self.add(box(centre, size, colour), joint, blend)

    def add_cylinder(self, joint, start, end, radius, colour, blend=None):
        self.add(cylinder(start, end, radius, colour), joint, blend)

    def write(self, folder, name, generator, material):
        binary = bytearray()
        views, accessors = [], []

        def add(values, fmt, components, kind, target, component_type, bounds=False):
            while len(binary) % 4:
                binary.append(0)
            offset = len(binary)
            for value in values:
                binary.extend(struct.pack("<" + fmt * components, *(value if components > 1 else (value,))))
            view = {"buffer": 0, "byteOffset": offset, "byteLength": len(binary) - offset}
            if target is not None:
                view["target"] = target
            views.append(view)
            accessor = {"bufferView": len(views) - 1, "componentType": component_type, "count": len(values),
                        "type": kind}
            if bounds:
                accessor["min"] = [min(v[i] for v in values) for i in range(components)]
                accessor["max"] = [max(v[i] for v in values) for i in range(components)]
            accessors.append(accessor)
            return len(accessors) - 1

        attributes = {
            "POSITION": add(self.positions, "f", 3, "VEC3", 34962, 5126, bounds=True),
            "NORMAL": add(self.normals, "f", 3, "VEC3", 34962, 5126),
            "COLOR_0": add(self.colours, "f", 4, "VEC4", 34962, 5126),
            "TEXCOORD_0": add(self.uvs, "f", 2, "VEC2", 34962, 5126),
            "JOINTS_0": add(self.joint_ids, "B", 4, "VEC4", 34962, 5121),
            "WEIGHTS_0": add(self.weights, "f", 4, "VEC4", 34962, 5126),
        }
        index_accessor = add(self.indices, "H", 1, "SCALAR", 34963, 5123)
        inverse_binds = [(1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, -p[0], -p[1], -p[2], 1.0)
                         for _name, _parent, p in self.joints]
        inverse_accessor = add(inverse_binds, "f", 16, "MAT4", None, 5126)

        # Nodes: the joints first (each translated from its parent), then the mesh's node, which casts shadows.
        nodes = []
        for index, (joint_name, parent, place) in enumerate(self.joints):
            base = (0.0, 0.0, 0.0) if parent is None else self.joints[parent][2]
            node = {"name": joint_name, "translation": [place[i] - base[i] for i in range(3)]}
            children = [c for c, j in enumerate(self.joints) if j[1] == index]
            if children:
                node["children"] = children
            nodes.append(node)
        nodes.append({"name": name, "mesh": 0, "skin": 0, "extras": {"castShadow": True}})
        root = [i for i, j in enumerate(self.joints) if j[1] is None]
        gltf = {
            "asset": {"version": "2.0", "generator": generator},
            "scene": 0,
            "scenes": [{"name": name, "nodes": root + [len(nodes) - 1]}],
            "nodes": nodes,
            "meshes": [{"name": name, "primitives": [{"attributes": attributes, "indices": index_accessor,
                                                      "material": 0, "mode": 4}]}],
            "skins": [{"name": name, "joints": list(range(len(self.joints))), "inverseBindMatrices": inverse_accessor,
                       "skeleton": root[0]}],
            "materials": [{"name": material, "pbrMetallicRoughness": {"baseColorFactor": [1.0, 1.0, 1.0, 1.0]}}],
            "accessors": accessors,
            "bufferViews": views,
            "buffers": [{"uri": name + ".bin", "byteLength": len(binary)}],
        }
        with open(os.path.join(folder, name + ".bin"), "wb") as out:
            out.write(binary)
        with open(os.path.join(folder, name + ".gltf"), "w", encoding="utf-8") as out:
            json.dump(gltf, out, indent=1)
            out.write("\n")
