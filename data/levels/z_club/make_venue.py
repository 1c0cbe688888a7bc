#!/usr/bin/env python3
"""Writes our venue, a small club stage, as glTF 2.0: z_club.gltf and its buffer z_club.bin beside this script.

Run by hand after a change (`python3 make_venue.py`); the data build turns the committed .gltf into the level's
scene and collision files with zub-scene. Every node with a mesh is one sector, named by the node. Boxes only, each
face with its own normal and a vertex colour shaded from the material's colour (light from above and the front).

Collision, read by zub-scene from "extras": a node's "collision" (the lights and their truss have none), a
material's "terrain" (our terrain numbers: 1 wood, 2 concrete, 3 cloth, 4 metal) and "friction".
Units are metres, y up; the audience stands towards +z. The props on the stage (amps, monitors, mic stand) are
models of their own (models/z_club), placed by the level's nodes.
"""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "gltf"))
from gltf_boxes import BoxWriter  # noqa: E402 (found through the path above)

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
    ("pane_glass", (0.55, 0.75, 0.90), 4, 0.4),
    ("billboard_panel", (0.85, 0.85, 0.80), 4, 0.5),
    ("puddle_water", (0.10, 0.12, 0.16), 2, 0.2),
    ("case_black", (0.14, 0.13, 0.12), 4, 0.5),
    ("wall_brick", (0.36, 0.19, 0.15), 2, 0.9),
    ("drape_cloth", (0.34, 0.07, 0.10), 3, 0.6),
    ("ceiling_dark", (0.13, 0.13, 0.15), 2, 0.9),
]

# Materials drawn as water surfaces (zub-scene's "water" extra): their normal is bent by the ripple map of the view
# that keeps one (the outdoor variant's rain).
WATER = {"puddle_water"}

# Materials that draw a texture of the level's texture dictionary (levels/z_club/z_club_textures.txt), by name: the
# billboard's own picture, which the advertising replaces with our poster.
TEXTURES = {"billboard_panel": "tex/ads/venue_billboard.dds"}

# name, material, centre (x, y, z), size (x, y, z), collision
BOXES = [
    ("Z_Club_Stage", "stage_wood", (0.0, -0.4, 0.0), (12.0, 0.8, 8.0), True),
    ("Z_Club_Floor", "club_concrete", (0.0, -1.05, 9.0), (16.0, 0.1, 10.0), True),
    ("Z_Club_Backdrop", "backdrop_cloth", (0.0, 3.5, -4.1), (14.0, 7.0, 0.2), True),
    ("Z_Club_Riser", "riser_carpet", (0.0, 0.2, -2.4), (3.2, 0.4, 2.4), True),
    ("Z_Club_Truss", "truss_metal", (0.0, 6.0, 2.0), (12.0, 0.3, 0.3), False),
    ("Z_Club_Light_01", "light_lens", (-4.0, 5.6, 2.0), (0.4, 0.5, 0.4), False),
    ("Z_Club_Light_02", "light_lens", (-1.3, 5.6, 2.0), (0.4, 0.5, 0.4), False),
    ("Z_Club_Light_03", "light_lens", (1.3, 5.6, 2.0), (0.4, 0.5, 0.4), False),
    ("Z_Club_Light_04", "light_lens", (4.0, 5.6, 2.0), (0.4, 0.5, 0.4), False),
    # A glass pane hanging stage right, which the song's end shatters (song.q).
    ("Z_Club_Pane", "pane_glass", (5.0, 2.2, -1.5), (1.6, 2.0, 0.05), False),
    # The billboard hung on the backdrop, stage left above the amp: the advertising object of the level's node of
    # the same name shows our poster on it.
    ("Z_Club_Billboard", "billboard_panel", (-4.5, 4.2, -3.95), (3.2, 1.6, 0.1), False),
    # A shallow puddle on the stage, stage right beside the right pyro jet: shown in the outdoor variant only
    # (song.q), where the rain ripples it.
    ("Z_Club_Puddle", "puddle_water", (4.4, 0.004, 1.2), (2.6, 0.008, 1.8), False),
    # A road case standing on the stage at the origin: never shown itself, it is the master of the level's cases,
    # which its nodes clone, turn, stretch and put at the sides of the stage, each with its own collision.
    ("Z_Club_Case", "case_black", (0.0, 0.35, 0.0), (1.2, 0.7, 0.6), True),
    # The room round the set, so that no camera looks past it into the dark: brick side walls along the floor's
    # edges from behind the backdrop to behind the audience, a back wall behind the backdrop, a dark ceiling above
    # the truss, and the club floor carried on under the stage to the walls.
    ("Z_Club_Wall_Left", "wall_brick", (-8.1, 3.2, 5.2), (0.2, 8.6, 19.6), True),
    ("Z_Club_Wall_Right", "wall_brick", (8.1, 3.2, 5.2), (0.2, 8.6, 19.6), True),
    ("Z_Club_Wall_Back", "wall_brick", (0.0, 3.2, -4.5), (16.4, 8.6, 0.2), True),
    ("Z_Club_Ceiling", "ceiling_dark", (0.0, 7.6, 5.2), (16.4, 0.2, 19.6), False),
    ("Z_Club_Wing_Floor", "club_concrete", (0.0, -1.05, -0.2), (16.0, 0.1, 8.4), True),
    # The wings: deep red drapes hanging beside the stage from the floor to the ceiling, across the gap between the
    # stage's edge and the side walls, one pair beside the backdrop and one level with the guitarist.
    ("Z_Club_Drape_Left_Back", "drape_cloth", (-7.05, 3.2, -3.0), (1.9, 8.4, 0.1), False),
    ("Z_Club_Drape_Right_Back", "drape_cloth", (7.05, 3.2, -3.0), (1.9, 8.4, 0.1), False),
    ("Z_Club_Drape_Left_Front", "drape_cloth", (-7.05, 3.2, 0.5), (1.9, 8.4, 0.1), False),
    ("Z_Club_Drape_Right_Front", "drape_cloth", (7.05, 3.2, 0.5), (1.9, 8.4, 0.1), False),
]

def main():
    writer = BoxWriter()
    material_index = {name: i for i, (name, *_rest) in enumerate(MATERIALS)}
    for name, material, centre, size, collision in BOXES:
        colour = MATERIALS[material_index[material]][1]
        node = writer.add_box(name, material_index[material], centre, size, colour)
        if not collision:
            node["extras"] = {"collision": False}
    materials = [
        {"name": name, "pbrMetallicRoughness": {"baseColorFactor": [1.0, 1.0, 1.0, 1.0]},
         "extras": dict({"terrain": terrain, "friction": friction},
                        **({"texture": TEXTURES[name]} if name in TEXTURES else {}),
                        **({"water": True} if name in WATER else {}))}
        for name, _colour, terrain, friction in MATERIALS
    ]
    writer.write(HERE, "z_club", "make_venue.py (Zub)", materials)


if __name__ == "__main__":
    main()
