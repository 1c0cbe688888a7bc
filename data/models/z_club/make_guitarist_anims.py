#!/usr/bin/env python3
"""Writes our guitarist's animations as glTF 2.0: guitarist_anims.gltf and guitarist_anims.bin beside this script.

Run by hand after a change (`python3 make_guitarist_anims.py`); the data build turns each animation into an SKA file
with `zub-anim`. The glTF is guitarist.gltf (the model and its skeleton, read from its own guitarist.bin) with three
animations added, whose keys live in guitarist_anims.bin:

  guitarist_idle   2 s, looping: the hips sway side to side, the chest turns against them, the head nods.
  guitarist_strum  0.5 s: the strumming (right) forearm swings down across the strings and back up.
  guitarist_fret   1 s: the fret target (where the left hand holds the neck) slides along the neck and turns into
                   a chord shape and back.
  guitarist_walk_on  2.5 s: his walk on to the stage in our intro cutscene (which moves him; the walk is in place):
                   three strides of 0.8 s, legs and arms swinging against each other, the hips bobbing, easing into
                   his standing pose over the last 0.4 s.

Rotations are glTF's (x, y, z, w, the rotation a joint applies in its parent's space); translations are in the
parent's space. Keys are sampled every 1/30 s with linear interpolation.
"""

import json
import math
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
STEP = 1.0 / 30.0


def axis_angle(axis, angle):
    s = math.sin(angle / 2.0)
    return (axis[0] * s, axis[1] * s, axis[2] * s, math.cos(angle / 2.0))


def times(duration):
    count = int(round(duration / STEP)) + 1
    return [i * STEP for i in range(count)]


def idle(nodes):
    d = 2.0
    ts = times(d)
    hips_t = nodes["hips"]["translation"]
    tracks = {
        ("hips", "rotation"): [axis_angle((0, 1, 0), 0.05 * math.sin(2 * math.pi * t / d)) for t in ts],
        ("hips", "translation"): [(hips_t[0] + 0.02 * math.sin(2 * math.pi * t / d), hips_t[1], hips_t[2]) for t in ts],
        ("chest", "rotation"): [axis_angle((0, 1, 0), -0.04 * math.sin(2 * math.pi * t / d)) for t in ts],
        ("head", "rotation"): [axis_angle((1, 0, 0), 0.06 * math.sin(4 * math.pi * t / d)) for t in ts],
    }
    return "guitarist_idle", ts, tracks


def strum(nodes):
    d = 0.5
    ts = times(d)
    tracks = {
        ("forearm_r", "rotation"): [axis_angle((1, 0, 0), 0.45 * math.sin(2 * math.pi * t / d)) for t in ts],
        ("hand_r", "rotation"): [axis_angle((0, 0, 1), 0.15 * math.sin(2 * math.pi * t / d)) for t in ts],
    }
    return "guitarist_strum", ts, tracks


def fret(nodes):
    d = 1.0
    ts = times(d)
    target_t = nodes["fret_target"]["translation"]
    shape = [0.5 - 0.5 * math.cos(2 * math.pi * t / d) for t in ts]
    # The fret target slides up the neck (towards -x, 8 cm at most: the left arm reaches no further) and turns into
    # a chord shape; the animation tree's IK node brings the left hand onto it.
    tracks = {
        ("fret_target", "rotation"): [axis_angle((0, 0, 1), -0.5 * s) for s in shape],
        ("fret_target", "translation"): [(target_t[0] - 0.08 * s, target_t[1], target_t[2]) for s in shape],
    }
    return "guitarist_fret", ts, tracks


def walk_on(nodes):
    d = 2.5
    stride = 0.8
    ts = times(d)
    hips_t = nodes["hips"]["translation"]

    def ease(t):
        # Full swing until 2.1 s, none from 2.5 s.
        return max(0.0, min(1.0, (d - t) / 0.4))

    def phase(t):
        return 2.0 * math.pi * t / stride

    # A rotation of +a about x swings a hanging limb backwards, so a leg stepping forwards turns by -a.
    tracks = {
        ("hips", "translation"): [(hips_t[0], hips_t[1] - 0.03 * ease(t) * abs(math.cos(phase(t))), hips_t[2])
                                  for t in ts],
        ("hips", "rotation"): [axis_angle((0, 1, 0), 0.06 * ease(t) * math.sin(phase(t))) for t in ts],
        ("thigh_l", "rotation"): [axis_angle((1, 0, 0), -0.45 * ease(t) * math.sin(phase(t))) for t in ts],
        ("thigh_r", "rotation"): [axis_angle((1, 0, 0), 0.45 * ease(t) * math.sin(phase(t))) for t in ts],
        ("shin_l", "rotation"): [axis_angle((1, 0, 0), 0.6 * ease(t) * max(0.0, math.cos(phase(t)))) for t in ts],
        ("shin_r", "rotation"): [axis_angle((1, 0, 0), 0.6 * ease(t) * max(0.0, -math.cos(phase(t)))) for t in ts],
        ("arm_l", "rotation"): [axis_angle((1, 0, 0), 0.3 * ease(t) * math.sin(phase(t))) for t in ts],
        ("arm_r", "rotation"): [axis_angle((1, 0, 0), -0.3 * ease(t) * math.sin(phase(t))) for t in ts],
    }
    return "guitarist_walk_on", ts, tracks


def main():
    with open(os.path.join(HERE, "guitarist.gltf")) as f:
        gltf = json.load(f)
    nodes = {n["name"]: n for n in gltf["nodes"] if "name" in n}
    for n in nodes.values():
        n.setdefault("translation", [0.0, 0.0, 0.0])
    node_index = {n["name"]: i for i, n in enumerate(gltf["nodes"]) if "name" in n}
    blob = bytearray()
    buffer_index = len(gltf["buffers"])

    def add_accessor(values, kind):
        while len(blob) % 4:
            blob.append(0)
        offset = len(blob)
        width = {"SCALAR": 1, "VEC3": 3, "VEC4": 4}[kind]
        for v in values:
            v = (v,) if width == 1 else v
            blob.extend(struct.pack("<%df" % width, *v))
        gltf["bufferViews"].append({"buffer": buffer_index, "byteOffset": offset, "byteLength": len(blob) - offset})
        accessor = {"bufferView": len(gltf["bufferViews"]) - 1, "componentType": 5126, "count": len(values),
                    "type": kind}
        if width == 1:
            accessor["min"] = [min(values)]
            accessor["max"] = [max(values)]
        gltf["accessors"].append(accessor)
        return len(gltf["accessors"]) - 1

    gltf["animations"] = []
    for make in (idle, strum, fret, walk_on):
        name, ts, tracks = make(nodes)
        input_accessor = add_accessor(ts, "SCALAR")
        animation = {"name": name, "samplers": [], "channels": []}
        for (joint, path), values in tracks.items():
            output = add_accessor(values, "VEC4" if path == "rotation" else "VEC3")
            animation["samplers"].append({"input": input_accessor, "output": output, "interpolation": "LINEAR"})
            animation["channels"].append({"sampler": len(animation["samplers"]) - 1,
                                          "target": {"node": node_index[joint], "path": path}})
        gltf["animations"].append(animation)
    gltf["buffers"].append({"uri": "guitarist_anims.bin", "byteLength": len(blob)})
    with open(os.path.join(HERE, "guitarist_anims.bin"), "wb") as f:
        f.write(blob)
    with open(os.path.join(HERE, "guitarist_anims.gltf"), "w") as f:
        json.dump(gltf, f, indent=1)
        f.write("\n")


if __name__ == "__main__":
    main()
