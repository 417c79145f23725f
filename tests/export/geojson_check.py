#!/usr/bin/python3
"""Reads a GeoJSON file with Python's own JSON reader and checks the RFC 7946
structure a track file must have: a FeatureCollection of Features, each a
LineString (or no geometry) of [lon, lat(, alt)] positions in range, with one
time, speed and course property per position. Prints what it read as JSON
(per feature: clip, point count, first and last position, first time and
speed); exits 1 with the reason when the structure is wrong."""
import json
import sys


def fail(why):
    print(why, file=sys.stderr)
    sys.exit(1)


def number(v):
    return isinstance(v, (int, float)) and not isinstance(v, bool)


with open(sys.argv[1], encoding="utf-8") as f:
    doc = json.load(f)
if doc.get("type") != "FeatureCollection" or not isinstance(doc.get("features"), list):
    fail("not a FeatureCollection with a features list")
out = []
for i, feature in enumerate(doc["features"]):
    if feature.get("type") != "Feature" or "geometry" not in feature or not isinstance(feature.get("properties"), dict):
        fail(f"feature {i}: not a Feature with geometry and properties")
    props = feature["properties"]
    geometry = feature["geometry"]
    positions = []
    if geometry is not None:
        if geometry.get("type") != "LineString":
            fail(f"feature {i}: geometry is {geometry.get('type')}, not LineString")
        positions = geometry.get("coordinates")
        if not isinstance(positions, list) or len(positions) < 2:
            fail(f"feature {i}: a LineString needs two or more positions")
        for p in positions:
            if not isinstance(p, list) or len(p) not in (2, 3) or not all(number(x) for x in p):
                fail(f"feature {i}: bad position {p}")
            if not (-180 <= p[0] <= 180 and -90 <= p[1] <= 90):
                fail(f"feature {i}: position out of range {p}")
    for key in ("times", "speeds_kmh", "courses_deg"):
        if not isinstance(props.get(key), list) or (geometry is not None and len(props[key]) != len(positions)):
            fail(f"feature {i}: {key} is not one value per position")
    out.append({"clip": props.get("clip"), "points": len(positions),
                "first": positions[0] if positions else None, "last": positions[-1] if positions else None,
                "time": props["times"][0] if props["times"] else None,
                "speed": props["speeds_kmh"][0] if props["speeds_kmh"] else None})
print(json.dumps(out))
