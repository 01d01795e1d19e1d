"""The line form of bench_support.h for the Python benchmarks: a figure,
ours, its reference and their ratio (ours / reference)."""


def report(figure, ours, reference_name, reference, unit, goal=""):
    ratio = f"{ours / reference:5.2f}" if reference > 0 else "    -"
    print(f"{figure:<40} ours {ours:9.3f} {unit:<3} | {reference_name:<30} {reference:9.3f} {unit:<3}"
          f" | ratio {ratio}" + (f"  goal {goal}" if goal else ""), flush=True)
