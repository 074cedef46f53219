#!/usr/bin/env bash
# Makes the picture of the dock for the README from the real engine: builds
# the engine, starts it on an Xvfb display of its own with the four sample
# widgets running and the dock open at the bottom of the screen, rests the
# pointer on the first tile (so that the controls slide out and the tile
# shows its buttons and its name) and saves what the screen shows around the
# dock as build/dock/dock.png, printing the path.
#   --readme   also copies the picture to Samples/dock.png, the README's.
# TESSELLAR_BUILD names another build folder (default build), TESSELLAR_JOBS
# the number of build jobs (default: one per processor).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

if [ -z "${TESSELLAR_RUN_IN_BUS:-}" ]; then
  scripts/install-deps.sh
  export TESSELLAR_RUN_IN_BUS=1
  exec dbus-run-session -- "$0" "$@"
fi

build=${TESSELLAR_BUILD:-build}
[ -e "$build/CMakeCache.txt" ] ||
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSELLAR_TESTS=OFF >/dev/null
cmake --build "$build" -j "${TESSELLAR_JOBS:-$(nproc)}" --target tessellar accept_widgets
engine="$build/Engine/Shell/tessellar"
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

# Always a display of its own, so that a desktop session is left alone.
unset DISPLAY
. scripts/own-display.sh
own_display dock-picture.sh
export GDK_BACKEND=x11 NO_AT_BRIDGE=1

# A home of its own, with the dock left open at the bottom centre, along the
# edge, without auto-hide.
export HOME="$root/$build/dock-home"
unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME
rm -rf "$HOME"
mkdir -p "$HOME/.config/tessellar"
cat >"$HOME/.config/tessellar/com.pelmo.tessellar.plist" <<'PLIST'
<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0">
<dict>
	<key>DockOpen</key>
	<true/>
	<key>DockAnchor</key>
	<integer>6</integer>
	<key>DockOrient</key>
	<integer>1</integer>
	<key>DockAutoHide</key>
	<false/>
	<key>SoundsEnabled</key>
	<false/>
</dict>
</plist>
PLIST
sample_paths=()
for name in "${samples[@]}"; do sample_paths+=("$root/Samples/$name.widget"); done
"$build/Tools/accept/accept_widgets" "$HOME/.config" "${sample_paths[@]}"

# The X side: the dock window's place, the pointer, the screen's pixels.
xhelper() {
  python3 - "$@" <<'PY'
import ctypes, ctypes.util, struct, sys, zlib

x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
xtst = ctypes.CDLL(ctypes.util.find_library("Xtst"))
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XDefaultRootWindow.restype = ctypes.c_ulong
x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x11.XInternAtom.restype = ctypes.c_ulong
x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x11.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                           ctypes.POINTER(ctypes.c_ulong),
                           ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                           ctypes.POINTER(ctypes.c_uint)]
x11.XGetWindowProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long,
                                   ctypes.c_long, ctypes.c_int, ctypes.c_ulong,
                                   ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_int),
                                   ctypes.POINTER(ctypes.c_ulong),
                                   ctypes.POINTER(ctypes.c_ulong),
                                   ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong))]
x11.XGetGeometry.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong)] + \
    [ctypes.POINTER(ctypes.c_int)] * 2 + [ctypes.POINTER(ctypes.c_uint)] * 4
x11.XGetImage.restype = ctypes.c_void_p
x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                          ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
x11.XFree.argtypes = [ctypes.c_void_p]
xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                                      ctypes.c_ulong]
x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]


class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_ubyte)),
                ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
                ("bits_per_pixel", ctypes.c_int)]


display = x11.XOpenDisplay(None)
if not display:
    sys.exit("no X display")
root = x11.XDefaultRootWindow(display)


