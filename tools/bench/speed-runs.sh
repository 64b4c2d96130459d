#!/usr/bin/env bash
# speed-table.sh run several times in a row, and one table of how each figure
# spread over the runs: the median of its runs' ratios, the lowest and the
# highest, and in how many runs it met its goal. One run's median of five
# repetitions still moves with what the rest of a shared machine does (a
# figure near its goal can meet it in one run and miss it in the next); the
# spread over runs tells a figure that is met from one that is met by luck.
#
#   tools/bench/speed-runs.sh [--runs N] [speed-table.sh options] BUILD_DIR
#
# --runs N (default 3) is this script's own; every other option goes to
# speed-table.sh unchanged, --out DIR among them (each run keeps its outputs
# in DIR/run-K; default a new folder in /tmp).
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
runs=3
out=""
args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs="$2"; shift 2 ;;
    --out) out="$2"; shift 2 ;;
    -h|--help) sed -n '2,/^set -euo/p' "$0" | sed '$d' | sed 's/^# \{0,1\}//' >&2; exit 0 ;;
    *) args+=("$1"); shift ;;
  esac
done
[[ "$runs" =~ ^[1-9][0-9]*$ ]] || { echo "--runs wants a positive whole number" >&2; exit 2; }
[ -n "$out" ] || out="$(mktemp -d /tmp/speed-runs.XXXXXX)"
mkdir -p "$out"

for k in $(seq 1 "$runs"); do
  echo "== run $k of $runs" >&2
  "$here/speed-table.sh" --out "$out/run-$k" "${args[@]}" > "$out/run-$k.txt"
done

python3 - "$out" "$runs" << 'EOF'
import os, statistics, sys
out, runs = sys.argv[1], int(sys.argv[2])
figures = {}  # (figure, level, peer) -> [(ratio, met)]
order = []
for k in range(1, runs + 1):
    path = os.path.join(out, f"run-{k}", "rows.tsv")
    if not os.path.exists(path):
        continue
    for line in open(path):
        f = line.rstrip("\n").split("\t")
        if len(f) < 7:
            continue
        # The peer's name without its time: the same figure from run to run.
        peer = f[3].split("(", 1)[1].rstrip(")") if "(" in f[3] and f[4] != "-" else "-"
        key = (f[0], f[1], peer, f[5])
        if key not in figures:
            figures[key] = []
            order.append(key)
        try:
            value = float(f[4])
        except ValueError:
            value = float(f[2].split()[0])  # no ratio (an absolute goal): the time
        figures[key].append((value, f[6]))
print(f"\n{runs} run(s); per figure the median, lowest and highest of the runs' ratios (or times, where the goal")
print("is a time), and the runs that met the goal.")
rows = [("figure", "level", "peer", "median", "lowest", "highest", "goal", "met in")]
for key in order:
    values = [v for v, _ in figures[key]]
    met = sum(1 for _, m in figures[key] if m == "met")
    judged = sum(1 for _, m in figures[key] if m in ("met", "NOT MET"))
    rows.append((key[0], key[1], key[2], f"{statistics.median(values):.3f}", f"{min(values):.3f}",
                 f"{max(values):.3f}", key[3], f"{met} of {judged}" if judged else "-"))
widths = [max(len(r[i]) for r in rows) for i in range(len(rows[0]))]
for r in rows:
    print("  ".join(c.ljust(w) for c, w in zip(r, widths)).rstrip())
EOF
