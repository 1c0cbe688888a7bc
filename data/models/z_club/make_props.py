#!/usr/bin/env python3
"""Writes our club's props as glTF 2.0 models: amp, monitor, mic_stand and guitar (.gltf and .bin beside this script).

Run by hand after a change (`python3 make_props.py`); the data build turns each committed .gltf into a rigid model
file with `zub-scene --model`. Every node with a mesh is one piece of the model, named by the node. Each model's
origin is the middle of its foot, so a level places it by the point it stands on (the mic stand's is its middle: it
is a rigid body, see below). Boxes only, each face with its
own normal and a vertex colour shaded from the material's colour (light from above and the front), as in the venue.
Units are metres, y up; the front faces +z.
"""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "gltf"))
from gltf_boxes import BoxWriter  # noqa: E402 (found through the path above)

MATERIALS = {
    "amp_black": (0.08, 0.08, 0.08),
    "amp_grille": (0.30, 0.30, 0.30),
    "amp_trim": (0.70, 0.62, 0.35),
    "truss_metal": (0.75, 0.75, 0.78),
    "guitar_body": (0.70, 0.10, 0.08),
    "guitar_neck": (0.45, 0.30, 0.15),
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
    # The mic stand falls as a rigid body, whose centre of mass is its object's position: its origin is its middle,
    # 0.78 m above its foot.
    "mic_stand": [
        ("Base", "truss_metal", (0.0, -0.76, 0.0), (0.4, 0.04, 0.4)),
        ("Pole", "truss_metal", (0.0, 0.02, 0.0), (0.05, 1.52, 0.05)),
    ],
    # A spare guitar carried by its neck: the origin is the hand's grip, the body hangs below it.
    "guitar": [
        ("Neck", "guitar_neck", (0.0, -0.1, 0.0), (0.05, 0.46, 0.03)),
        ("Body", "guitar_body", (0.0, -0.5, 0.0), (0.34, 0.40, 0.06)),
    ],
}

def write_model(model, pieces):
    writer = BoxWriter()
    used = sorted({material for _name, material, _centre, _size in pieces})
    for name, material, centre, size in pieces:
        # Every piece of a prop casts shadows.
        writer.add_box(name, used.index(material), centre, size, MATERIALS[material])["extras"] = {"castShadow": True}
    materials = [{"name": name, "pbrMetallicRoughness": {"baseColorFactor": [1.0, 1.0, 1.0, 1.0]}} for name in used]
    writer.write(HERE, model, "make_props.py (Zub)", materials)


def main():
    for model, pieces in MODELS.items():
        write_model(model, pieces)


if __name__ == "__main__":
    main()
