#!/bin/sh
# The analyzer in the standalone program on a real X server (Xvfb): the window is resized with
# xdotool, and in a dump of it (xwd) the waveform must have grown by exactly as much as the window.
#
#   resize_under_x.sh TELVASCO LIBDIR
set -eu
here=$(cd "$(dirname "$0")" && pwd)
if [ "${1:-}" != --inside ]; then
  telvasco=$1 libdir=$2
  for tool in xvfb-run xdotool xwd python3; do
    command -v $tool >/dev/null 2>&1 || { echo "$tool is not installed: not tried"; exit 77; }
  done
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/telva-resize.XXXXXX")
  trap 'rm -rf "$scratch"' EXIT
  status=0
  xvfb-run -a -s "-screen 0 1800x1300x24" sh "$0" --inside "$telvasco" "$libdir" "$scratch" || status=$?
  exit $status
fi
telvasco=$2 libdir=$3 scratch=$4
export HOME="$scratch/home" XDG_RUNTIME_DIR="$scratch/run" XDG_CONFIG_HOME="$scratch/home/config"
export LIBPATH="$libdir" TELVA_AUDIO=null QT_QPA_PLATFORM=xcb
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

# Ten seconds of a 16-bit stereo tone, so that every column shows a line across the zero line.
python3 - "$scratch/tone.wav" <<'PY'
import math, struct, sys
rate, n = 44100, 441000
frames = b''.join(struct.pack('<hh', int(20000 * math.sin(i / 7.0)), int(15000 * math.sin(i / 11.0))) for i in range(n))
head = b'RIFF' + struct.pack('<I', 36 + len(frames)) + b'WAVEfmt ' + struct.pack('<IHHIIHH', 16, 1, 2, rate, rate * 4, 4, 16)
open(sys.argv[1], 'wb').write(head + b'data' + struct.pack('<I', len(frames)) + frames)
PY

"$telvasco" "$scratch/tone.wav" &
pid=$!
trap 'kill $pid 2>/dev/null || true' EXIT
window=$(timeout 30 xdotool search --sync --name "RIR Odiza Vazav" | head -n 1)
[ -n "$window" ] || { echo "no window"; exit 1; }

# Polls the window's dump until the waveform is as much narrower than the window as wanted (or,
# with no figure, until a waveform is there); prints the two widths. Gives up after 30 s.
measure() {
  want=${1:-}
  tries=0
  while :; do
    xwd -id "$window" -silent > "$scratch/shot.xwd"
    set -- $(python3 "$here/waveform_width.py" "$scratch/shot.xwd")
    wave=$1 win=$2
    if [ "$wave" -gt 100 ] && { [ -z "$want" ] || [ $((win - wave)) -eq "$want" ]; }; then
      echo "$wave $win"
      return 0
    fi
    tries=$((tries + 1))
    [ $tries -lt 300 ] || { echo "waveform $wave, window $win, wanted a margin of ${want:-any}" >&2; return 1; }
    sleep 0.1
  done
}

set -- $(measure)
margin=$(($2 - $1))
echo "default size: waveform $1 of a window $2 pixels wide"
for size in "1100 760" "1600 900" "700 560"; do
  set -- $size
  xdotool windowsize "$window" "$1" "$2"
  got=$(measure "$margin") || exit 1
  echo "window resized to $1 x $2: waveform and window $got"
done
kill $pid
wait $pid 2>/dev/null || true
echo "the waveform grew and shrank with the window"
