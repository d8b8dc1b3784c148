#!/usr/bin/python3
"""Renders a PLY mesh written by pipesim (binary, little-endian, vertex
x y z red green blue, face vertex_indices) to a PNG, seen from an oblique
angle, faces shaded by their slope to the light and drawn far to near.

    docs/render-ply.py tree.ply tree.png [--azimuth DEG] [--elevation DEG] [--size PX]

Needs NumPy and Matplotlib (Debian: python3-numpy, python3-matplotlib).
"""
import argparse
import sys

import numpy as np


def read_ply(path):
    with open(path, "rb") as f:
        data = f.read()
    end = data.find(b"end_header\n")
    if not data.startswith(b"ply\n") or end < 0:
        sys.exit(f"{path}: not a PLY file")
    header = data[:end].decode("ascii").splitlines()
    if "format binary_little_endian 1.0" not in header:
        sys.exit(f"{path}: only binary little-endian PLY is read")
    counts = {}
    for line in header:
        words = line.split()
        if words[:1] == ["element"]:
            counts[words[1]] = int(words[2])
    vertex = np.dtype([("x", "<f4"), ("y", "<f4"), ("z", "<f4"), ("r", "u1"), ("g", "u1"), ("b", "u1")])
    at = end + len(b"end_header\n")
    vertices = np.frombuffer(data, vertex, counts["vertex"], at)
    at += vertex.itemsize * counts["vertex"]
    faces = []
    for _ in range(counts["face"]):
        n = data[at]
        faces.append(np.frombuffer(data, "<i4", n, at + 1))
        at += 1 + 4 * n
    return vertices, faces


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("ply")
    parser.add_argument("png")
    parser.add_argument("--azimuth", type=float, default=30.0)
    parser.add_argument("--elevation", type=float, default=15.0)
    parser.add_argument("--size", type=int, default=640)
    args = parser.parse_args()

    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    from matplotlib.collections import PolyCollection

    vertices, faces = read_ply(args.ply)
    xyz = np.stack([vertices["x"], vertices["y"], vertices["z"]], axis=1).astype(float)
    rgb = np.stack([vertices["r"], vertices["g"], vertices["b"]], axis=1) / 255.0
    a, e = np.radians(args.azimuth), np.radians(args.elevation)
    # Screen axes: right, up and towards the viewer.
    right = np.array([np.cos(a), np.sin(a), 0.0])
    toward = np.array([-np.sin(a) * np.cos(e), np.cos(a) * np.cos(e), np.sin(e)])
    up = np.cross(right, toward)
    light = np.array([0.3, 0.5, 0.8]) / np.linalg.norm([0.3, 0.5, 0.8])
    polygons, colours, depths = [], [], []
    for face in faces:
        p = xyz[face]
        normal = np.cross(p[1] - p[0], p[2] - p[0])
        length = np.linalg.norm(normal)
        shade = 0.55 + 0.45 * abs(normal @ light) / length if length > 0 else 0.8
        polygons.append(np.stack([p @ right, p @ up], axis=1))
        colours.append(np.clip(rgb[face].mean(axis=0) * shade, 0.0, 1.0))
        depths.append((p @ toward).mean())
    order = np.argsort(depths)
    figure = plt.figure(figsize=(args.size / 100, args.size / 100), dpi=100)
    axes = figure.add_axes([0, 0, 1, 1])
    axes.add_collection(PolyCollection([polygons[i] for i in order], facecolors=[colours[i] for i in order],
                                       edgecolors="none"))
    everything = np.concatenate(polygons)
    low, high = everything.min(axis=0), everything.max(axis=0)
    margin = 0.04 * (high - low).max()
    axes.set_xlim(low[0] - margin, high[0] + margin)
    axes.set_ylim(low[1] - margin, high[1] + margin)
    axes.set_aspect("equal")
    axes.axis("off")
    figure.savefig(args.png, facecolor="white")


if __name__ == "__main__":
    main()
