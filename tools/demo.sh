#!/usr/bin/env bash
# make demo: runs the real gyrotap module for a few seconds of simulated
# time against the virtual gyro, in a fresh folder, and shows what came out.
#
#   tools/demo.sh [BUILD_DIR]     (default: build)
set -euo pipefail

build=${1:-build}
sim=$build/tools/gyrotap-sim/gyrotap-sim
check=$build/tools/gyrotap-check/gyrotap-check
for file in "$sim" "$build/gyrotap.mexa64" "$build/tools/virtual-gyro/virtual-gyro" "$check"; do
  if [ ! -e "$file" ]; then
    echo "demo: $file is missing; run 'make build' first" >&2
    exit 1
  fi
done
sim=$(cd "$(dirname "$sim")" && pwd)/$(basename "$sim")
check=$(cd "$(dirname "$check")" && pwd)/$(basename "$check")

mkdir -p "$build"
folder=$(cd "$build" && pwd)/demo-$(date +%Y%m%d-%H%M%S)-$$
mkdir "$folder"
cd "$folder"

# A command profile that turns the table, 5 s at a step of 10 ms: drive up,
# hold, reverse, stop. The block sends part A plus part B.
awk 'BEGIN {
  print "commandA,commandB,stepTime"
  for (k = 0; k < 500; k++) {
    t = k / 100
    if (t < 1.0)      { a = int(100 * t); b = 20 }   # drive up
    else if (t < 2.0) { a = 100; b = 20 }            # hold
    else if (t < 3.5) { a = -100; b = -20 }          # reverse
    else              { a = 0; b = 0 }               # stop
    printf "%d,%d,%.2f\n", a, b, t
  }
}' > profile.csv

plot=(--plot turntable.png)
if ! command -v gnuplot > /dev/null; then
  plot=()
fi

echo "demo: running gyrotap-sim in $folder"
echo "demo: the block's start lets the device settle for 2 s + 8 s first"
"$sim" --inputs profile.csv --trace trace.csv --seed 7 "${plot[@]}" > outputs.csv

echo
echo "== the first rows of outputs.csv (rate in deg/s; angle in deg, relative to the run's first reading) =="
head -n 8 outputs.csv
echo "... $(($(wc -l < outputs.csv) - 1)) rows"
echo
echo "== debug.txt, as the block left it (each angle the device's own, before the run's first reading is taken off) =="
head -n 8 debug.txt
echo "..."
tail -n 3 debug.txt
echo
echo "demo: outputs   $folder/outputs.csv"
echo "demo: log       $folder/debug.txt"
echo "demo: device    $folder/trace.csv"
if [ ${#plot[@]} -gt 0 ]; then
  echo "demo: plot      $folder/turntable.png"
else
  echo "demo: no plot: gnuplot is not installed (apt-get install gnuplot-nox)"
fi
echo "demo: what the log says: $check log $folder/debug.txt"
echo "demo: the programs are $(dirname "$(dirname "$sim")")/<name>/<name> (gyrotap-sim, gyrotap-check, virtual-gyro); make install puts them on PATH (as root, or make install PREFIX=\$HOME/.local)"
