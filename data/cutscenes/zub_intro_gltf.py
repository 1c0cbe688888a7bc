#!/usr/bin/env python3
"""Writes zub_intro.gltf: our intro cutscene, played before the demo song when Play is chosen.

The camera sweeps the stage from high stage right to the front while the guitarist (the venue's Z_Club_Guitarist)
walks on from the wings to his place at the mic (his walk a skeletal animation of his own, played through the
first cut); a second cut then closes in on him. Positions are in the game's
space, as the scripts' are: the stage at the origin, the audience towards +z, the guitarist's place at (-2, 0, -1)
(the level's authored (-2, 0, 1), whose z the game negates). A camera looks down its own -z with +y up. zub-cutscene turns the file into cutscenes/zub_intro.cut (data/CMakeLists.txt).

    python3 zub_intro_gltf.py > zub_intro.gltf
"""
import base64
import json
import math
import struct
import sys

DURATION = 5.0
CUT_TWO = 2.5


def normalize(v):
    length = math.sqrt(sum(c * c for c in v))
    return [c / length for c in v]


def cross(a, b):
    return [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]]


def look_at(eye, target):
    """The rotation (x, y, z, w) that turns a camera at `eye` to look at `target`."""
    z = normalize([e - t for e, t in zip(eye, target)])
    x = normalize(cross([0.0, 1.0, 0.0], z))
    y = cross(z, x)
    m = [[x[0], y[0], z[0]], [x[1], y[1], z[1]], [x[2], y[2], z[2]]]
    trace = m[0][0] + m[1][1] + m[2][2]
    if trace > 0.0:
        s = math.sqrt(trace + 1.0) * 2.0
        return [(m[2][1] - m[1][2]) / s, (m[0][2] - m[2][0]) / s, (m[1][0] - m[0][1]) / s, 0.25 * s]
    i = max(range(3), key=lambda k: m[k][k])
    j, k = (i + 1) % 3, (i + 2) % 3
    s = math.sqrt(1.0 + m[i][i] - m[j][j] - m[k][k]) * 2.0
    q = [0.0, 0.0, 0.0, (m[k][j] - m[j][k]) / s]
    q[i] = 0.25 * s
    q[j] = (m[j][i] + m[i][j]) / s
    q[k] = (m[k][i] + m[i][k]) / s
    return q


class Builder:
    def __init__(self):
        self.data = bytearray()
        self.views = []
        self.accessors = []

    def accessor(self, values, kind):
        width = {"SCALAR": 1, "VEC3": 3, "VEC4": 4}[kind]
        offset = len(self.data)
        flat = [c for v in values for c in (v if isinstance(v, list) else [v])]
        self.data += struct.pack("<%df" % len(flat), *flat)
        self.views.append({"buffer": 0, "byteOffset": offset, "byteLength": len(flat) * 4})
        accessor = {"bufferView": len(self.views) - 1, "componentType": 5126, "count": len(values), "type": kind}
        if kind == "SCALAR":
            accessor["min"] = [min(values)]
            accessor["max"] = [max(values)]
        self.accessors.append(accessor)
        return len(self.accessors) - 1


def main():
    b = Builder()
    samplers = []
    channels = []

    def animate(node, times, translations, rotations):
        t = b.accessor(times, "SCALAR")
        samplers.append({"input": t, "output": b.accessor(translations, "VEC3"), "interpolation": "LINEAR"})
        channels.append({"sampler": len(samplers) - 1, "target": {"node": node, "path": "translation"}})
        samplers.append({"input": t, "output": b.accessor(rotations, "VEC4"), "interpolation": "LINEAR"})
        channels.append({"sampler": len(samplers) - 1, "target": {"node": node, "path": "rotation"}})

    # Cut 1: a sweep from high stage right across the front, looking at the stage as the guitarist comes on.
    sweep_times = [0.0, 0.8, 1.6, 2.4]
    sweep_eyes = [[6.0, 4.5, 10.0], [3.0, 3.6, 9.5], [0.0, 3.0, 9.0], [-2.5, 2.6, 8.0]]
    sweep_targets = [[0.0, 1.0, -1.0], [-1.0, 1.0, -1.0], [-2.0, 1.0, -1.0], [-2.5, 1.0, -1.0]]
    # Cut 2: closer on the guitarist at his place, drifting in.
    close_times = [CUT_TWO, DURATION]
    close_eyes = [[-0.5, 1.8, 5.5], [-1.2, 1.6, 4.6]]
    close_targets = [[-2.0, 1.2, -1.0], [-2.0, 1.2, -1.0]]
    # The guitarist walks on from stage left's wing to his place (facing the way he walks, a turn of about 84 degrees
    # about y from facing the audience), then turns to the audience as the first cut ends. His legs and arms move by
    # his reference animation for the first cut, guitarist_walk_on (models/z_club/make_guitarist_anims.py), which
    # zub-cutscene puts into the package from the animation folder it is given.
    walk_times = [0.0, 2.1, 2.45]
    walk_places = [[-6.0, 0.0, -1.45], [-2.0, 0.0, -1.0], [-2.0, 0.0, -1.0]]
    heading = math.atan2(4.0, 0.45)
    walk_turns = [[0.0, math.sin(heading / 2.0), 0.0, math.cos(heading / 2.0)]] * 2 + [[0.0, 0.0, 0.0, 1.0]]

    nodes = [
        {"name": "intro_cam_sweep", "camera": 0, "extras": {"cut_start": 0.0}},
        {"name": "intro_cam_close", "camera": 0, "extras": {"cut_start": CUT_TWO}},
        {"name": "guitarist", "extras": {"object": "Z_Club_Guitarist",
                                         "ref_anims": [{"cut": 0, "anim": "guitarist_walk_on"}]}},
    ]
    animate(0, sweep_times, sweep_eyes, [look_at(e, t) for e, t in zip(sweep_eyes, sweep_targets)])
    animate(1, close_times, close_eyes, [look_at(e, t) for e, t in zip(close_eyes, close_targets)])
    animate(2, walk_times, walk_places, walk_turns)

    gltf = {
        "asset": {"version": "2.0", "generator": "zub_intro_gltf.py"},
        "scene": 0,
        "scenes": [{"name": "zub_intro", "nodes": [0, 1, 2], "extras": {"duration": DURATION}}],
        "nodes": nodes,
        "cameras": [{"type": "perspective",
                     "perspective": {"yfov": math.radians(50.0), "aspectRatio": 16.0 / 9.0, "znear": 0.1}}],
        "animations": [{"name": "zub_intro", "samplers": samplers, "channels": channels}],
        "buffers": [{"byteLength": len(b.data),
                     "uri": "data:application/octet-stream;base64," + base64.b64encode(bytes(b.data)).decode()}],
        "bufferViews": b.views,
        "accessors": b.accessors,
    }
    json.dump(gltf, sys.stdout, indent=1)
    sys.stdout.write("\n")


if __name__ == "__main__":
    main()
