#!/usr/bin/env bash
# The figures of the c(s) speed goals for two builds side by side, the
# builds taking turns so that the load of each moment falls on both: each
# figure's median over the repeats and, in brackets, its least (other work on
# the machine only ever adds time), and the ratio of the medians; the load
# average before and after:
#   1  c(s) at resolution 200, 100 scans x 1000 points, 8 threads (wall s),
#      the same on 1 thread, their ratio, and the CPU s of the Run's own
#      thread on 8 (its serial part)
#   2  c(v) beside c(s), 30 x 400 points, 8 threads (wall s of each, c(v)/c(s),
#      and the same ratio of their CPU s, which the load of the machine
#      disturbs less)
#   3  one species at the default settings (CPU ms: its wall time on a loaded
#      machine is mostly the waits for a processor)
#   4  the unattended Run of 400 x 1000 (CPU s, page faults and its peak
#      resident memory per data point in kB), against four c(s) Runs of
#      100 x 1000 at resolution 100 on one thread (CPU s, and page faults
#      per Run)
# usage: bench/side_by_side.sh BEFORE_BUILD [AFTER_BUILD] [REPEATS]
# (ROWS=4 before it: row 4 alone, each repeat a c(s) Run and the program
# of each build in turn, so that the load of the moment falls on all four)
# BEFORE_BUILD is a build folder of the state to compare with, e.g.
#   git worktree add /tmp/before <commit> && cmake -S /tmp/before -B /tmp/before/build -G Ninja \
#     -DCMAKE_BUILD_TYPE=Release && cmake --build /tmp/before/build --target tarnel bench_conti_run \
#     bench_electrophoresis_run bench_lamm
# (or a folder holding those four programs). Nothing is asserted.
# RT=1 before it runs row 1's c(s) Runs at real-time priority (chrt -f 5,
# which needs the right to raise it): on a machine busy with other work the
# Run on 8 threads then has the processors it asks for, so that its wall time
# and the ratio to one thread are those of a quiet machine as nearly as a
# busy one can give them (one thread still shares the memory with the other
# work, so the ratio comes out somewhat low). Each such program holds the
# processors for about half a second.
set -uo pipefail
before=${1:?usage: side_by_side.sh BEFORE_BUILD [AFTER_BUILD] [REPEATS]}
after=${2:-$(cd "$(dirname "$0")/.." && pwd)/build}
repeats=${3:-5}
before=$(cd "$before" && pwd) && after=$(cd "$after" && pwd) || exit 2
export QT_QPA_PLATFORM=offscreen
program() {  # build folder, program name
  for p in "$1/bench/$2" "$1/$2"; do [ -x "$p" ] && { echo "$p"; return; }; done
  echo "missing: $1 $2" >&2; exit 2
}
# Counters $3 (or the time where one is "time", the CPU time where "cpu";
# several apart by spaces, printed so) of one repetition of benchmark $2 of program $1; counters in
# milliseconds ("12.3m") as seconds, in thousands ("12.3k") as numbers.
# (Run through the command in the array pre, when it holds one.)
figure() {
  "${pre[@]}" "$1" --benchmark_filter="$2\$" 2>/dev/null |
    awk -v cs="$3" '$1 ~ /^BM_/ {
      n = split(cs, c, " ")
      for (k = 1; k <= n; ++k) {
        if (c[k] == "time") { v[k] = $2; continue }
        if (c[k] == "cpu") { v[k] = $4; continue }
        for (i = 1; i <= NF; i++)
          if (index($i, c[k] "=") == 1) {
            x = substr($i, length(c[k]) + 2)
            v[k] = x ~ /m$/ ? substr(x, 1, length(x) - 1) / 1000 : x ~ /k$/ ? substr(x, 1, length(x) - 1) * 1000 : x
          }
      }
    } END { for (k = 1; k <= n; ++k) printf "%s%s", v[k], k < n ? " " : "\n" }'
}
# $2 joins the values of v[side.key].
keep() { [ -n "$2" ] && v[$1]="${v[$1]:-} $2"; }
# The median of the values of key $1 (the mean of the middle two of an even count).
median() {
  tr ' ' '\n' <<<"${v[$1]:-}" | grep . | sort -g |
    awk '{ x[NR] = $1 } END { if (NR) printf "%.4g", NR % 2 ? x[(NR + 1) / 2] : (x[NR / 2] + x[NR / 2 + 1]) / 2 }'
}
least() { tr ' ' '\n' <<<"${v[$1]:-}" | grep . | sort -g | awk 'NR == 1 { printf "%.4g", $1 }'; }
# The ratio b / a of two figures.
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a > 0) printf "%.3f", b / a }'; }
row() {  # label, key
  local b a
  b=$(median "before.$2") a=$(median "after.$2")
  printf '%-52s %21s %21s %7s\n' "$1" "$b ($(least "before.$2"))" "$a ($(least "after.$2"))" "$(ratio "$b" "$a")"
}

