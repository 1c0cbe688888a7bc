#!/usr/bin/env python3
"""Writes our venue, a small club stage, as glTF 2.0: z_club.gltf and its buffer z_club.bin beside this script.

Run by hand after a change (`python3 make_venue.py`); the data build turns the committed .gltf into the level's
scene and collision files with zub-scene. Every node with a mesh is one sector, named by the node. Boxes only, each
face with its own normal and a vertex colour shaded from the material's colour (light from above and the front).

Collision, read by zub-scene from "extras": a node's "collision" (the lights and their truss have none), a
material's "terrain" (our terrain numbers: 1 wood, 2 concrete, 3 cloth, 4 metal) and "friction".
Units are metres, y up; the audience stands towards +z.
"""

import json
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

MATERIALS = [
    # name, base colour, terrain, friction
    ("stage_wood", (0.55, 0.36, 0.20), 1, 0.8),
    ("club_concrete", (0.35, 0.35, 0.38), 2, 0.9),
    ("backdrop_cloth", (0.12, 0.10, 0.30), 3, 0.6),
    ("amp_black", (0.08, 0.08, 0.08), 4, 0.5),
    ("amp_grille", (0.30, 0.30, 0.30), 3, 0.5),
    ("riser_carpet", (0.45, 0.05, 0.08), 3, 0.9),
    ("truss_metal", (0.75, 0.75, 0.78), 4, 0.4),
    ("light_lens", (1.00, 0.85, 0.40), 4, 0.4),
]

# name, material, centre (x, y, z), size (x, y, z), collision
BOXES = [
    ("Z_Club_Stage", "stage_wood", (0.0, -0.4, 0.0), (12.0, 0.8, 8.0), True),
    ("Z_Club_Floor", "club_concrete", (0.0, -1.05, 9.0), (16.0, 0.1, 10.0), True),
    ("Z_Club_Backdrop", "backdrop_cloth", (0.0, 3.5, -4.1), (14.0, 7.0, 0.2), True),
    ("Z_Club_Riser", "riser_carpet", (0.0, 0.2, -2.4), (3.2, 0.4, 2.4), True),
    ("Z_Club_Amp_Left", "amp_black", (-4.0, 0.6, -3.0), (0.9, 1.2, 0.5), True),
    ("Z_Club_Amp_Left_Grille", "amp_grille", (-4.0, 0.55, -2.74), (0.75, 0.9, 0.02), False),
    ("Z_Club_Amp_Right", "amp_black", (4.0, 0.6, -3.0), (0.9, 1.2, 0.5), True),
    ("Z_Club_Amp_Right_Grille", "amp_grille", (4.0, 0.55, -2.74), (0.75, 0.9, 0.02), False),
    ("Z_Club_Monitor_Left", "amp_black", (-1.5, 0.2, 3.4), (0.8, 0.4, 0.5), True),
    ("Z_Club_Monitor_Right", "amp_black", (1.5, 0.2, 3.4), (0.8, 0.4, 0.5), True),
    ("Z_Club_Mic_Stand", "truss_metal", (0.0, 0.8, 2.0), (0.05, 1.6, 0.05), True),
    ("Z_Club_Truss", "truss_metal", (0.0, 6.0, 2.0), (12.0, 0.3, 0.3), False),
    ("Z_Club_Light_01", "light_lens", (-4.0, 5.6, 2.0), (0.4, 0.5, 0.4), False),
    ("Z_Club_Light_02", "light_lens", (-1.3, 5.6, 2.0), (0.4, 0.5, 0.4), False),
    ("Z_Club_Light_03", "light_lens", (1.3, 5.6, 2.0), (0.4, 0.5, 0.4), False),
    ("Z_Club_Light_04", "light_lens", (4.0, 5.6, 2.0), (0.4, 0.5, 0.4), False),
]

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
            point = [
                centre[i] + half[i] * (normal[i] + u * u_axis[i] + v * v_axis[i]) for i in range(3)
            ]
            positions.append(point)
            normals.append(normal)
            colours.append(shade(colour, normal))
            uvs.append(((u + 1) / 2.0, (1 - v) / 2.0))
        indices += [first, first + 1, first + 2, first, first + 2, first + 3]
    return positions, normals, colours, uvs, indices


def main():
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

    material_index = {name: i for i, (name, *_rest) in enumerate(MATERIALS)}
    for name, material, centre, size, collision in BOXES:
        colour = MATERIALS[material_index[material]][1]
        positions, normals, colours, uvs, indices = box(centre, size, colour)
        attributes = {
            "POSITION": add(positions, "f", 3, "VEC3", 34962, 5126, bounds=True),
            "NORMAL": add(normals, "f", 3, "VEC3", 34962, 5126),
            "COLOR_0": add(colours, "f", 4, "VEC4", 34962, 5126),
            "TEXCOORD_0": add(uvs, "f", 2, "VEC2", 34962, 5126),
        }
        index_accessor = add(indices, "H", 1, "SCALAR", 34963, 5123)
        meshes.append(
            {"name": name, "primitives": [{"attributes": attributes, "indices": index_accessor,
                                           "material": material_index[material], "mode": 4}]})
        node = {"name": name, "mesh": len(meshes) - 1}
        if not collision:
            node["extras"] = {"collision": False}
        nodes.append(node)

    gltf = {
        "asset": {"version": "2.0", "generator": "make_venue.py (Zub)"},
        "scene": 0,
        "scenes": [{"name": "z_club", "nodes": list(range(len(nodes)))}],
        "nodes": nodes,
        "meshes": meshes,
        "materials": [
            {"name": name, "pbrMetallicRoughness": {"baseColorFactor": [1.0, 1.0, 1.0, 1.0]},
             "extras": {"terrain": terrain, "friction": friction}}
            for name, _colour, terrain, friction in MATERIALS
        ],
        "accessors": accessors,
        "bufferViews": views,
        "buffers": [{"uri": "z_club.bin", "byteLength": len(binary)}],
    }
    with open(os.path.join(HERE, "z_club.bin"), "wb") as out:
        out.write(binary)
    with open(os.path.join(HERE, "z_club.gltf"), "w", encoding="utf-8") as out:
        json.dump(gltf, out, indent=1)
        out.write("\n")


if __name__ == "__main__":
    main()
