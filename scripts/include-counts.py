#!/usr/bin/env python3
"""Prints how often the subsystem folders of Source/App/Source include one another, and
the include lines that run up the layers: from a folder to one that stands above it.

    scripts/include-counts.py [--lines] [--uses]

The layers, lowest first; folders in one layer may include each other. With --lines
every upward include is listed with its file and line; with --uses each folder's
CMake USES list is compared with the libraries its files include."""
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
# Any header of the project, by the library that holds it.
ANY_INCLUDE = re.compile(r'^\s*#\s*include\s+"(App/Radial|App/Source/[A-Za-z]+|[A-Za-z]+)/[^"]+"')
OTHER_LIBRARIES = {"Framework": "framework", "Engine": "engine", "Platform": "platform", "Net": "net",
                   "NetCommon": "netcommon", "App/Radial": "radial"}
USES = re.compile(r"vorante_library\((\w+) USES ([^)]*?)(?: LIBS [^)]*)?\)")
# Headers that a lower folder declares and a higher library defines, so that the lower one
# reads what it needs without building against the higher one's headers: including one
# uses the library that answers.
ANSWERED_BY = {"App/Source/Frame/sessionclock.h": "render", "App/Source/World/race_services.h": "race",
               "App/Source/Profile/lesson_services.h": "world", "App/Source/Profile/racestatus.h": "race",
               "App/Source/Frame/field_services.h": "world", "App/Source/Profile/repairstate.h": "world"}
HEADER = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def library_of(include_root):
    if include_root.startswith("App/Source/"):
        return include_root[len("App/Source/"):].lower()
    return OTHER_LIBRARIES.get(include_root)


def check_uses(folders):
    """Prints, per folder, the libraries included but not listed and listed but not included."""
    differences = 0
    for folder in folders:
        cmake = os.path.join(ROOT, folder, "CMakeLists.txt")
        if not os.path.exists(cmake):
            continue
        with open(cmake, encoding="utf-8") as text:
            match = USES.search(text.read())
        if not match:
            continue
        listed = set(match.group(2).split())
        included = set()
        for dirpath, _, files in os.walk(os.path.join(ROOT, folder)):
            for name in files:
                if name.endswith((".h", ".cpp")):
                    with open(os.path.join(dirpath, name), encoding="utf-8", errors="replace") as source:
                        for line in source:
                            found = ANY_INCLUDE.match(line)
                            library = found and library_of(found.group(1))
                            if library and library != match.group(1):
                                included.add(library)
                            header = HEADER.match(line)
                            answering = header and ANSWERED_BY.get(header.group(1))
                            if answering and answering != match.group(1):
                                included.add(answering)
        missing, unused = sorted(included - listed), sorted(listed - included)
        if missing or unused:
            differences += len(missing) + len(unused)
            print(f"  {folder}: included but not in USES {missing}, in USES but not included {unused}")
    print(f"{differences} differences between the USES lists and the includes")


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
    if "--uses" in sys.argv[1:]:
        check_uses(folders)


if __name__ == "__main__":
    main()