pre=() rt=()
[ "${RT:-0}" = 1 ] && rt=(chrt -f 5)
cs=BM_ContiRun/res:200/scans:100/points:1000/threads:8/pool:0/iterations:2/real_time
cs200one=BM_ContiRun/res:200/scans:100/points:1000/threads:1/pool:0/iterations:2/real_time
cs1=BM_ContiRun/res:100/scans:100/points:1000/threads:1/pool:0/iterations:2/real_time
ep=BM_DistributionRun/kind:%d/threads:8/iterations:2/real_time
one=BM_LammStaticDefaultSettings
declare -A v
declare -a e ecpu
rows=${ROWS:-1234}
# The unattended Run: the set bench_serial_fit makes.
set400=${TMPDIR:-/tmp}/tarnel_bench_serial/large400
if [ ! -f "$set400/params.xml" ]; then
  "$(program "$after" bench_serial_fit)" --benchmark_filter='BM_UnattendedRun/scans:400' >/dev/null 2>&1
fi
home=${TMPDIR:-/tmp}/tarnel_bench_serial/home
mkdir -p "$home"
loadBefore=$(cut -d' ' -f1-3 /proc/loadavg)
# The two builds take turns, so that the load of the machine falls on both.
for ((k = 0; k < repeats; ++k)); do
  for side in before after; do
    dir=${!side}
    if [ "$rows" != 4 ]; then
      pre=("${rt[@]}")
      line=$(figure "$(program "$dir" bench_conti_run)" "$cs" "total_s main_cpu_s")
      keep "$side.cs" "${line% *}"
      keep "$side.csmain" "${line#* }"
      one200=$(figure "$(program "$dir" bench_conti_run)" "$cs200one" total_s)
      keep "$side.csone" "$one200"
      keep "$side.cseight" "$(ratio "$one200" "${line% *}")"
      pre=()
      for kind in 0 1; do
        line=$(figure "$(program "$dir" bench_electrophoresis_run)" "$(printf "$ep" $kind)" "total_s cpu_s")
        keep "$side.e$kind" "${line% *}"
        keep "$side.e${kind}cpu" "${line#* }"
        e[$kind]=${line% *} ecpu[$kind]=${line#* }
      done
      keep "$side.cvcs" "$(ratio "${e[0]}" "${e[1]}")"
      keep "$side.cvcscpu" "$(ratio "${ecpu[0]}" "${ecpu[1]}")"
      keep "$side.one" "$(figure "$(program "$dir" bench_lamm)" "$one" cpu)"
    fi
    line=$(figure "$(program "$dir" bench_conti_run)" "$cs1" "cpu_s faults")
    keep "$side.cs1" "${line% *}"
    keep "$side.cs1faults" "${line#* }"
    t=$( (cd "$set400" && TARNEL_HOME=$home /usr/bin/time -f '%U %S %R %M' "$(program "$dir" tarnel)" bench params.xml \
          >/dev/null 2>"$home/time.$side") ; tail -1 "$home/time.$side" | awk '{ print $1 + $2, $3, $4 / 400000 }')
    read -r cpu faults kb <<<"$t"
    keep "$side.run" "$cpu"
    keep "$side.runratio" "$(ratio "$(awk -v c="${line% *}" 'BEGIN { print 4 * c }')" "$cpu")"
    keep "$side.runfaults" "$faults"
    keep "$side.runkb" "$kb"
  done
done
printf 'load average (1, 5, 15 min): %s before, %s after\n' "$loadBefore" "$(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-52s %21s %21s %7s\n' "median (least) of $repeats" before after ratio
if [ "$rows" != 4 ]; then
  row "1 c(s) res 200, 100 x 1000, 8 threads (s)" cs
  row "1 c(s) res 200, 100 x 1000, 1 thread (s)" csone
  row "1 8 threads / 1 thread (wall)" cseight
  row "1 the Run's own thread on 8 threads (CPU s)" csmain
  row "2 c(s) 30 x 400, 8 threads (s)" e0
  row "2 c(v) 30 x 400, 8 threads (s)" e1
  row "2 c(v) / c(s)" cvcs
  row "2 c(s) 30 x 400, 8 threads (CPU s)" e0cpu
  row "2 c(v) 30 x 400, 8 threads (CPU s)" e1cpu
  row "2 c(v) / c(s) (CPU)" cvcscpu
  row "3 one species, default settings (CPU ms)" one
fi
row "4 c(s) res 100, 100 x 1000, 1 thread (CPU s)" cs1
row "4 unattended Run 400 x 1000 (CPU s)" run
row "4 unattended Run / four c(s) Runs" runratio
row "4 c(s) res 100, 100 x 1000, 1 thread (page faults)" cs1faults
row "4 unattended Run 400 x 1000 (page faults)" runfaults
row "4 unattended Run 400 x 1000 (peak kB per data point)" runkb
