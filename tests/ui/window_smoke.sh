#!/usr/bin/env bash
# The real program on a real (virtual) display: its window comes up, and a
# click on "Exit" ends the program with status 0. Run under xvfb-run.
set -euo pipefail
program=$1

"$program" &
pid=$!
trap 'kill "$pid" 2>/dev/null || true' EXIT

window=$(timeout 20 xdotool search --sync --onlyvisible --limit 1 --name '^Morvane MD5 ActiveX/DLL$')
# The middle of "Exit", in window coordinates.
xdotool mousemove --window "$window" 300 152 click 1

for _ in $(seq 100); do
  if ! kill -0 "$pid" 2>/dev/null; then
    wait "$pid" # the program's own exit status, which set -e turns into ours
    trap - EXIT
    echo "window closed, exit status 0"
    exit 0
  fi
  sleep 0.1
done
echo "the window did not close on Exit" >&2
exit 1
