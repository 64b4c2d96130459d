#!/usr/bin/env bash
# Every speed goal in one table: runs the benchmarks that carry a goal, each
# pinned to one processor, CPU time, the median of five repetitions, and
# gathers the closing tables they print themselves (ours beside its peer in
# the same run) into one: figure, instruction-set level, ours, peer, ratio,
# goal and whether it is met, with the load as each benchmark started and the
# device interrupts the measured processor handled while it ran (one that
# takes a disk's interrupts gives figures that swing with everyone's I/O).
# The ratios are the benchmarks' own; this script only runs them and reads
# their tables.
#
#   tools/bench/speed-table.sh [options] BUILD_DIR
#
# BUILD_DIR is a build configured with -DSD_BUILD_BENCHMARKS=ON and built
# (pixconv_bench medialib_codecs_bench medialib_h264_bench medialib_dpx_bench
# lumivane_bench switchdesk_startup_bench). Options:
#   --core N          the processor the measured benchmark runs on (default 1)
#   --loads N         run beside N CPU-bound loops (default 0)
#   --load-cores L    where the loops run, round robin (taskset list, default 2-5)
#   --aux-cores L     where the X server for the start-up benchmark runs (default 6-7)
#   --levels "A B"    PIXCONV_SIMD levels for the converter (default "avx2 avx512")
#   --only "X Y"      only these groups: pixconv codecs h264 dpx startup lumivane
#   --out DIR         keep each benchmark's whole output there (default a new folder in /tmp)
# The loops and the X server are this script's own children: they are stopped
# by process id when it ends, however it ends.
set -euo pipefail

usage() { sed -n '/^#   tools/,/^# by process/p' "$0" | sed 's/^# \{0,1\}//' >&2; exit "${1:-2}"; }

core=1
loads=0
load_cores=2-5
aux_cores=6-7
levels="avx2 avx512"
only="pixconv codecs h264 dpx startup lumivane"
out=""
while [ $# -gt 0 ]; do
  case "$1" in
    --core) core="$2"; shift 2 ;;
    --loads) loads="$2"; shift 2 ;;
    --load-cores) load_cores="$2"; shift 2 ;;
    --aux-cores) aux_cores="$2"; shift 2 ;;
    --levels) levels="$2"; shift 2 ;;
    --only) only="$2"; shift 2 ;;
    --out) out="$2"; shift 2 ;;
    -h|--help) usage 0 ;;
    -*) echo "unknown option $1" >&2; usage ;;
    *) break ;;
  esac
