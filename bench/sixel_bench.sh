#!/usr/bin/env bash
# A 1024 x 768, 256-colour picture written as sixel (device none) by murv, by libsixel's
# img2sixel (no dithering, 256 colours) and by ImageMagick, in one run: prints the best of
# several timings of each, the ratios and the output sizes.
#
# The sixel dialog takes regions narrower than 1024 columns, so all three encode columns
# 1 to 1023 of the picture. murv and ImageMagick read the same PCX; img2sixel cannot read
# PCX and gets the same pixels as a palette PNG.
#
#   bench/sixel_bench.sh [path/to/murv] [repetitions]
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
murv="$(realpath -m "${1:-$here/build/murv}")"
repetitions="${2:-7}"
for tool in convert ppmtopcx img2sixel; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 0; }
done
[ -x "$murv" ] || { echo "no murv binary at $murv (build first)"; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
convert -seed 11 -size 1024x768 plasma: +dither -colors 256 -depth 8 PICTURE.png
convert PICTURE.png ppm:- | ppmtopcx -8bit 2>/dev/null > PICTURE.PCX
convert PICTURE.PCX -crop 1023x768+0+0 +repage png8:PEER.png

# Seconds (with nanoseconds) of the fastest of $repetitions runs of the command.
best() {
  local fastest=""
  for _ in $(seq "$repetitions"); do
    local start end
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
    end=$(date +%s%N)
    local took=$((end - start))
    if [ -z "$fastest" ] || [ "$took" -lt "$fastest" ]; then fastest=$took; fi
  done
  echo "$fastest"
}

# destination, region 1-1023 x 1-768, magnifications 1 and 1, no device, the name, the
# overwrite question (OUT.SXL exists after the first run), the end
printf 'SIXEL\n\n1023\n\n\n\n\n\nOUT.SXL\nJ\nEINDE\n' > answers
run_murv() { "$murv" PICTURE.PCX < answers; }
run_img2sixel() { img2sixel -d none -p 256 -o IMG2SIXEL.SIX PEER.png; }
run_imagemagick() { convert PICTURE.PCX -crop 1023x768+0+0 sixel:MAGICK.SIX; }
run_murv >/dev/null || { echo "murv failed" >&2; exit 1; }
[ -s OUT.SXL ] || { echo "murv wrote no OUT.SXL" >&2; exit 1; }

murv_ns=$(best run_murv)
img2sixel_ns=$(best run_img2sixel)
magick_ns=$(best run_imagemagick)

seconds() { awk -v ns="$1" 'BEGIN { printf "%.4f s", ns / 1e9 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
size() { stat -c %s "$1"; }

echo "1023 x 768 pixels, 256 colours, best of $repetitions runs"
printf '%-12s %12s %10s bytes\n' "murv" "$(seconds "$murv_ns")" "$(size OUT.SXL)"
printf '%-12s %12s %10s bytes\n' "img2sixel" "$(seconds "$img2sixel_ns")" "$(size IMG2SIXEL.SIX)"
printf '%-12s %12s %10s bytes\n' "ImageMagick" "$(seconds "$magick_ns")" "$(size MAGICK.SIX)"
echo "img2sixel / murv   = $(ratio "$img2sixel_ns" "$murv_ns") (target at least 2)"
echo "ImageMagick / murv = $(ratio "$magick_ns" "$murv_ns") (target at least 5)"
echo "murv includes its analysis pass: the PCX is read twice, as every conversion does."
