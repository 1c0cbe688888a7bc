#!/usr/bin/env python3
"""Writes our guitarist as a skinned glTF 2.0 model: guitarist.gltf and guitarist.bin beside this script.

Run by hand after a change (`python3 make_guitarist.py`); the data build turns the committed .gltf into a model file
and a skeleton file with `zub-scene --model`. A stylised figure of boxes and cylinders on a skeleton of 22 joints
(hips, spine, chest, neck, head, each side's shoulder, arm, forearm and hand, thigh, shin and foot, the guitar, and
the fret target: the place on the neck the fretting hand holds, and the look joint his head turns after),
standing in its bind pose with the forearms reaching to the guitar. Beside it, the same figure in parts on the same
skeleton for characters put together from an appearance: the body, a dark and a red shirt, a red and a blue guitar
(guitarist_<part>.gltf). Its origin is the middle of its feet, so a
level places it by the point it stands on. Units are metres, y up; it faces +z, its left side is +x.
"""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "gltf"))
from gltf_skin import SkinWriter  # noqa: E402 (found through the path above)

SKIN = (0.86, 0.66, 0.52)
SHIRT = (0.15, 0.15, 0.18)
JEANS = (0.18, 0.25, 0.45)
HAIR = (0.25, 0.16, 0.10)
BOOTS = (0.10, 0.08, 0.07)
GUITAR_BODY = (0.70, 0.10, 0.08)
GUITAR_NECK = (0.45, 0.30, 0.15)
# The fret target's bind place: on the neck's axis next to the body, within the left arm's reach.
FRET_PLACE = (-0.14, 1.20, 0.17)


SHIRT_RED = (0.70, 0.12, 0.10)
GUITAR_BLUE = (0.12, 0.25, 0.70)
GUITAR_PALE = (0.90, 0.85, 0.70)

# The parts a character is put together from by its appearance: the body without shirt and guitar, two shirts and
# two guitars, each a skinned model on the same skeleton.
PARTS = {
    "guitarist_body": ("body", {}),
    "guitarist_shirt_dark": ("shirt", {"shirt": SHIRT}),
    "guitarist_shirt_red": ("shirt", {"shirt": SHIRT_RED}),
    "guitarist_guitar_red": ("guitar", {"guitar": (GUITAR_BODY, GUITAR_NECK, 1.0)}),
    "guitarist_guitar_blue": ("guitar", {"guitar": (GUITAR_BLUE, GUITAR_PALE, 1.2)}),
}


def joints(w):
    """The skeleton's joints at their world places."""
    w.joint("hips", None, (0.0, 0.95, 0.0))
    w.joint("spine", "hips", (0.0, 1.10, 0.0))
    w.joint("chest", "spine", (0.0, 1.30, 0.0))
    w.joint("neck", "chest", (0.0, 1.50, 0.0))
    w.joint("head", "neck", (0.0, 1.60, 0.0))
    for side, x in (("l", 1.0), ("r", -1.0)):
        w.joint("shoulder_" + side, "chest", (0.08 * x, 1.46, 0.0))
        w.joint("arm_" + side, "shoulder_" + side, (0.22 * x, 1.46, 0.0))
        w.joint("forearm_" + side, "arm_" + side, (0.22 * x, 1.18, 0.0))
        w.joint("hand_" + side, "forearm_" + side, (0.22 * x, 1.18, 0.28))
    for side, x in (("l", 1.0), ("r", -1.0)):
        w.joint("thigh_" + side, "hips", (0.10 * x, 0.92, 0.0))
        w.joint("shin_" + side, "thigh_" + side, (0.10 * x, 0.50, 0.0))
        w.joint("foot_" + side, "shin_" + side, (0.10 * x, 0.08, 0.0))
    w.joint("guitar", "chest", (0.0, 1.12, 0.16))
    # Where the fretting hand holds the neck: the hand is brought onto it by the animation tree's IK node, and the
    # fret-hand animation slides it along the neck. Last, so the bones before it keep their indices.
    w.joint("fret_target", "guitar", FRET_PLACE)
    # Turned by the animation tree towards the camera; the head follows a share of its turn. Carries no piece.
    w.joint("look", "neck", (0.0, 1.60, 0.0))


def pieces(w, only=None, shirt=SHIRT, guitar=(GUITAR_BODY, GUITAR_NECK, 1.0)):
    """The pieces, each carried by its joint (limbs blend half and half at the joint below them); with `only`, just
    the body ("body": all but shirt and guitar), the shirt or the guitar."""
    def want(group):
        return only is None or only == group

    if want("body"):
        w.add_box("hips", (0.0, 0.98, 0.0), (0.34, 0.16, 0.20), JEANS)
    if want("shirt"):
        w.add_box("spine", (0.0, 1.15, 0.0), (0.32, 0.18, 0.19), shirt, blend=("chest", 1.24))
        w.add_box("chest", (0.0, 1.35, 0.0), (0.40, 0.22, 0.22), shirt)
    if want("body"):
        w.add_cylinder("neck", (0.0, 1.46, 0.0), (0.0, 1.58, 0.0), 0.05, SKIN, blend=("head", 1.58))
        w.add_box("head", (0.0, 1.70, 0.01), (0.20, 0.24, 0.22), SKIN)
        w.add_box("head", (0.0, 1.83, -0.01), (0.22, 0.04, 0.24), HAIR)
    for side, x in (("l", 1.0), ("r", -1.0)):
        if want("shirt"):
            w.add_box("shoulder_" + side, (0.16 * x, 1.45, 0.0), (0.14, 0.09, 0.12), shirt)
            w.add_cylinder("arm_" + side, (0.22 * x, 1.20, 0.0), (0.22 * x, 1.44, 0.0), 0.045, shirt,
                           blend=("forearm_" + side, 1.20))
        if want("body"):
            w.add_box("forearm_" + side, (0.22 * x, 1.18, 0.13), (0.08, 0.08, 0.26), SKIN)
            w.add_box("hand_" + side, (0.22 * x, 1.18, 0.31), (0.06, 0.10, 0.08), SKIN)
            w.add_cylinder("thigh_" + side, (0.10 * x, 0.52, 0.0), (0.10 * x, 0.92, 0.0), 0.07, JEANS,
                           blend=("shin_" + side, 0.52))
            w.add_cylinder("shin_" + side, (0.10 * x, 0.10, 0.0), (0.10 * x, 0.50, 0.0), 0.06, JEANS,
                           blend=("foot_" + side, 0.10))
            w.add_box("foot_" + side, (0.10 * x, 0.05, 0.04), (0.10, 0.10, 0.26), BOOTS)
    if want("guitar"):
        body, neck, size = guitar
        w.add_box("guitar", (0.05, 1.08, 0.17), (0.34 * size, 0.40 * size, 0.06), body)
        w.add_box("guitar", (-0.33, 1.20, 0.17), (0.46, 0.05, 0.03), neck)


def build():
    w = SkinWriter()
    joints(w)
    pieces(w)
    return w


def build_part(name):
    group, options = PARTS[name]
    w = SkinWriter()
    joints(w)
    pieces(w, only=group, **options)
    return w


def main():
    build().write(HERE, "guitarist", "make_guitarist.py (Zub)", "guitarist")
    for name in PARTS:
        build_part(name).write(HERE, name, "make_guitarist.py (Zub)", name)


if __name__ == "__main__":
    main()
