#!/usr/bin/env bash
# Installs what is needed, builds everything and runs every test.
#   scripts/test.sh               sanitizer build (address + undefined), all tests
#   scripts/test.sh --plain       plain build, all tests
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

mode=sanitize
[ "${1:-}" = "--plain" ] && mode=plain
build=build-test-$mode
sanitize=OFF
[ $mode = sanitize ] && sanitize=ON

jobs=$(nproc)
# The Windows converter, cross-built; the converter's tests run it under wine
# beside the Linux one.
windows=build-test-windows
cmake -S . -B "$windows" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DTESSELLAR_TESTS=ON >/dev/null
cmake --build "$windows" -j "$jobs"

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTESSELLAR_SANITIZE=$sanitize -DTESSELLAR_TESTS=ON \
  -DTESSELLAR_WINDOWS_BUILD="$PWD/$windows" >/dev/null
cmake --build "$build" -j "$jobs"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export GDK_BACKEND=x11
# As scripts/run.sh sets it up for a run nobody sees: no accessibility bus,
# a home of its own (so that no test reads or writes the user's settings) and
# a temporary folder of its own, which must be empty again at the end.
export NO_AT_BRIDGE=1
export HOME="$PWD/$build/test-home"
unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME XDG_STATE_HOME
rm -rf "$HOME"
mkdir -p "$HOME"
TMPDIR=$(mktemp -d "${TMPDIR:-/tmp}/tessellar-tests.XXXXXX")
# Open to every user, as /tmp is: some tests run programs as another user.
chmod 1777 "$TMPDIR"
export TMPDIR
trap 'rm -rf "$TMPDIR"' EXIT
# Tests that open windows need a display, those that use the session bus a bus.
# The display must not reset when its last client leaves: a test connecting
# during the reset would find no server.
xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" \
  dbus-run-session -- \
  ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 300
left=$(find "$TMPDIR" -mindepth 1 -maxdepth 1)
if [ -n "$left" ]; then
  echo "test.sh: warning: the tests left these in the temporary folder:" >&2
  echo "$left" >&2
fi
# The Windows layer's own tests, under wine in a prefix of the Windows build.
ctest --test-dir "$windows" --output-on-failure --timeout 300