def dock_frame():
    """x y width height of the first mapped window of the dock type."""
    type_atom = x11.XInternAtom(display, b"_NET_WM_WINDOW_TYPE", 0)
    dock_atom = x11.XInternAtom(display, b"_NET_WM_WINDOW_TYPE_DOCK", 0)
    parent, root_back = ctypes.c_ulong(), ctypes.c_ulong()
    children, count = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
    x11.XQueryTree(display, root, ctypes.byref(root_back), ctypes.byref(parent),
                   ctypes.byref(children), ctypes.byref(count))
    found = None
    for i in range(count.value):
        window = children[i]
        kind, fmt = ctypes.c_ulong(), ctypes.c_int()
        n, after = ctypes.c_ulong(), ctypes.c_ulong()
        data = ctypes.POINTER(ctypes.c_ulong)()
        if x11.XGetWindowProperty(display, window, type_atom, 0, 16, 0, 0, ctypes.byref(kind),
                                  ctypes.byref(fmt), ctypes.byref(n), ctypes.byref(after),
                                  ctypes.byref(data)) == 0 and data:
            if any(data[j] == dock_atom for j in range(n.value)):
                g_root = ctypes.c_ulong()
                x, y = ctypes.c_int(), ctypes.c_int()
                w, h, b, d = (ctypes.c_uint() for _ in range(4))
                x11.XGetGeometry(display, window, ctypes.byref(g_root), ctypes.byref(x),
                                 ctypes.byref(y), ctypes.byref(w), ctypes.byref(h),
                                 ctypes.byref(b), ctypes.byref(d))
                if w.value > 20:
                    found = (x.value, y.value, w.value, h.value)
            x11.XFree(data)
    if children:
        x11.XFree(children)
    return found


def grab(x, y, w, h, path):
    image = ctypes.cast(x11.XGetImage(display, root, x, y, w, h, 0xFFFFFFFF, 2),
                        ctypes.POINTER(XImage)).contents
    rows = bytearray()
    for row in range(h):
        rows.append(0)
        line = ctypes.string_at(ctypes.addressof(image.data.contents) + row * image.bytes_per_line,
                                w * 4)
        for col in range(w):
            b, g, r = line[4 * col], line[4 * col + 1], line[4 * col + 2]
            rows += bytes((r, g, b))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + \
            struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b""))


command = sys.argv[1]
if command == "dock":
    frame = dock_frame()
    if frame:
        print(*frame)
elif command == "pointer":
    xtst.XTestFakeMotionEvent(display, -1, int(sys.argv[2]), int(sys.argv[3]), 0)
    x11.XSync(display, 0)
elif command == "grab":
    grab(*(int(v) for v in sys.argv[2:6]), sys.argv[6])
PY
}

"$engine" &
engine_pid=$!
pids=("$engine_pid" "${pids[@]}")
if ! timeout 20 gdbus wait --session --timeout 20 org.tessellar.Engine; then
  echo "dock-picture.sh: the engine did not come up on the session bus." >&2
  exit 1
fi
for path in "${sample_paths[@]}"; do
  path=${path//\\/\\\\}
  path=${path//\'/\\\'}
  gdbus call --session --dest org.tessellar.Engine --object-path /org/tessellar/Engine \
    --method org.tessellar.Engine.OpenWidget "['$path']" >/dev/null
done

# The dock grows as the widgets start: wait for all four tiles.
frame=""
for _ in $(seq 1 100); do
  frame=$(xhelper dock)
  if [ -n "$frame" ] && [ "$(echo "$frame" | cut -d' ' -f3)" -ge $((4 * 79 + 70)) ]; then
    break
  fi
  sleep 0.2
done
if [ -z "$frame" ]; then
  echo "dock-picture.sh: the engine showed no dock." >&2
  exit 1
fi
read -r x y w h <<<"$frame"
# The pointer on the first tile: the controls slide out, the tile gets its
# buttons and the balloon its name; then the faces settle.
xhelper pointer $((x + 30 + 5 + 39)) $((y + 40))
sleep 3

out="$build/dock"
mkdir -p "$out"
# The dock and the balloon above it, with a margin.
top=$((y - 50))
xhelper grab $((x - 20)) "$top" $((w + 40)) $((y + h - top)) "$out/dock.png"
echo "The picture of the dock: $out/dock.png"
if [ "${1:-}" = "--readme" ]; then
  cp "$out/dock.png" Samples/dock.png
  echo "Copied to Samples/dock.png."
fi
kill "$engine_pid"
wait "$engine_pid" 2>/dev/null || true
