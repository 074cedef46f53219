#!/usr/bin/env bash
# Runs a Windows program under wine in the given prefix, making the prefix on
# first use. Wine's own messages are silenced (they would mix with the
# program's exact texts) and no add-on installers are offered.
#   scripts/wine-run.sh PREFIX program.exe [arguments...]
set -euo pipefail
prefix=$(realpath -m "$1")
shift
export WINEPREFIX=$prefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$(dirname "$prefix")"
# Several tests may start at once: one of them makes the prefix.
(
  flock 9
  if [ ! -f "$prefix/system.reg" ]; then
    wineboot -i >/dev/null 2>&1 || true
    wineserver -w
  fi
) 9>"$prefix.lock"
exec wine "$@"
