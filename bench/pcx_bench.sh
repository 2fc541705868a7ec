#!/usr/bin/env bash
# A 1024 x 768, 256-colour PCX converted whole to PCX: murv (with piped answers) against
# ImageMagick's convert doing the same conversion, in the same run. Prints the times, the
# ratio and murv's peak memory for this picture and for a small one.
#   bench/pcx_bench.sh [runs]       (builds murv in build/ if needed)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
runs="${1:-20}"
murv="$here/build/murv"
[ -x "$murv" ] || { cmake -S "$here" -B "$here/build" -DCMAKE_BUILD_TYPE=Release >/dev/null; cmake --build "$here/build" --target murv -j 8 >/dev/null; }
command -v convert >/dev/null || { echo "ImageMagick's convert is needed"; exit 1; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
convert -size 1024x768 -seed 7 plasma:fractal -colors 256 -type palette BIG.PCX
convert -size 64x48 -seed 7 plasma:fractal -colors 256 -type palette SMALL.PCX

now() { date +%s%N; }
time_runs() {  # command...
  local start end
  start=$(now)
  for _ in $(seq "$runs"); do "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }; done
  end=$(now)
  echo $(( (end - start) / runs / 1000 ))  # microseconds per run
}
# The answers come from a file, and OUT.PCX exists after the first run, so every timed run
# answers the overwrite question: only murv and convert are timed.
printf 'PCX\n\n\n\n\nOUT.PCX\nJ\nEINDE\n' > answers
murv_convert() { "$murv" BIG.PCX < answers; }
convert_convert() { convert BIG.PCX IM.PCX; }
murv_convert >/dev/null || { echo "murv failed" >&2; exit 1; }

murv_us=$(time_runs murv_convert)
convert_us=$(time_runs convert_convert)
echo "1024x768 256 colours, PCX to PCX, mean of $runs runs:"
echo "  murv     ${murv_us} us  ($(stat -c %s OUT.PCX) bytes)"
echo "  convert  ${convert_us} us  ($(stat -c %s IM.PCX) bytes)"
awk -v m="$murv_us" -v c="$convert_us" 'BEGIN { printf "  murv is %.1f times faster than convert (target: 3)\n", c / m }'

if [ -x /usr/bin/time ]; then
  for picture in SMALL.PCX BIG.PCX; do
    rss=$( { printf 'PCX\n\n\n\n\nO2.PCX\nEINDE\n' | /usr/bin/time -f %M "$murv" "$picture" >/dev/null; } 2>&1 | tail -n 1)
    rm -f O2.PCX
    echo "  murv peak memory for $picture: ${rss} KiB"
  done
fi
