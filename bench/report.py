#!/usr/bin/env python3
"""Turns a kelvara_bench JSON result into the Markdown tables of docs/performance.md.

    build/kelvara_bench --benchmark_repetitions=5 --benchmark_out=bench.json \
        --benchmark_out_format=json
    python3 bench/report.py bench.json > tables.md

Each row shows the fastest repetition ("min", the closest to the cost itself on a
busy machine) and the median; without repetitions, the single run.
"""
import json
import sys
from collections import OrderedDict

SHAPES = {"0": "small objects", "1": "big meshes"}


def load(path):
    with open(path) as f:
        data = json.load(f)
    runs = OrderedDict()
    for b in data["benchmarks"]:
        name = b.get("run_name", b["name"])
        entry = runs.setdefault(name, {"runs": [], "min": None, "median": None})
        kind = b.get("run_type", "iteration")
        if kind == "aggregate":
            agg = b.get("aggregate_name")
            if agg in ("min", "median"):
                entry[agg] = b
        else:
            entry["runs"].append(b)
    for entry in runs.values():
        if entry["min"] is None and entry["runs"]:
            entry["min"] = min(entry["runs"], key=lambda r: r["real_time"])
        if entry["median"] is None and entry["runs"]:
            ordered = sorted(entry["runs"], key=lambda r: r["real_time"])
            entry["median"] = ordered[len(ordered) // 2]
    return data.get("context", {}), runs


def ns(b):
    """Real time of one iteration in nanoseconds."""
    factor = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[b.get("time_unit", "ns")]
    return b["real_time"] * factor


def fmt_time(t):
    if t >= 1e6:
        return "%.2f ms" % (t / 1e6)
    if t >= 1e3:
        return "%.1f µs" % (t / 1e3)
    return "%.1f ns" % t


def table(header, rows):
    out = ["| " + " | ".join(header) + " |", "|" + "---|" * len(header)]
    out += ["| " + " | ".join(str(c) for c in row) + " |" for row in rows]
    return "\n".join(out)


def frames(runs):
    rows = []
    empty = runs.get("BM_FrameEmpty")
    fixed = ns(empty["min"]) if empty and empty["min"] else 0.0
    for name, e in runs.items():
        if not (name.startswith("BM_Frame") or name.startswith("BM_DemoWorld")) or e["min"] is None:
            continue
        m, med = e["min"], e["median"]
        polys = int(round(m.get("polys", 0)))
        if name.startswith("BM_Frame/"):
            _, shape, n, areas = name.split("/")
            world = "%s, %s area%s" % (SHAPES[shape], areas, "" if areas == "1" else "s")
        elif name.startswith("BM_FrameEmpty"):
            world = "no polygons (fixed cost)"
        else:
            world = "demo: " + m.get("label", "")
        t = ns(m)
        per = ("%.0f ns" % ((t - fixed) / polys)) if polys else "–"
        rows.append([world, "{:,}".format(polys), fmt_time(t), fmt_time(ns(med)), "%.0f" % (1e9 / t), per,
                     "%g" % m.get("allocs", 0)])
    return table(["world", "polygons", "frame (min)", "frame (median)", "frames/s",
                  "per polygon (above the empty frame)", "allocs/frame"], rows)


def threaded(runs, prefix, first_column, describe):
    """Rows of a benchmark with args (size, threads): one row per size, per thread count
    the fastest frame and its cost per drawn polygon, and the speed-up over one thread."""
    sizes = OrderedDict()
    for name, e in runs.items():
        if not name.startswith(prefix + "/") or e["min"] is None:
            continue
        parts = name.split("/")
        size, threads = parts[1], int(parts[2]) if len(parts) > 2 else 1  # older runs: one thread
        sizes.setdefault(size, {})[threads] = e
    counts = sorted({t for by in sizes.values() for t in by})
    rows = []
    for size, by in sizes.items():
        one = by.get(1)
        polys = int(round((one or next(iter(by.values())))["min"].get("polys", 0)))
        row = [describe(size), "{:,}".format(polys)]
        for t in counts:
            e = by.get(t)
            if e is None:
                row.append("–")
                continue
            frame = ns(e["min"])
            cell = "%s (%.0f ns)" % (fmt_time(frame), frame / polys if polys else 0)
            if one is not None and t > 1:
                cell += " × %.2f" % (ns(one["min"]) / frame)
            row.append(cell)
        row.append("%g" % max(e["min"].get("allocs", 0) for e in by.values()))
        rows.append(row)
    header = [first_column, "drawn polygons"] + [
        "%d thread%s: frame (per drawn polygon)" % (t, "" if t == 1 else "s") for t in counts] + ["allocs/frame"]
    return table(header, rows)


def lists(runs):
    rows = []
    for name, e in runs.items():
        if not name.startswith("BM_RenderList_") or e["min"] is None:
            continue
        kind, shape, n = name.split("/")
        m = e["min"]
        t = ns(m)
        rows.append([SHAPES[shape], "{:,}".format(int(n)), "pixels" if kind.endswith("Pixels") else "none",
                     fmt_time(t), "%.0f ns" % (t / int(n)), "%g" % m.get("allocs", 0)])
    return table(["world", "polygons", "fills", "render_object_list (min)", "per polygon", "allocs"], rows)


def blocks(runs):
    rows = []
    for name, e in runs.items():
        if name.startswith(("BM_Frame", "BM_MeshFrame", "BM_DemoWorld", "BM_RenderList_")) or e["min"] is None:
            continue
        m = e["min"]
        t = ns(m)
        per = ""
        if "polys" in m and m["polys"]:
            per = "%.0f ns per polygon" % (t / m["polys"])
        elif e["runs"] and "items_per_second" in e["runs"][0]:
            # Items per iteration from one run (the library's rates are per CPU second).
            r = e["runs"][0]
            items = r["items_per_second"] * ns(dict(r, real_time=r["cpu_time"])) / 1e9
            if items >= 1:
                per = "%.2f ns per item (%s items)" % (t / round(items), "{:,}".format(int(round(items))))
        rows.append([name, m.get("label", ""), fmt_time(t), per])
    return table(["benchmark", "case", "time (min)", "per polygon or item"], rows)


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: report.py RESULT.json")
    context, runs = load(sys.argv[1])
    print("Run %s on %s CPUs at %s MHz; load average %s.\n" % (
        context.get("date", "?"), context.get("num_cpus", "?"), context.get("mhz_per_cpu", "?"),
        ", ".join("%.2f" % v for v in context.get("load_avg", []))))
    print("### Whole frames\n")
    print(frames(runs))
    print("\n### Mesh worlds\n")
    print(threaded(runs, "BM_MeshFrame", "world",
                   lambda n: "{:,} polygons ({} spheres)".format(int(n), max(1, round(int(n) / 3712)))))
    print("\n### Screen sizes\n")
    print(threaded(runs, "BM_MeshFrameAtResolution", "screen",
                   lambda w: "%s x %d" % (w, int(w) * 5 // 8)))
    print("\n### One object list\n")
    print(lists(runs))
    print("\n### Building blocks\n")
    print(blocks(runs))


if __name__ == "__main__":
    main()
