#!/usr/bin/env python3
"""Prints how often the subsystem folders of Source/App/Source include one another, and
the include lines that run up the layers: from a folder to one that stands above it.

    scripts/include-counts.py [--lines]

The layers, lowest first; folders in one layer may include each other. With --lines
every upward include is listed with its file and line."""
import os
import re
import sys

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "Source", "App", "Source")
LAYERS = [
    ["Frame", "VehicleData", "Profile"],
    ["World", "Dynamics"],
    ["Race"],
]
INCLUDE = re.compile(r'^\s*#\s*include\s+"App/Source/([A-Za-z]+)/[^"]+"')


def layer_of(folder):
    for rank, folders in enumerate(LAYERS):
        if folder in folders:
            return rank
    return None


def main():
    folders = sorted(d for d in os.listdir(ROOT) if os.path.isdir(os.path.join(ROOT, d)))
    counts = {}
    upward = []
    for folder in folders:
        for dirpath, _, files in os.walk(os.path.join(ROOT, folder)):
            for name in sorted(files):
                if not name.endswith((".h", ".cpp")):
                    continue
                path = os.path.join(dirpath, name)
                with open(path, encoding="utf-8", errors="replace") as text:
                    for number, line in enumerate(text, 1):
                        match = INCLUDE.match(line)
                        if not match or match.group(1) == folder:
                            continue
                        target = match.group(1)
                        counts[(folder, target)] = counts.get((folder, target), 0) + 1
                        low, high = layer_of(folder), layer_of(target)
                        if low is not None and high is not None and high > low:
                            upward.append((os.path.relpath(path, ROOT), number, target))
    width = max(len(f) for f in folders)
    print("includes from the row's folder into the column's".rjust(width))
    print(" " * width + " " + " ".join(f[:4].rjust(4) for f in folders))
    for source in folders:
        cells = [str(counts.get((source, target), "")).rjust(4) for target in folders]
        print(source.rjust(width) + " " + " ".join(cells))
    directions = sum(1 for value in counts.values() if value)
    print(f"\n{directions} of {len(folders) * (len(folders) - 1)} possible directions are used")
    pairs = {}
    for path, _, target in upward:
        key = (path.split(os.sep)[0], target)
        pairs[key] = pairs.get(key, 0) + 1
    print(f"{len(upward)} include lines run up the layers " +
          " < ".join("{" + ", ".join(layer) + "}" for layer in LAYERS) + ":")
    for (source, target), value in sorted(pairs.items(), key=lambda item: -item[1]):
        print(f"  {source} -> {target}: {value}")
    if "--lines" in sys.argv[1:]:
        for path, number, target in upward:
            print(f"  {path}:{number} -> {target}")


if __name__ == "__main__":
    main()