done
[ $# -eq 1 ] || usage
build="$(cd "$1" && pwd)"
[ -n "$out" ] || out="$(mktemp -d /tmp/speed-table.XXXXXX)"
mkdir -p "$out"
rows="$out/rows.tsv"
: > "$rows"

children=()
stop_children() {
  local pid
  for pid in "${children[@]:-}"; do
    [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  done
  for pid in "${children[@]:-}"; do
    [ -n "$pid" ] && wait "$pid" 2>/dev/null || true
  done
  children=()
}
trap stop_children EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# A taskset list ("2-5", "2,4,6-7") as one processor number per line.
expand_cores() {
  local part
  for part in ${1//,/ }; do
    if [[ "$part" == *-* ]]; then seq "${part%-*}" "${part#*-}"; else echo "$part"; fi
  done
}

start_loads() {
  local cores=($(expand_cores "$load_cores")) i
  for ((i = 0; i < loads; ++i)); do
    taskset -c "${cores[i % ${#cores[@]}]}" sh -c 'while :; do :; done' &
    children+=($!)
  done
}

load_average() { cut -d' ' -f1-3 /proc/loadavg; }

# Device interrupts (the numbered lines of /proc/interrupts) processor $1 has
# handled so far. A device whose interrupts land on the measured processor
# puts their handling, and its own share of the others' disk traffic, into
# our figures at random: the table says how many fell in each benchmark.
device_interrupts() {
  awk -v cpu="CPU$1" '
    NR == 1 { for (i = 1; i <= NF; ++i) if ($i == cpu) column = i + 1; next }
    column && $1 ~ /^[0-9]+:$/ { sum += $column }
    END { print sum + 0 }' /proc/interrupts
}

# The devices whose interrupts processor $1 has handled, with their counts.
devices_on() {
  awk -v cpu="CPU$1" '
    NR == 1 { for (i = 1; i <= NF; ++i) if ($i == cpu) column = i + 1; next }
    column && $1 ~ /^[0-9]+:$/ && $column > 0 { printf "%s%s (%s)", sep, $NF, $column; sep = ", " }' /proc/interrupts
}

# run NAME BINARY [ENV=VALUE ...] -- [ARGUMENTS ...]: the benchmark pinned to
# the measured processor, five repetitions, medians only; its whole output
# goes to $out/NAME.txt. False when the binary is missing or fails. The
# repetitions of ours and of the peer take turns in a random order, so a
# change in the machine's load falls on both sides rather than on one.
run() {
  local name="$1" binary="$2"
  shift 2
  local env=()
  while [ $# -gt 0 ] && [ "$1" != "--" ]; do env+=("$1"); shift; done
  [ $# -gt 0 ] && shift
  if [ ! -x "$binary" ]; then
    echo "$name: $binary is not built" | tee "$out/$name.txt" >&2
    return 1
  fi
  echo "load $(load_average)" > "$out/$name.load"
  echo ">> $name (load $(load_average))" >&2
  local interrupts
  interrupts=$(device_interrupts "$core")
  env "${env[@]}" taskset -c "$core" "$binary" --benchmark_repetitions=5 \
    --benchmark_report_aggregates_only=true --benchmark_enable_random_interleaving=true \
    --benchmark_color=false "$@" > "$out/$name.txt" 2>&1 || {
    echo "$name failed; see $out/$name.txt" >&2
    return 1
  }
  echo $(($(device_interrupts "$core") - interrupts)) > "$out/$name.irq"
}

# A row's last two columns: the load as the benchmark started and the device
# interrupts the measured processor handled while it ran.
loadof() { printf '%s\t%s' "$(cut -d' ' -f2 "$out/$1.load" 2>/dev/null || echo "-")" "$(cat "$out/$1.irq" 2>/dev/null || echo "-")"; }

# The closing table of a benchmark built on PeerTable.h: one row per pair
# (ours, its time, unit, peer, its time, unit, ratio, goal or "-", "!" when
# the ratio is above the goal).
peer_rows() {
  local name="$1" level="$2"
  awk -v level="$level" -v load="$(loadof "$name")" '
    /^Medians of the repetitions/ { table = 1; next }
    table && NF >= 8 && $7 ~ /^[0-9.]+$/ {
      goal = $8 == "-" ? "-" : "<= " $8 "x"
      met = $8 == "-" ? "-" : ($9 == "!" ? "NOT MET" : "met")
      printf "%s\t%s\t%s %s\t%s %s (%s)\t%s\t%s\t%s\t%s\n", $1, level, $2, $3, $5, $6, $4, $7, goal, met, load
    }' "$out/$name.txt" >> "$rows"
}

# The converter's closing table: each pair against memcpy (with the
# benchmark's goal for that ratio) and, for '2vuy'->'BGRA', against libyuv,
# whose goal is parity (the converter's table sets none for its peers).
pixconv_rows() {
  local name="$1" level="$2"
  awk -v level="$level" -v load="$(loadof "$name")" '
    /^size +pair/ { table = 1; next }
    table && $1 ~ /^(1080p|2160p)$/ {
      g = $6; over = g ~ /!$/; sub(/!$/, "", g)
      goal = g == "-" ? "-" : "<= " g "x"
      met = g == "-" ? "-" : (over ? "NOT MET" : "met")
      printf "%s %s\t%s\t%s ms\t%s ms (memcpy)\t%s\t%s\t%s\t%s\n", $2, $1, level, $3, $4, $5, goal, met, load
      if ($2 == "2vuy->BGRA" && $(NF - 2) == "UYVYToARGB") {
        ratio = $NF
        met = ratio + 0 > 1.0 ? "NOT MET" : "met"
        printf "%s %s\t%s\t%s ms\t%s ms (libyuv UYVYToARGB)\t%s\t<= 1.0x\t%s\t%s\n", $2, $1, level, $3, $(NF - 1),
               ratio, met, load
      }
    }' "$out/$name.txt" >> "$rows"
}

# Lumivane's whole analysis of one 1080 frame: an absolute goal, no peer. The
# median's CPU time, from the benchmark's own JSON; in the peer's place the
# cycles a frame took, the clock the thread got and the clock at which those
# cycles would meet the goal. The time follows the clock, which on a shared
# virtual machine moves with what the others do; the cycles hardly move.
lumivane_rows() {
  local name="$1"
  python3 - "$out/$name.json" "$(loadof "$name")" >> "$rows" << 'EOF'
import json, sys
runs = json.load(open(sys.argv[1]))["benchmarks"]
for r in runs:
    if r.get("aggregate_name") != "median" or not r["run_name"].startswith("BM_WholeFrame1080/"):
        continue
    ms = r["cpu_time"] * {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[r["time_unit"]]
    level = (r.get("label") or "").split(", ")[-1] or "-"
    cycles = f"{r['Mcycles']:.2f} Mcycles at {r['GHz']:.2f} GHz (2.5 ms at >= {r['Mcycles'] / 2.5:.2f} GHz)" \
        if "Mcycles" in r and "GHz" in r else "-"
    print(f"{r['run_name']} ({r.get('label', '')})\t{level}\t{ms:.3f} ms\t{cycles}\t-\t<= 2.5 ms\t"
          f"{'met' if ms <= 2.5 else 'NOT MET'}\t{sys.argv[2]}")
EOF
}

bin() { echo "$build/$1"; }

# The X server the start-up benchmark needs, away from the measured
# processor, on a display number no other server holds (low numbers are the
# usual choice of xvfb-run and desktops, whose servers want a cookie). It
# names its display once it takes clients.
display=""
start_display() {
  local n tries
  for n in $(seq 150 199) ""; do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || break
  done
  [ -n "$n" ] || { echo "no free X display number" >&2; return 1; }
  taskset -c "$aux_cores" Xvfb ":$n" -displayfd 3 -screen 0 1920x1200x24 -nolisten tcp \
    3> "$out/xvfb.display" > "$out/xvfb.txt" 2>&1 &
  children+=($!)
  for tries in $(seq 1 200); do
    if [ -s "$out/xvfb.display" ]; then
      display=":$(head -n1 "$out/xvfb.display")"
      # On a busy machine the first clients can still be refused: wait for
      # one that is answered (where xdpyinfo is installed).
      command -v xdpyinfo > /dev/null || return 0
      for tries in $(seq 1 100); do
        DISPLAY="$display" xdpyinfo > /dev/null 2>&1 && return 0
        sleep 0.2
      done
      break
    fi
    sleep 0.1
  done
  echo "Xvfb did not start; see $out/xvfb.txt" >&2
  return 1
}

has() { [[ " $only " == *" $1 "* ]]; }

start_loads
echo "measured on processor $core; $loads CPU-bound loop(s) on $load_cores; outputs in $out" >&2
echo "load average at the start: $(load_average)" >&2
on_core="$(devices_on "$core")"
[ -z "$on_core" ] || echo "warning: processor $core handles device interrupts: $on_core;" \
  "their handling falls into its figures (the irqs column); --core can pick one that handles none" >&2

if has pixconv; then
  for level in $levels; do
    extra=()
    # At the AVX2 level the memcpy yardstick keeps to AVX2 as well (glibc
    # would otherwise pick its EVEX forms); libyuv's UYVY path has no wider one.
    [ "$level" = avx2 ] && extra=(GLIBC_TUNABLES=glibc.cpu.hwcaps=-AVX512F,-AVX512VL,-AVX512BW,-AVX512DQ,-AVX512CD)
    run "pixconv-$level" "$(bin pixconv/pixconv_bench)" PIXCONV_SIMD="$level" "${extra[@]}" -- \
      '--benchmark_filter=^(1080p|2160p)/(R12[LB]->(2vuy|v210)|2vuy->BGRA)/(pixconv|memcpy|libyuv UYVYToARGB)(/|$)' &&
      pixconv_rows "pixconv-$level" "$level" || true
  done
fi
if has codecs; then
  run codecs "$(bin medialib/src/bench/medialib_codecs_bench)" -- --benchmark_filter=Decode &&
    peer_rows codecs - || true
fi
if has h264; then
  run h264 "$(bin medialib/src/bench/medialib_h264_bench)" -- \
    '--benchmark_filter=^(OursReaderAndDecoder|LibavcodecInProcess)(/|$)' && peer_rows h264 - || true
fi
if has dpx; then
  run dpx "$(bin medialib/src/bench/medialib_dpx_bench)" -- && peer_rows dpx - || true
fi
if has startup; then
  if start_display; then
    # The benchmark launches its programs in rounds itself, the order turning
    # each round, over one X connection held for the whole run (the server
    # does not reset between launches). Once more when it fails: its X
    # server may have been slow to take clients.
    { run startup "$(bin switchdesk/bench/switchdesk_startup_bench)" DISPLAY="$display" -- ||
      run startup "$(bin switchdesk/bench/switchdesk_startup_bench)" DISPLAY="$display" --; } &&
      peer_rows startup - || true
  fi
fi
if has lumivane; then
  run lumivane "$(bin lumivane/bench/lumivane_bench)" -- '--benchmark_filter=^BM_WholeFrame1080/[12](/|$)' \
    --benchmark_out="$out/lumivane.json" --benchmark_out_format=json && lumivane_rows lumivane || true
fi

stop_children
echo
echo "Processor $core, CPU time, median of 5; $loads CPU-bound loop(s) on processors $load_cores."
echo "Load average at the end: $(load_average); each row's load is the 1-minute average as it started,"
echo "its irqs the device interrupts processor $core handled while it ran."
{
  printf 'figure\tlevel\tours\tpeer\tratio\tgoal\tmet\tload\tirqs\n'
  cat "$rows"
} | column -t -s $'\t'
