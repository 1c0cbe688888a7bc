#!/usr/bin/env python3
"""Writes our club's props as glTF 2.0 models: amp, monitor and mic_stand (.gltf and .bin beside this script).

Run by hand after a change (`python3 make_props.py`); the data build turns each committed .gltf into a rigid model
file with `zub-scene --model`. Every node with a mesh is one piece of the model, named by the node. Each model's
origin is the middle of its foot, so a level places it by the point it stands on. Boxes only, each face with its
own normal and a vertex colour shaded from the material's colour (light from above and the front), as in the venue.
Units are metres, y up; the front faces +z.
"""

import json
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

MATERIALS = {
    "amp_black": (0.08, 0.08, 0.08),
    "amp_grille": (0.30, 0.30, 0.30),
    "amp_trim": (0.70, 0.62, 0.35),
    "truss_metal": (0.75, 0.75, 0.78),
}

# model: [(piece name, material, centre (x, y, z), size (x, y, z))]
MODELS = {
    "amp": [
        ("Cabinet", "amp_black", (0.0, 0.6, 0.0), (0.9, 1.2, 0.5)),
        ("Grille", "amp_grille", (0.0, 0.55, 0.26), (0.75, 0.9, 0.02)),
        ("Panel", "amp_trim", (0.0, 1.1, 0.26), (0.75, 0.12, 0.02)),
    ],
    "monitor": [
        ("Cabinet", "amp_black", (0.0, 0.2, 0.0), (0.8, 0.4, 0.5)),
        ("Grille", "amp_grille", (0.0, 0.2, 0.26), (0.65, 0.3, 0.02)),
    ],
    "mic_stand": [
        ("Base", "truss_metal", (0.0, 0.02, 0.0), (0.4, 0.04, 0.4)),
        ("Pole", "truss_metal", (0.0, 0.8, 0.0), (0.05, 1.52, 0.05)),
    ],
}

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


def write_model(model, pieces):
    binary = bytearray()
    views, accessors, meshes, nodes = [], [], [], []

    def add(values, fmt, components, kind, target, component_type, bounds=False):
        while len(binary) % 4:
            binary.append(0)
        offset = len(binary)
        for value in values:
            binary.extend(struct.pack("<" + fmt * components, *(value if components > 1 else (value,))))
        views.append({"buffer": 0, "byteOffset": offset, "byteLength": len(binary) - offset, "target": target})
        accessor = {"bufferView": len(views) - 1, "componentType": component_type, "count": len(values), "type": kind}
        if bounds:
            accessor["min"] = [min(v[i] for v in values) for i in range(components)]
            accessor["max"] = [max(v[i] for v in values) for i in range(components)]
        accessors.append(accessor)
        return len(accessors) - 1

    used = sorted({material for _name, material, _centre, _size in pieces})
    for name, material, centre, size in pieces:
        positions, normals, colours, uvs, indices = box(centre, size, MATERIALS[material])
        attributes = {
            "POSITION": add(positions, "f", 3, "VEC3", 34962, 5126, bounds=True),
            "NORMAL": add(normals, "f", 3, "VEC3", 34962, 5126),
            "COLOR_0": add(colours, "f", 4, "VEC4", 34962, 5126),
            "TEXCOORD_0": add(uvs, "f", 2, "VEC2", 34962, 5126),
        }
        index_accessor = add(indices, "H", 1, "SCALAR", 34963, 5123)
        meshes.append({"name": name, "primitives": [{"attributes": attributes, "indices": index_accessor,
                                                     "material": used.index(material), "mode": 4}]})
        nodes.append({"name": name, "mesh": len(meshes) - 1})

    gltf = {
        "asset": {"version": "2.0", "generator": "make_props.py (Zub)"},
        "scene": 0,
        "scenes": [{"name": model, "nodes": list(range(len(nodes)))}],
        "nodes": nodes,
        "meshes": meshes,
        "materials": [{"name": name, "pbrMetallicRoughness": {"baseColorFactor": [1.0, 1.0, 1.0, 1.0]}}
                      for name in used],
        "accessors": accessors,
        "bufferViews": views,
        "buffers": [{"uri": model + ".bin", "byteLength": len(binary)}],
    }
    with open(os.path.join(HERE, model + ".bin"), "wb") as out:
        out.write(binary)
    with open(os.path.join(HERE, model + ".gltf"), "w", encoding="utf-8") as out:
        json.dump(gltf, out, indent=1)
        out.write("\n")


def main():
    for model, pieces in MODELS.items():
        write_model(model, pieces)


if __name__ == "__main__":
    main()
