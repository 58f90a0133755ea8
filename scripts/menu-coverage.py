#!/usr/bin/env python3
"""Which gizmo classes the default menus use.

Reads the factory's type table (Source/App/Source/Menu/gizmotypes.cpp: type name -> class)
and the default content's description (tools/contentgen/default.desc: its `gizmo` lines,
and the type names a button holder's parameters give for the buttons it makes), and
prints how many of the factory's classes the default menus use, then each class used and
each class on no page. A type name that is not the factory's (the menu framework's own
generic gizmos) is listed apart.

    scripts/menu-coverage.py [--unused-only] [--description FILE]
"""
import argparse
import re
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
TABLE = ROOT / "Source/App/Source/Menu/gizmotypes.cpp"
DESCRIPTION = ROOT / "tools/contentgen/default.desc"

TABLE_ROW = re.compile(r'^\s*\{\s*\d+\s*,\s*"([^"]+)"\s*,\s*"([^"]+)"')
GIZMO_LINE = re.compile(r'^gizmo\s+"([^"]+)"\s+"[^"]*"(?:\s+\S+){4}\s+"[^"]*"\s+"([^"]*)"')


def read_table(path):
    classes_by_type = {}
    for line in path.read_text(encoding="utf-8").splitlines():
        match = TABLE_ROW.match(line)
        if match:
            classes_by_type[match.group(1).upper()] = match.group(2)
    return classes_by_type


def read_used_types(path, known_types):
    used = set()
    for line in path.read_text(encoding="utf-8").splitlines():
        match = GIZMO_LINE.match(line)
        if not match:
            continue
        used.add(match.group(1).upper())
        # A holder's text names the types of the buttons it makes, comma-separated.
        for word in match.group(2).split(","):
            if word.strip().upper() in known_types:
                used.add(word.strip().upper())
    return used


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--unused-only", action="store_true", help="list only the classes on no page")
    parser.add_argument("--description", type=Path, default=DESCRIPTION, help="the content description to read")
    args = parser.parse_args()
    if not TABLE.is_file() or not args.description.is_file():
        print(f"menu-coverage: cannot read {TABLE} or {args.description}", file=sys.stderr)
        return 1

    classes_by_type = read_table(TABLE)
    used_types = read_used_types(args.description, classes_by_type)
    all_classes = set(classes_by_type.values())
    used_classes = {classes_by_type[t] for t in used_types if t in classes_by_type}
    framework_types = sorted(t for t in used_types if t not in classes_by_type)

    print(f"{len(used_classes)} of {len(all_classes)} gizmo classes are on a default page "
          f"({len(used_types) - len(framework_types)} of {len(classes_by_type)} type names)")
    if not args.unused_only:
        print("\nUsed:")
        for name in sorted(used_classes):
            print(f"  {name}")
        if framework_types:
            print("\nThe menu framework's own types:")
            for name in framework_types:
                print(f"  {name}")
    print("\nOn no page:")
    for name in sorted(all_classes - used_classes):
        print(f"  {name}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
