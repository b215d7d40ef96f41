#!/usr/bin/env bash
# The real program started as a launcher or a shell starts it, with a folder,
# a checksum list, two files, or --files alone: only the file list window
# comes up, titled with what it holds; its rows, all selected and copied, are
# what md5sum prints; Ctrl+W closes it and the program ends with status 0, at
# once even in the middle of a long read. Run under xvfb-run.
set -euo pipefail
program=$1
work=$(mktemp -d)
pid=
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT
# The window keeps its size and columns; never in the user's own settings.
export XDG_CONFIG_HOME=$work/config

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

mkdir -p "$work/photos/sub"
printf alpha >"$work/photos/a.jpg"
printf beta >"$work/photos/b c.jpg"
printf gamma >"$work/photos/sub/z.png"
(cd "$work/photos" && md5sum a.jpg 'b c.jpg' sub/z.png) >"$work/folder.expected"

# $1 the title, $2 the expected copy (a file), then the program's arguments.
# Copies every row once the last one is in, compares, closes the window.
check() {
  local title=$1 expected=$2
  shift 2
  "$program" "$@" &
  pid=$!
  local window
  window=$(timeout 20 xdotool search --sync --onlyvisible --limit 1 --name "^$title\$") ||
    fail "no window titled '$title' for: $*"
  if xdotool search --onlyvisible --name 'ActiveX/DLL' >/dev/null; then
    fail "the main window came up too for: $*"
  fi
  # No window manager gives it the focus: a click in the table does.
  xdotool mousemove --window "$window" 300 200 click 1
  local copied=
  for _ in $(seq 100); do
    xdotool key ctrl+a ctrl+c
    sleep 0.1
    copied=$(xclip -o -selection clipboard 2>/dev/null || true)
    [ "$copied" = "$(cat "$expected")" ] && break
  done
  [ "$copied" = "$(cat "$expected")" ] || fail "copied rows for $*: '$copied'"
  close_and_wait "$window" "$*"
  echo "ok: $*"
}

close_and_wait() {
  xdotool mousemove --window "$1" 300 200 click 1 key ctrl+w
  for _ in $(seq 50); do
    if ! kill -0 "$pid" 2>/dev/null; then
      wait "$pid" || fail "exit status $? for: $2"
      pid=
      return
    fi
    sleep 0.1
  done
  fail "still running 5 s after the window closed: $2"
}

check "photos — Morvane MD5" "$work/folder.expected" "$work/photos"
cp "$work/folder.expected" "$work/photos/MD5SUMS"
check "MD5SUMS — Morvane MD5" "$work/folder.expected" --check "file://${work// /%20}/photos/MD5SUMS"
(cd "$work/photos" && md5sum a.jpg 'b c.jpg') >"$work/pair.expected"
check "a.jpg and b c.jpg — Morvane MD5" "$work/pair.expected" "$work/photos/a.jpg" "$work/photos/b c.jpg"

# As the applications menu starts it: an empty window to add files to.
"$program" --files &
pid=$!
window=$(timeout 20 xdotool search --sync --onlyvisible --limit 1 \
  --name '^Files and checksum lists — Morvane MD5$') || fail "no empty window for --files"
close_and_wait "$window" "--files"
echo "ok: --files"

# A sparse terabyte takes minutes to read: closing does not wait for it.
mkdir "$work/big" && truncate -s 1T "$work/big/huge"
"$program" "$work/big" &
pid=$!
window=$(timeout 20 xdotool search --sync --onlyvisible --limit 1 --name '^big — Morvane MD5$') ||
  fail "no window for the big folder"
sleep 1
close_and_wait "$window" "closing mid-read"
echo "ok: closing mid-read"
