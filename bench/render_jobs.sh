#!/usr/bin/env bash
# Files per second of lumo-render over one folder, rendered with 1 job and with more: how far a batch scales with
# the processors, and where it stops. Configured into the build folder as bench/lumo-bench-render-jobs, which
# `make bench` runs with the others. The figures are reported, never asserted.
set -euo pipefail

usage() {
  cat <<'TEXT'
Usage: lumo-bench-render-jobs [--build DIR] [--files N] [--seconds S] [--program N] [--jobs "J..."] [--repeat N]

Synthesises a folder of N stereo files (default 96) of S seconds each (default 8) at 44.1 kHz, renders the whole
folder through a program of DIR/plugin/ZorvexLumo.so (default program 6; DIR defaults to the build this script
was configured in) with `lumo-render --quiet --tail 0 -j J FOLDER --out-dir OUT` for each J (default 1, 2, 4, ...
up to the processors available, and that number), and prints per J the wall time of the whole process (best of
N runs, default 3), the files per second, the seconds of audio per second and the speed-up over one job.

Exit status: 0 done; 1 a tool is missing or a render failed; 2 usage error.
TEXT
}

build="@CMAKE_BINARY_DIR@"
files=96
seconds=8
program=6
jobs=
repeat=3
while [[ $# -gt 0 ]]; do
  case "$1" in
    --build) build=${2:?--build needs a folder}; shift 2 ;;
    --files) files=${2:?--files needs a value}; shift 2 ;;
    --seconds) seconds=${2:?--seconds needs a value}; shift 2 ;;
    --program) program=${2:?--program needs a value}; shift 2 ;;
    --jobs) jobs=${2:?--jobs needs a list}; shift 2 ;;
    --repeat) repeat=${2:?--repeat needs a value}; shift 2 ;;
    -h|--help) usage; exit 0 ;;
    *) echo "lumo-bench-render-jobs: unknown argument $1 (see --help)" >&2; exit 2 ;;
  esac
done
for number in "$files" "$repeat"; do
  [[ "$number" =~ ^[1-9][0-9]*$ ]] || { echo "lumo-bench-render-jobs: bad count $number" >&2; exit 2; }
done

render=$build/tools/render/lumo-render
generate=$build/tools/render/lumo-demo-input
plugin=$build/plugin/ZorvexLumo.so
for tool in "$render" "$generate" "$plugin"; do
  [[ -e "$tool" ]] || { echo "lumo-bench-render-jobs: $tool is missing; build first (make build)" >&2; exit 1; }
done

processors=$(nproc)
if [[ -z "$jobs" ]]; then
  for ((j = 1; j < processors; j *= 2)); do jobs+="$j "; done
  jobs+=$processors
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/in"
"$generate" --seconds "$seconds" "$work/in/000.wav"
for ((i = 1; i < files; i++)); do cp "$work/in/000.wav" "$(printf '%s/in/%03d.wav' "$work" "$i")"; done

# Wall seconds of the best of $repeat renders of the folder with $1 jobs.
best_seconds() {
  local best= run start end
  for ((run = 0; run < repeat; run++)); do
    rm -rf "$work/out"
    start=$(date +%s.%N)
    "$render" --plugin "$plugin" --quiet --program "$program" --tail 0 -j "$1" "$work/in" --out-dir "$work/out" \
      2>"$work/stderr" || { echo "lumo-bench-render-jobs: the render with $1 jobs failed" >&2; cat "$work/stderr" >&2; exit 1; }
    end=$(date +%s.%N)
    best=$(awk -v a="$best" -v s="$start" -v e="$end" 'BEGIN { t = e - s; print ((a == "" || t < a) ? t : a) }')
  done
  echo "$best"
}

echo "lumo-render over $files files of $seconds s, program $program, $processors processors available"
printf '%6s %10s %10s %14s %10s\n' jobs "wall s" "files/s" "audio s/s" speed-up
single=
for j in $jobs; do
  wall=$(best_seconds "$j")
  single=${single:-$wall}
  awk -v j="$j" -v w="$wall" -v n="$files" -v s="$seconds" -v one="$single" \
    'BEGIN { printf "%6d %10.3f %10.1f %14.0f %10.2f\n", j, w, n / w, n * s / w, one / w }'
done
