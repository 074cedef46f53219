#!/usr/bin/env bash
# Installs what is needed, builds the engine and starts it with the four
# sample widgets in Samples/, each in a process of its own.
#   On a desktop session they open on the desktop; the engine runs until it is
#   stopped (Ctrl-C).
#   Without a display, an Xvfb server is started for the run: the widgets run
#   for a few seconds, a PNG picture of each widget's window is saved under
#   build/samples/ (with all of them side by side in samples.png), the paths
#   are printed and the engine quits.
# The converter's demonstration is scripts/converter-demo.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

# The engine and its widgets talk over the session bus: make one when there
# is none (a private one, gone when this script ends).
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && [ -z "${TESSELLAR_RUN_IN_BUS:-}" ]; then
  scripts/install-deps.sh
  export TESSELLAR_RUN_IN_BUS=1
  exec dbus-run-session -- "$0" "$@"
fi
[ -n "${TESSELLAR_RUN_IN_BUS:-}" ] || scripts/install-deps.sh

build=build
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSELLAR_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)"

engine="$build/Engine/Shell/tessellar"
if [ ! -x "$engine" ]; then
  echo "run.sh: the engine executable (tessellar) is not part of this build yet; nothing to start." >&2
  exit 1
fi
snapshot="$build/Tools/snapshot/window_snapshot"
samples=(Clock Notes Monitor Feed)

pids=()
cleanup() {
  local p
  for p in "${pids[@]}"; do
    kill "$p" 2>/dev/null || true
  done
  for p in "${pids[@]}"; do
    wait "$p" 2>/dev/null || true
  done
}
trap cleanup EXIT

# A display of our own when there is none.
. scripts/own-display.sh
own_display run.sh
export GDK_BACKEND=x11

# A home of its own for a run without a desktop, so that the run leaves the
# user's widget settings alone.
if [ "$headless" = 1 ]; then
  export HOME="$root/$build/run-home"
  unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME
  # No accessibility bus for a run that nobody sees.
  export NO_AT_BRIDGE=1
  mkdir -p "$HOME"
fi

# Without a desktop there may be no network either: the feed reader reads a
# feed served from this machine, set as its address in the run's own home.
if [ "$headless" = 1 ]; then
  exec 4< <(python3 -u -c '
import functools, http.server, sys
handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=sys.argv[1])
handler.func.log_message = lambda *args: None
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
print(server.server_address[1])
server.serve_forever()
' "$root/Samples" & echo "pid $!")
  feed_port=""
  for _ in 1 2; do
    read -r -u 4 line || break
    case "$line" in
      pid\ *) pids+=("${line#pid }") ;;
      *) feed_port=$line ;;
    esac
  done
  # And a note to show, unless the run's note was changed before.
  notes="$HOME/.local/share/Pelmo Tessellar/Widgets/Notes.widget"
  if [ ! -e "$notes/note.txt" ]; then
    mkdir -p "$notes"
    printf 'Water the plants\nCall Ada at five\nWrite a widget\n' >"$notes/note.txt"
  fi
  prefs="$HOME/.config/tessellar/Pelmo Tessellar"
  mkdir -p "$prefs"
  cat >"$prefs/Feed.widget.plist" <<PLIST
<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0">
<dict>
	<key>Pref-feedURL</key>
	<string>http://127.0.0.1:$feed_port/demo-feed.xml</string>
</dict>
</plist>
PLIST
fi

# Nobody watches a run without a desktop to answer the security prompt: the
# samples are recorded as accepted beforehand, as its "Use" would record them.
if [ "$headless" = 1 ]; then
  sample_paths=()
  for name in "${samples[@]}"; do sample_paths+=("$root/Samples/$name.widget"); done
  "$build/Tools/accept/accept_widgets" "$HOME/.config" "${sample_paths[@]}"
fi

"$engine" &
engine_pid=$!
pids=("$engine_pid" "${pids[@]}")
if ! timeout 20 gdbus wait --session --timeout 20 org.tessellar.Engine; then
  echo "run.sh: the engine did not come up on the session bus." >&2
  exit 1
fi
# OpenWidget takes a list of paths, written here as a GVariant text.
for name in "${samples[@]}"; do
  path="$root/Samples/$name.widget"
  path=${path//\\/\\\\}
  path=${path//\'/\\\'}
  gdbus call --session --dest org.tessellar.Engine --object-path /org/tessellar/Engine \
    --method org.tessellar.Engine.OpenWidget "['$path']" >/dev/null
done

if [ "$headless" = 0 ]; then
  echo "The engine runs with the sample widgets (pid $engine_pid). Stop it with Ctrl-C."
  wait "$engine_pid"
  exit 0
fi

# Let the widgets start, draw and tick for a few seconds.
sleep 5
out="$build/samples"
rm -rf "$out"
mkdir -p "$out"
echo "Pictures of the sample widgets:"
"$snapshot" --children-of "$engine_pid" --out "$out"
kill "$engine_pid"
wait "$engine_pid" 2>/dev/null || true
echo "The engine has quit."
