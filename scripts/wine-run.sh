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
# Wine's server keeps its socket folder in the temporary folder and outlives
# the program: it goes beside the prefix, so that no run leaves it behind in
# the caller's temporary folder.
export TMPDIR=$prefix.tmp
mkdir -p "$(dirname "$prefix")" "$TMPDIR"
# Several tests may start at once: one of them makes the prefix.
(
  flock 9
  if [ ! -f "$prefix/system.reg" ]; then
    wineboot -i >/dev/null 2>&1 || true
    wineserver -w
  fi
) 9>"$prefix.lock"
exec wine "$@"
