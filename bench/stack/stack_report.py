#!/usr/bin/env python3
"""Deepest stack of every exported function, from the compiler's own frame sizes.

GCC's -fcallgraph-info=su writes, per translation unit, each function's frame size (as
-fstack-usage does) and its direct calls. This joins the units of the libraries into one
call graph, follows every path from the exported interface and prints the deepest one of
each entry point, frame by frame. It fails (exit 1) when a path reaches the limit, when a
frame has no bound, or when functions call each other in a cycle.

    stack_report.py --limit 16384 DIR...   (DIR: trees holding the .ci files)

Calls out of the libraries (the platform's log and trace functions, the C library) are
leaves here and listed once: their own frames are the platform's.
"""
import argparse
import os
import re
import sys

NODE = re.compile(r'^node: \{ title: "([^"]*)" label: "([^"]*)"(.*)\}$')
EDGE = re.compile(r'^edge: \{ sourcename: "([^"]*)" targetname: "([^"]*)"')
FRAME = re.compile(r"\\n(\d+) bytes \(([a-z,]+)\)$")
# Clone suffixes of functions built for several processors, and their resolver.
CLONE = re.compile(r"\.(default|fma|resolver)$")


def load(directories):
    frames = {}  # title -> (bytes, kind, name)
    calls = {}  # title -> set of target titles
    for directory in directories:
        for root, _, files in os.walk(directory):
            for name in files:
                if not name.endswith(".ci"):
                    continue
                with open(os.path.join(root, name)) as f:
                    for line in f:
                        line = line.rstrip("\n")
                        m = NODE.match(line)
                        if m:
                            title, label = m.group(1), m.group(2)
                            frame = FRAME.search(label)
                            if frame:
                                size = int(frame.group(1))
                                old = frames.get(title)
                                if old is None or old[0] < size:
                                    frames[title] = (size, frame.group(2),
                                                     label.split("\\n")[0])
                            continue
                        m = EDGE.match(line)
                        if m:
                            calls.setdefault(m.group(1), set()).add(m.group(2))
    return frames, calls


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--limit", type=int, default=16384)
    parser.add_argument("directories", nargs="+")
    args = parser.parse_args()
    frames, calls = load(args.directories)
    if not frames:
        print("stack report: no .ci files (build with -fcallgraph-info=su)", file=sys.stderr)
        return 1

    # A call to a cloned function names the function; its builds carry the suffixes.
    variants = {}
    for title in frames:
        base = CLONE.sub("", title)
        if base != title:
            variants.setdefault(base, []).append(title)

    def targets(title):
        for target in sorted(calls.get(title, ())):
            if target in frames:
                yield target
            elif target in variants:
                yield from variants[target]
            else:
                external.add(target)

    external = set()
    problems = []
    deepest = {}  # title -> (bytes, path)
    active = set()

    def depth(title):
        if title in deepest:
            return deepest[title]
        if title in active:
            problems.append(f"recursion through {frames[title][2]}")
            return (0, [])
        active.add(title)
        size, kind, _ = frames[title]
        if "dynamic" in kind and "bounded" not in kind:
            problems.append(f"unbounded frame: {frames[title][2]}")
        best = (0, [])
        for target in targets(title):
            candidate = depth(target)
            if candidate[0] > best[0]:
                best = candidate
        active.discard(title)
        deepest[title] = (size + best[0], [title] + best[1])
        return deepest[title]

    # The interface: every defined function of the exported namespace (and the version
    # printer), in any of its builds.
    roots = sorted(t for t in frames
                   if t.startswith("_ZN10ZanIQUtils") or t.startswith("_Z16PrintTarnVersion"))
    if not roots:
        print("stack report: no exported function found", file=sys.stderr)
        return 1
    worst = 0
    for root in roots:
        total, path = depth(root)
        worst = max(worst, total)
        print(f"{total:6d} bytes  {frames[root][2]}")
        for title in path:
            size, kind, name = frames[title]
            print(f"        {size:6d}  {name}  ({kind})")
    print(f"deepest path {worst} bytes (limit {args.limit}); calls left as leaves: "
          f"{len(external)} outside the libraries")
    for problem in sorted(set(problems)):
        print("problem:", problem)
    if worst >= args.limit or problems:
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
