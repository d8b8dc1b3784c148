#!/usr/bin/env python3
"""Product / flat-array ratios from one growth_step_bench run.

    growth_step_bench --benchmark_enable_random_interleaving=true \
        --benchmark_repetitions=10 --benchmark_report_aggregates_only=true \
        --benchmark_out=run.json --benchmark_out_format=json
    bench/flat_ratios.py run.json

Pairs each BM_X/N with its BM_FlatX/N and prints their medians (real time)
and the ratio, one Markdown row per pair.
"""
import json
import sys


def main(path):
    with open(path) as f:
        runs = json.load(f)["benchmarks"]
    medians = {}
    for run in runs:
        if run.get("aggregate_name") == "median":
            medians[run["run_name"]] = (run["real_time"], run["time_unit"])
    print("| case | product | flat arrays | ratio |")
    print("|---|---|---|---|")
    for name, (product, unit) in sorted(medians.items()):
        case, _, size = name.partition("/")
        if case.startswith("BM_Flat"):
            continue
        flat_name = "BM_Flat" + case[len("BM_"):] + "/" + size
        if flat_name not in medians:
            continue
        flat, flat_unit = medians[flat_name]
        if flat_unit != unit:
            raise SystemExit(f"{name}: units differ")
        print(f"| {case[3:]} {size} | {product:.4g} {unit} | {flat:.4g} {unit} | {product / flat:.1f} |")


if __name__ == "__main__":
    if len(sys.argv) != 2:
        raise SystemExit("usage: flat_ratios.py RUN.json")
    main(sys.argv[1])
