#!/usr/bin/env bash
# --help, --version and the usage errors of the real program, with no display
# at all: they must not need one.
set -uo pipefail
program=$1
version=$2
unset DISPLAY WAYLAND_DISPLAY
export QT_QPA_PLATFORM=xcb # would abort for want of a display, were it reached
failed=0
errors=$(mktemp)
trap 'rm -f "$errors"' EXIT

expect() { # status stdout-pattern stderr-pattern -- arguments...
  local status=$1 out=$2 err=$3
  shift 4
  local got_out got_err got_status
  got_out=$("$program" "$@" 2>"$errors")
  got_status=$?
  got_err=$(cat "$errors")
  if [ "$got_status" != "$status" ] || [[ ! "$got_out" =~ $out ]] || [[ ! "$got_err" =~ $err ]]; then
    echo "FAILED: $* -> status $got_status, stdout '$got_out', stderr '$got_err'" >&2
    failed=1
  else
    echo "ok: $*"
  fi
}

expect 0 "^MorvaneMD5Tool ${version//./\\.}\$" '^$' -- --version
expect 0 '^Usage: MorvaneMD5Tool \[options\] \[file\.\.\.\]' '^$' -- --help
expect 2 '^$' "Unknown option 'bogus'" -- --bogus
expect 2 '^$' 'needs at least one checksum list' -- --check
expect 2 '^$' 'file://server/a.iso: not the address of a file on this machine' -- file://server/a.iso
exit $failed
