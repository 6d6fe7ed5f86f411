#!/usr/bin/env python3
"""Where one counted call spends its instructions, by algorithm step.

Reads a callgrind dump made with --dump-instr=yes (as perf_profile.sh makes them) and
classifies every executed instruction of the library by the chain of functions it belongs
to, inlined ones included (addr2line -i): so the walk, the triangle test, the forward
evaluation and the per-call copies are told apart even where the compiler merged them into
one function. Calls into other objects (the C library's memcpy, the maths library's fmaf, the
platform) and into the small helpers listed in TRANSPARENT are charged, with everything they
execute, to the step that calls them, and shown separately as "via ...".

  cg_breakdown.py callgrind.out.PID.N [more dumps ...]
"""

import collections
import os
import re
import subprocess
import sys

# First match from the innermost function outwards names the step.
STEPS = [
    ("walkToNearNode", "inverse: walk (8-neighbour descent)"),
    ("produceAround", "assist grid on demand: which nodes are missing"),
    ("walkProducing", "inverse: walk (8-neighbour descent)"),
    ("nearestNode", "inverse: exhaustive nearest node"),
    ("TarnInternalRingStep", "inverse: walk (8-neighbour descent)"),
    ("findBarycentricCoordinates", "inverse: triangle test around the node"),
    ("firstContainingTriangle", "inverse: triangle test around the node"),
    ("findTriangleAnywhere", "inverse: triangle test around the node"),
    ("findTriangle", "inverse: triangle test around the node"),
    ("subdivideTriangle", "inverse: refinement, subdivision"),
    ("rebuildTriangle", "inverse: refinement, rebuilt triangle"),
    ("isSliver", "inverse: refinement, sliver angle"),
    ("TarnInternalAtan2f", "inverse: refinement, sliver angle"),
    ("refineEstimate", "inverse: refinement, bookkeeping"),
    ("fitEdgePlanes", "forward: edge plane fit"),
    ("gatherWithPlaneFit", "forward: 4x4 gather"),
    ("gatherFourCorners", "forward: 4x4 gather"),
    ("axisWeights", "forward: phase weights"),
    ("TarnBicubicPhaseWeights", "forward: phase weights"),
    ("combine", "forward: bicubic sums"),
    ("bicubicRows", "forward: bicubic sums"),
    ("mapInsideLattice", "forward: step, layout, fixed point, cell"),
    ("mapDeliveredWith", "forward: step, layout, fixed point, cell"),
    ("mapDeliveredFma", "forward: step, layout, fixed point, cell"),
    ("mapDeliveredLanes", "forward: step, layout, fixed point, cell"),
    ("TarnBicubicInterpolation", "forward: bicubic sums"),
    ("layoutForStep", "forward: step, layout, fixed point, cell"),
    ("gridTransform", "forward: step, layout, fixed point, cell"),
    ("TarnInternalMatrixInverse", "matrix step"),
    ("transformInverseMatrix", "matrix step"),
    ("transformRegularMatrices", "matrix step"),
    ("perspectiveTransform", "assist grid: tile projections"),
    ("blendTiles", "assist grid: tile projections"),
    ("axisSlot", "assist grid: tile projections"),
    ("TarnInternalLazyLatticeRun", "assist grid: tile projections"),
    ("TarnInternalLazyLatticeNode", "assist grid: tile projections"),
    ("TarnInternalLazyLatticeFill", "assist grid: tile projections"),
    ("fillProducing", "assist grid: tile projections"),
    ("cachedAxis", "assist grid on demand: set-up"),
    ("TarnInternalLazyLatticeCacheInit", "assist grid on demand: set-up"),
    ("transformLattice", "assist grid: tile projections"),
    ("perspectiveTransformLattice", "assist grid: tile projections"),
    ("TarnInternalResamplePerspectiveToGrid", "assist grid: lattice"),
    ("TarnWarpBuildAssistGrid", "assist grid: checks"),
    ("invertPoints", "inverse: point loop, first estimate"),
    ("invertPointsProducing", "inverse: point loop, first estimate"),
    ("transformInverseGrid", "inverse: point loop, first estimate"),
    ("scaleNodes", "per call: grid scaled to the virtual domain"),
    ("TarnConvertGridToVirtualDomain", "per call: grid scaled to the virtual domain"),
    ("TarnConvertMatricesToVirtualDomain", "per call: matrices scaled to the virtual domain"),
    ("TarnWarpConvertToVirtualDomain", "per call: virtual-domain checks"),
    ("scaleToVirtual", "points scaled in and out"),
    ("scaleFromVirtual", "points scaled in and out"),
    ("TarnInternalApplyTopologyOnPoints", "per call: topology run"),
    ("TarnWarpPoints", "per call: checks, topology, assist-grid storage"),
    ("ConvertToApplyWarpsForPoints", "per call: record copied into the scratch warp"),
]

# Helpers that are not inlined and serve several steps: charged to their callers.
TRANSPARENT = re.compile(r"triangleWeights|weightedSum|latticePosition")

NAME = re.compile(r"^(c?(?:ob|fl|fi|fe|fn))=\((\d+)\)(?: (.*))?$")


