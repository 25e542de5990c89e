#!/usr/bin/env python3
"""Fails when a file of src/ includes a header of a layer above its own.

The layers and their order (bottom first) are cmake/layers.txt, which CMake
reads too. A file belongs to the longest listed folder its path starts with;
`#include "x/y.h"` names a header of src/ when src/x/y.h exists, and belongs
to a layer the same way. Including a header of the own layer or of a layer
listed earlier is fine; a later layer, or a src/ folder missing from the
list, is an error.

Usage: check_includes.py [--root DIR]   (default: the repository)
       check_includes.py --self-test
"""
import pathlib
import re
import sys
import tempfile

SUFFIXES = {".c", ".cc", ".cpp", ".h", ".hpp"}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def read_layers(root):
    layers = []
    for line in (root / "cmake" / "layers.txt").read_text().splitlines():
        line = line.split("#", 1)[0].strip()
        if line:
            layers.append(line)
    return layers


def layer_of(rel, layers):
    """The listed folder `rel` (a path below src/) lies in, or None."""
    best = None
    for layer in layers:
        if rel == layer or rel.startswith(layer + "/"):
            if best is None or len(layer) > len(best):
                best = layer
    return best


def check(root):
    src = root / "src"
    layers = read_layers(root)
    rank = {layer: i for i, layer in enumerate(layers)}
    errors = []
    for path in sorted(src.rglob("*")):
        if path.suffix not in SUFFIXES or not path.is_file():
            continue
        rel = path.relative_to(src).as_posix()
        if "/" not in rel:
            continue
        own = layer_of(rel, layers)
        if own is None:
            errors.append(f"{rel}: folder {rel.rsplit('/', 1)[0]} is not in cmake/layers.txt")
            continue
        for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
            m = INCLUDE.match(line)
            if not m or "/" not in m.group(1) or not (src / m.group(1)).is_file():
                continue
            target = layer_of(m.group(1), layers)
            if target is None:
                errors.append(f"{rel}:{number}: includes {m.group(1)}, whose folder is not in cmake/layers.txt")
            elif rank[target] > rank[own]:
                errors.append(f"{rel}:{number}: {own} includes {m.group(1)} of {target}, a higher layer")
    return errors


def self_test():
    """The checker against a tiny tree with one good and each kind of bad edge."""
    cases = [
        # (file, its text, expected number of errors)
        ("low/a.h", "#pragma once\n", 0),
        ("high/b.cpp", '#include "low/a.h"\n#include "high/b.h"\n', 0),
        ("high/b.h", "#pragma once\n", 0),
        ("low/bad.cpp", '#include "high/b.h"\n', 1),
        ("low/sub/c.cpp", '#include "low/a.h"\n#include "high/b.h"\n', 1),
        ("stray/d.cpp", "", 1),
        ("high/e.cpp", '#include "stray/d.cpp"\n#include "not/there.h"\n#include <low/a.h>\n', 1),
    ]
    with tempfile.TemporaryDirectory() as tmp:
        root = pathlib.Path(tmp)
        (root / "cmake").mkdir()
        (root / "cmake" / "layers.txt").write_text("# bottom first\nlow\nhigh\n")
        for rel, text, _ in cases:
            path = root / "src" / rel
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(text)
        errors = check(root)
    failed = False
    for rel, _, expected in cases:
        got = sum(1 for e in errors if e.startswith(rel + ":"))
        if got != expected:
            print(f"self-test: {rel}: {got} errors, expected {expected}: {errors}")
            failed = True
    return 1 if failed else 0


def main(argv):
    if argv[1:] == ["--self-test"]:
        return self_test()
    root = pathlib.Path(__file__).resolve().parent.parent
    if len(argv) == 3 and argv[1] == "--root":
        root = pathlib.Path(argv[2])
    elif len(argv) != 1:
        print(__doc__)
        return 2
    errors = check(root)
    for e in errors:
        print(e)
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
