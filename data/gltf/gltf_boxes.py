"""Boxes as glTF 2.0 meshes, shared by our generators of the venue and its props.

Each face of a box has its own normal and a vertex colour shaded from the material's colour (light from above and
the front, a little ambient light everywhere). A writer collects the boxes' meshes and nodes into one buffer and
writes the .gltf and its .bin.
"""

import json
import os
import struct

# The six faces of a box: normal, and the two axes across the face (counter-clockwise seen from outside).
FACES = [
    ((1, 0, 0), (0, 0, -1), (0, 1, 0)),
    ((-1, 0, 0), (0, 0, 1), (0, 1, 0)),
    ((0, 1, 0), (1, 0, 0), (0, 0, -1)),
    ((0, -1, 0), (1, 0, 0), (0, 0, 1)),
    ((0, 0, 1), (1, 0, 0), (0, 1, 0)),
    ((0, 0, -1), (-1, 0, 0), (0, 1, 0)),
]


def shade(colour, normal):
    """The colour lit from above and the front, a little ambient light everywhere."""
    light = 0.45 + 0.4 * max(0.0, normal[1]) + 0.25 * max(0.0, normal[2]) + 0.1 * abs(normal[0])
    return tuple(min(1.0, c * light) for c in colour) + (1.0,)


def box(centre, size, colour):
    positions, normals, colours, uvs, indices = [], [], [], [], []
    half = [s / 2.0 for s in size]
    for normal, u_axis, v_axis in FACES:
        first = len(positions)
        for u, v in ((-1, -1), (1, -1), (1, 1), (-1, 1)):
            positions.append([centre[i] + half[i] * (normal[i] + u * u_axis[i] + v * v_axis[i]) for i in range(3)])
            normals.append(normal)
            colours.append(shade(colour, normal))
            uvs.append(((u + 1) / 2.0, (1 - v) / 2.0))
        indices += [first, first + 1, first + 2, first, first + 2, first + 3]
    return positions, normals, colours, uvs, indices


class BoxWriter:
    """Box meshes, one node each, in one buffer."""

    def __init__(self):
        self.binary = bytearray()
        self.views, self.accessors, self.meshes, self.nodes = [], [], [], []

    def _add(self, values, fmt, components, kind, target, component_type, bounds=False):
        while len(self.binary) % 4:
            self.binary.append(0)
        offset = len(self.binary)
        for value in values:
            self.binary.extend(struct.pack("<" + fmt * components, *(value if components > 1 else (value,))))
        self.views.append({"buffer": 0, "byteOffset": offset, "byteLength": len(self.binary) - offset,
                           "target": target})
        accessor = {"bufferView": len(self.views) - 1, "componentType": component_type, "count": len(values),
                    "type": kind}
        if bounds:
            accessor["min"] = [min(v[i] for v in values) for i in range(components)]
            accessor["max"] = [max(v[i] for v in values) for i in range(components)]
        self.accessors.append(accessor)
        return len(self.accessors) - 1

    def add_box(self, name, material, centre, size, colour):
        """Adds the box as a mesh of material number `material` and a node; returns the node to add extras to."""
        positions, normals, colours, uvs, indices = box(centre, size, colour)
        attributes = {
            "POSITION": self._add(positions, "f", 3, "VEC3", 34962, 5126, bounds=True),
            "NORMAL": self._add(normals, "f", 3, "VEC3", 34962, 5126),
            "COLOR_0": self._add(colours, "f", 4, "VEC4", 34962, 5126),
            "TEXCOORD_0": self._add(uvs, "f", 2, "VEC2", 34962, 5126),
        }
        index_accessor = self._add(indices, "H", 1, "SCALAR", 34963, 5123)
        self.meshes.append({"name": name, "primitives": [{"attributes": attributes, "indices": index_accessor,
                                                          "material": material, "mode": 4}]})
        node = {"name": name, "mesh": len(self.meshes) - 1}
        self.nodes.append(node)
        return node

    def write(self, folder, name, generator, materials):
        gltf = {
            "asset": {"version": "2.0", "generator": generator},
            "scene": 0,
            "scenes": [{"name": name, "nodes": list(range(len(self.nodes)))}],
            "nodes": self.nodes,
            "meshes": self.meshes,
            "materials": materials,
            "accessors": self.accessors,
            "bufferViews": self.views,
            "buffers": [{"uri": name + ".bin", "byteLength": len(self.binary)}],
        }
        with open(os.path.join(folder, name + ".bin"), "wb") as out:
            out.write(self.binary)
        with open(os.path.join(folder, name + ".gltf"), "w", encoding="utf-8") as out:
            json.dump(gltf, out, indent=1)
            out.write("\n")
