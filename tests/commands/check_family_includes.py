#!/usr/bin/env python3
"""Checks that each command family includes only its own headers, the SDK's,
and those of the families it declares in commands/CMakeLists.txt, and that
the declared uses form no cycle."""
import pathlib
import re
import sys

root = pathlib.Path(sys.argv[1])
graph_file = pathlib.Path(sys.argv[2])

uses = {}
for line in graph_file.read_text().splitlines():
    name, _, declared = line.partition(":")
    uses[name] = {u for u in declared.split(",") if u}


def closure(family):
    seen, todo = set(), [family]
    while todo:
        for used in uses.get(todo.pop(), ()):
            if used not in seen:
                seen.add(used)
                todo.append(used)
    return seen


include = re.compile(r'^\s*#\s*include\s+"commands/([a-z_]+)/')
problems = []
for family in uses:
    allowed = {family, "tidewick_sdk"} | closure(family)
    for source in sorted((root / "commands" / family).glob("*.[ch]*")):
        for number, line in enumerate(source.read_text().splitlines(), 1):
            m = include.match(line)
            if m and m.group(1) not in allowed:
                problems.append(f"{source.relative_to(root)}:{number}: the {family} family "
                                f"includes {m.group(1)}/ but does not declare it")
    folder = root / "commands" / family
    if not folder.is_dir():
        problems.append(f"commands/{family}/ is declared but missing")

for family in uses:
    if family in closure(family):
        problems.append(f"the {family} family uses itself through its declared families")

for folder in sorted((root / "commands").iterdir()):
    if folder.is_dir() and folder.name not in uses and folder.name != "tidewick_sdk":
        problems.append(f"commands/{folder.name}/ is not declared as a family")

print("\n".join(problems) if problems else f"{len(uses)} families, includes as declared")
sys.exit(1 if problems else 0)
