#!/usr/bin/env bash
# The real program started as the file managers' items start it, "--" before
# the paths, with names a shell or an option parser would mangle: each opens
# the list window on exactly those files, whose rows, copied, are what md5sum
# prints. Run under xvfb-run.
set -euo pipefail
program=$1
work=$(mktemp -d)
pid=
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

cd "$work"
for name in -display nowhere $'new\nline' "it's \"quoted\" \$(id)" $'caf\xe9.txt' plain; do
  printf '%s' "$name" >"$name"
done
md5sum -- -display nowhere >-reverse.md5

# $1 the window title (a regular expression), then the program's arguments.
# The rows expected are md5sum's for the files after "--", named relative to
# their folder as the window names them, or, for --check, the list's lines.
check() {
  local title=$1 expected
  shift
  if [ "$1" = --check ]; then
    expected=$(cat -- "${*: -1}")
  else
    local files=("${@:2}")
    expected=$(md5sum -- "${files[@]##*/}")
  fi
  "$program" "$@" &
  pid=$!
  local window
  window=$(timeout 20 xdotool search --sync --onlyvisible --limit 1 --name "$title") ||
    fail "no window titled '$title' for: $*"
  xdotool mousemove --window "$window" 300 200 click 1
  local copied=
  for _ in $(seq 100); do
    xdotool key ctrl+a ctrl+c
    sleep 0.1
    copied=$(xclip -o -selection clipboard 2>/dev/null || true)
    [ "$copied" = "$expected" ] && break
  done
  [ "$copied" = "$expected" ] || fail "copied rows for $*: '$copied', expected '$expected'"
  xdotool key ctrl+w
  wait "$pid" || fail "exit status $? for: $*"
  pid=
  echo "ok: $*"
}

# File managers pass absolute paths; typed in a shell, a name after "--" may
# start with a dash, and one of Qt's own options among them would end the
# program (-display) were Qt to read past "--".
check '^-display and nowhere — Morvane MD5$' -- -display nowhere
check '^new.line and it.s "quoted" \$\(id\) — Morvane MD5$' -- "$work/new
line" "$work/it's \"quoted\" \$(id)"
check '^-reverse\.md5 — Morvane MD5$' --check -- -reverse.md5
# A name that is not UTF-8 (Latin-1 from an old disk): opened by its bytes.
check '^caf.+\.txt and plain — Morvane MD5$' -- "$work/caf"$'\xe9'".txt" "$work/plain"
