#!/usr/bin/env python3
"""Lists the game-library files that must stay out of a batched build (VORANTE_UNITY_LIBRARIES).

Run it on a build tree made WITHOUT batches (each .cpp its own object), e.g. build/rel:

    scripts/unity-clashes.py build/rel

In a batch the files of a library become one translation unit, and a file-local function
(in an anonymous namespace, or static) of one file is then seen by every file after it. When
another file of the same library defines or calls a function of the same name in the same or
an enclosing namespace, the call may resolve to the neighbour's helper without any error: a
profile field once read back as 0 that way. The objects tell which functions each file keeps
to itself and which it calls (at -O0 nothing is inlined away), so the check needs no C++
parser. A file-scope using-directive or #define reaches the files after it too. Constants
and types of the same name in two files of a batch do not compile: name those files under
ALONE as the compiler finds them. Every file
printed belongs under ALONE in its library's vorante_library call; renaming the helper is the
other way out.
"""
import collections
import os
import re
import subprocess
import sys


def strip_templates(text):
    out, depth = [], 0
    for c in text:
        if c == "<":
            depth += 1
        elif c == ">":
            depth -= 1
        elif depth == 0:
            out.append(c)
    return "".join(out)


def qualified_name(symbol):
    """The demangled symbol's qualified function name, without arguments or template arguments;
    an anonymous namespace is written ANON."""
    s = symbol.replace("(anonymous namespace)", "ANON")
    # A conversion operator's name holds a space: keep it in one piece, so that the owner's
    # scope (std::unique_ptr<...>::operator bool) stays in front of it.
    s = re.sub(r"\boperator +(?=[A-Za-z_])", "operator~", s)
    depth = 0
    for i, c in enumerate(s):
        if c == "<":
            depth += 1
        elif c == ">":
            depth -= 1
        elif c == "(" and depth == 0:
            # A class declared inside a function (F()::Job::~Job()) is seen by that function
            # alone, and names nothing another file could clash with.
            if re.match(r"\([^()]*\)( const)?::", s[i:]):
                return ""
            s = s[:i]
            break
    s = strip_templates(s).strip()
    return s.split(" ")[-1]


def instantiated_for_local_type(symbol):
    """Whether the function's own template arguments name something of an anonymous namespace."""
    s = symbol
    depth = 0
    for i, c in enumerate(s):
        if c == "<":
            depth += 1
        elif c == ">":
            depth -= 1
        elif c == "(" and depth == 0 and not s.startswith("(anonymous namespace)", i):
            s = s[:i]
            break
    if not s.endswith(">"):
        return False
    depth, start = 0, len(s)
    for i in range(len(s) - 1, -1, -1):
        if s[i] == ">":
            depth += 1
        elif s[i] == "<":
            depth -= 1
            if depth == 0:
                start = i
                break
    return "(anonymous namespace)" in s[start:]


def split(qualified):
    comps = qualified.split("::")
    return comps[-1], tuple(c for c in comps[:-1] if c != "ANON"), comps


def one_encloses_the_other(a, b):
    n = min(len(a), len(b))
    return a[:n] == b[:n]


def symbols(obj):
    """(file-local functions, every function named) of one object, as (name, namespace) pairs."""
    out = subprocess.run(["nm", "-C", obj], capture_output=True, text=True, check=True).stdout
    local, named = set(), set()
    for line in out.splitlines():
        fields = line[17:].split(" ", 1) if len(line) > 19 else []
        if len(fields) != 2:
            continue
        kind, symbol = fields
        if "(" not in symbol or "{lambda" in symbol:
            continue
        q = qualified_name(symbol)
        name, scope, comps = split(q)
        if not name or name == "decltype" or name.startswith(("_", ".")):
            continue
        named.add((name, scope))
        if kind != "t" or comps[0] in ("std", "__gnu_cxx"):
            continue
        # A free function in an anonymous namespace or a static one; a member of a class in
        # an anonymous namespace clashes only with a class of the same name, which does not
        # compile.
        if len(comps) == 1 or comps[-2] == "ANON" or "ANON" not in comps:
            # A shared template made for a file-local type is local to the object too, but
            # it is the header's one function, not a helper of this file.
            if "ANON" not in comps and instantiated_for_local_type(symbol):
                continue
            local.add((name, scope))
    return local, named


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build/rel"
    source = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    objects = collections.defaultdict(list)
    top = os.path.join(build, "Source")
    for folder, _, files in os.walk(top):
        m = re.search(r"^(.*)/CMakeFiles/([^/]+)\.dir(/.*)?$", folder)
        if not m:
            continue
        for f in files:
            if f.endswith(".cpp.o"):
                rel = os.path.relpath(os.path.join(folder, f), os.path.join(m.group(1), "CMakeFiles", m.group(2) + ".dir"))
                src_dir = os.path.join(source, "Source", os.path.relpath(m.group(1), top))
                objects[src_dir].append((os.path.join(folder, f), rel[: -len(".o")]))
    leaking = re.compile(r"^(using namespace|#define)", re.M)
    for src_dir, objs in sorted(objects.items()):
        table = {rel: symbols(obj) for obj, rel in objs}
        alone = set()
        for a, (local_a, _) in table.items():
            for b, (local_b, named_b) in table.items():
                if a != b and any(n == m and one_encloses_the_other(p, q) for n, p in local_a for m, q in named_b):
                    alone.add(a)
            with open(os.path.join(src_dir, a), errors="replace") as f:
                if leaking.search(f.read()):
                    alone.add(a)
        if alone:
            print(os.path.relpath(src_dir, source) + ":", " ".join(sorted(alone)))


if __name__ == "__main__":
    main()