def parse(path):
    """Self cost per (object, address), and call costs per (object, address, callee)."""
    names = {"ob": {}, "fn": {}}
    self_cost = collections.Counter()
    call_cost = collections.Counter()
    ob = fn = cob = cfn = None
    addr = 0
    pending_call = False
    with open(path, errors="replace") as f:
        for raw in f:
            line = raw.rstrip("\n")
            m = NAME.match(line)
            if m:
                kind, ident, name = m.groups()
                base = kind.lstrip("c") if kind.startswith("c") else kind
                table = names["ob"] if base == "ob" else names["fn"] if base == "fn" else None
                if table is not None and name is not None:
                    table[ident] = name
                value = table.get(ident) if table is not None else None
                if kind == "ob":
                    ob = value
                    cob = None
                elif kind == "fn":
                    fn = value
                    cob = None
                elif kind == "cob":
                    cob = value
                elif kind == "cfn":
                    cfn = value
                continue
            if line.startswith("calls="):
                pending_call = True
                continue
            if not line or not (line[0].isdigit() or line[0] in "+-*"):
                continue
            parts = line.split()
            if len(parts) < 3:
                continue
            p = parts[0]
            if p == "*":
                pass
            elif p[0] in "+-":
                addr += int(p, 0)
            else:
                addr = int(p, 0)
            cost = int(parts[2])
            if pending_call:
                callee_ob = cob if cob is not None else ob
                call_cost[(ob, addr, fn, callee_ob, cfn)] += cost
                pending_call = False
                cob = None
            else:
                self_cost[(ob, addr, fn)] += cost
    return self_cost, call_cost


def inline_chains(obj, addresses):
    """address -> [innermost function, ..., outermost] from the debug information."""
    chains = {}
    addresses = sorted(set(addresses))
    if not addresses or not os.path.exists(obj):
        return chains
    out = subprocess.run(["addr2line", "-a", "-i", "-f", "-C", "-e", obj] +
                         [hex(a) for a in addresses], capture_output=True, text=True).stdout
    current = None
    lines = out.splitlines()
    i = 0
    while i < len(lines):
        line = lines[i]
        if line.startswith("0x"):
            current = int(line, 16)
            chains[current] = []
            i += 1
            continue
        name = line.replace("(anonymous namespace)::", "")
        chains[current].append(name.split("(")[0].split("::")[-1].strip())
        i += 2  # the file:line line follows each function
    return chains


def step_of(chain, fallback):
    for function in chain:
        # Template arguments aside, and the return type the demangler puts before a template.
        name = function.split("<")[0].split(" ")[-1]
        for key, step in STEPS:
            if name == key:
                return step
    return "other: " + (chain[-1] if chain else fallback)


def is_library(obj):
    return obj is not None and ("libzaniqutils" in obj or "compare_bench" in obj)


def breakdown(path):
    self_cost, call_cost = parse(path)
    wanted = collections.defaultdict(set)
    for (ob, addr, fn) in self_cost:
        if is_library(ob):
            wanted[ob].add(addr)
    for (ob, addr, fn, _, _) in call_cost:
        if is_library(ob):
            wanted[ob].add(addr)
    chains = {ob: inline_chains(ob, addrs) for ob, addrs in wanted.items()}

    steps = collections.Counter()
    via = collections.Counter()
    external = collections.Counter()
    for (ob, addr, fn, callee_ob, callee), cost in call_cost.items():
        if is_library(ob) and not is_library(callee_ob):
            external[(callee or "?").split("(")[0]] += cost
    total = 0
    for (ob, addr, fn), cost in self_cost.items():
        total += cost
        if not is_library(ob) or (fn and TRANSPARENT.search(fn)):
            continue  # charged at the call sites
        chain = chains.get(ob, {}).get(addr, [])
        if chain and chain[-1] in ("main", "Run"):
            continue
        steps[step_of(chain, fn or "?")] += cost
    for (ob, addr, fn, callee_ob, callee), cost in call_cost.items():
        if not is_library(ob):
            continue
        outside = not is_library(callee_ob)
        transparent = callee is not None and TRANSPARENT.search(callee)
        if not (outside or transparent):
            continue
        if fn and TRANSPARENT.search(fn):
            continue  # counted within the transparent caller's own inclusive cost
        chain = chains.get(ob, {}).get(addr, [])
        step = step_of(chain, fn or "?")
        steps[step] += cost
        short = (callee or "?").split("(")[0]
        if outside:
            via[(step, short)] += cost
    return total, steps, via, external


def main():
    for path in sys.argv[1:]:
        trigger = ""
        with open(path, errors="replace") as f:
            for line in f:
                if line.startswith("desc: Trigger: Client Request: "):
                    trigger = line.split(": ", 2)[2].replace("Client Request: ", "").strip()
                    break
        total, steps, via, external = breakdown(path)
        print(f"\n{trigger or path}: {total:,} Ir")
        for step, cost in steps.most_common():
            if cost * 1000 < total:
                continue  # below 0.1 %
            extra = [f"{name} {c:,}" for (s, name), c in via.items() if s == step]
            note = f"  (via {', '.join(extra)})" if extra else ""
            print(f"  {100.0 * cost / total:5.1f} %  {cost:>12,}  {step}{note}")
        accounted = sum(steps.values())
        print(f"  {100.0 * (total - accounted) / total:5.1f} %  {total - accounted:>12,}  "
              f"harness and caller")
        for name, cost in external.most_common():
            if cost * 1000 >= total:
                print(f"  of all: {100.0 * cost / total:5.1f} %  {cost:>12,}  in {name}")


if __name__ == "__main__":
    main()
