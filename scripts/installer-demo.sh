#!/usr/bin/env bash
# Installs what is needed, builds the web installer against a maker
# certificate chain of its own, and installs a sample widget through a web
# page as a browser would: a loopback web server answers the plug-in's status
# check and serves the signed site-lock list, the install page, the maker's
# signed install script and a signed package holding the flattened, signed
# sample widget; pinsthost runs the page against the plug-in; the widget lands
# in the Widgets folder and the engine opens it (without a display, on an
# Xvfb server of its own, with a PNG picture of the widget's window).
#   DEMO_PORT: the loopback port of the web server (default 8457); it is
#   built into the plug-in as its status host. BUILD_JOBS: parallel build jobs.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && [ -z "${TESSELLAR_DEMO_IN_BUS:-}" ]; then
  scripts/install-deps.sh
  export TESSELLAR_DEMO_IN_BUS=1
  exec dbus-run-session -- "$0" "$@"
fi
[ -n "${TESSELLAR_DEMO_IN_BUS:-}" ] || scripts/install-deps.sh

port=${DEMO_PORT:-8457}
build=build-installer-demo
demo="$root/$build/demo"
site="$demo/site"
step() { echo; echo "== $*"; }

step "Making the maker's certificate chain with openssl"
mkdir -p "$demo" "$site"
if [ ! -f "$demo/maker.pem" ]; then
  openssl req -x509 -newkey rsa:2048 -nodes -days 3650 \
    -subj "/O=Tessellar Demo/CN=Tessellar Demo Issuer" \
    -keyout "$demo/issuer.key" -out "$demo/issuer.pem" 2>/dev/null
  openssl req -newkey rsa:2048 -nodes -subj "/O=Tessellar Demo/CN=Tessellar Demo Maker" \
    -keyout "$demo/maker.key" -out "$demo/maker.csr" 2>/dev/null
  openssl x509 -req -in "$demo/maker.csr" -CA "$demo/issuer.pem" -CAkey "$demo/issuer.key" \
    -set_serial 2 -days 825 -out "$demo/maker.pem" 2>/dev/null
fi
openssl x509 -in "$demo/issuer.pem" -noout -subject
openssl x509 -in "$demo/maker.pem" -noout -subject -issuer

# Signs a text as the maker: an S/MIME message with a detached signature,
# carrying the issuer's certificate too.
sign_smime() {
  openssl smime -sign -in "$1" -out "$2" -signer "$demo/maker.pem" -inkey "$demo/maker.key" \
    -certfile "$demo/issuer.pem"
}
# The file form of a signed list: its S/MIME message in Base64 lines.
signed_list() {
  local version=$1 out=$2
  cat >"$demo/list-$version.plist" <<LIST
<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>Version</key><string>$version</string>
<key>Http</key><dict>
<key>Order</key><array><string>allow</string></array>
<key>allow</key><dict><key>Sites</key><array><string>127.0.0.1</string></array></dict>
</dict></dict></plist>
LIST
  sign_smime "$demo/list-$version.plist" "$demo/list-$version.smime"
  base64 -w 64 "$demo/list-$version.smime" >"$out"
}

step "Signing the site-lock lists: version 1 ships with the plug-in, version 2 is served"
signed_list 1 "$demo/PSiteLock.signed.plist"
signed_list 2 "$site/PSiteLock.signed.plist"

step "Building the engine, the converter, the plug-in (pinned to the maker) and its helper"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSELLAR_TESTS=ON \
  -DPINSTMAC_MAKER_CERTIFICATE="$demo/maker.pem" -DPINSTMAC_ISSUER_CERTIFICATE="$demo/issuer.pem" \
  -DPINSTMAC_STATUS_HOST="127.0.0.1:$port" -DPINSTMAC_STATUS_SCHEME=http \
  -DPINSTMAC_SITELOCK_LIST="$demo/PSiteLock.signed.plist" \
  -DTESSELLAR_TRUST_ROOTS="$demo/issuer.pem" >/dev/null
cmake --build "$build" -j "${BUILD_JOBS:-$(nproc)}" --target tessellar converter PInstMac PelmoInstallerAgent \
  pinsthost window_snapshot accept_widgets
plugin="$build/plugins/Mac/PInstMac/libPInstMac.so"
engine="$build/Engine/Shell/tessellar"
converter="$build/Engine/Converter/Source/converter"
snapshot="$build/Tools/snapshot/window_snapshot"
echo "plug-in: $plugin"
echo "helper:  $build/plugins/Mac/PInstMac/PelmoInstallerAgent"

step "Flattening and signing the sample widget"
sample=Engine/Converter/Source/Tests/fixtures/Hello.widget
rm -f "$demo/Hello.widget"
"$converter" -flat "$sample" -o "$demo/Hello.widget"
"$converter" -sign -key "$demo/maker.key" -cert "$demo/maker.pem" "$demo/Hello.widget"
"$converter" -verify "$demo/Hello.widget"

step "Packing it into a package the maker signs (manifest, signature file, signature block)"
python3 - "$demo/Hello.widget" "$demo/package" <<'PY'
import base64, hashlib, os, sys
widget, out = sys.argv[1], sys.argv[2]
os.makedirs(out, exist_ok=True)
data = open(widget, "rb").read()
def b64(digest): return base64.b64encode(digest).decode()
section = ("Name: Hello.widget\nMD5-Digest: %s\nSHA1-Digest: %s\n"
           % (b64(hashlib.md5(data).digest()), b64(hashlib.sha1(data).digest())))
manifest = "Manifest-Version: 1.0\n\n" + section + "\n"
sf = ("Signature-Version: 1.0\n\nName: Hello.widget\nMD5-Digest: %s\nSHA1-Digest: %s\n\n"
      % (b64(hashlib.md5(section.encode()).digest()), b64(hashlib.sha1(section.encode()).digest())))
open(os.path.join(out, "manifest.mf"), "w").write(manifest)
open(os.path.join(out, "MAKER.sf"), "w").write(sf)
PY
openssl smime -sign -binary -noattr -outform DER -in "$demo/package/MAKER.sf" \
  -out "$demo/package/MAKER.rsa" -signer "$demo/maker.pem" -inkey "$demo/maker.key" \
  -certfile "$demo/issuer.pem"
python3 - "$demo" "$site/Hello.zip" <<'PY'
import os, sys, zipfile
demo, out = sys.argv[1], sys.argv[2]
with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
    z.write(os.path.join(demo, "package/manifest.mf"), "META-INF/manifest.mf")
    z.write(os.path.join(demo, "package/MAKER.sf"), "META-INF/MAKER.sf")
    z.write(os.path.join(demo, "package/MAKER.rsa"), "META-INF/MAKER.rsa")
    z.write(os.path.join(demo, "Hello.widget"), "Hello.widget")
for name in zipfile.ZipFile(out).namelist():
    print("  " + name)
PY

step "Signing the install script, and placing the install page"
cp plugins/Mac/PInstMac/Pages/install.html "$site/install.html"
sign_smime plugins/Mac/PInstMac/Pages/install.js "$site/install.js.signed"
echo "1 2 http://127.0.0.1:$port/PSiteLock.signed.plist" >"$demo/status.txt"

pids=()
cleanup() {
  local p
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
}
trap cleanup EXIT

step "Starting the web server on 127.0.0.1:$port"
python3 -u - "$site" "$demo/status.txt" "$port" <<'PY' &
import functools, http.server, sys
site, status, port = sys.argv[1], sys.argv[2], int(sys.argv[3])
class Handler(http.server.SimpleHTTPRequestHandler):
    def do_GET(self):
        if self.path.startswith("/bellwick/pinstaller/mac/plugin/"):
            body = open(status, "rb").read()
            self.send_response(200)
            self.send_header("Content-Type", "text/plain")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
            return
        super().do_GET()
    def log_message(self, format, *args):
        sys.stdout.write("  server: %s\n" % (format % args))
server = http.server.ThreadingHTTPServer(("127.0.0.1", port),
                                         functools.partial(Handler, directory=site))
server.serve_forever()
PY
pids+=($!)
for _ in $(seq 50); do
  python3 -c "import socket,sys; socket.create_connection(('127.0.0.1', $port), 1)" 2>/dev/null && break
  sleep 0.1
done

# A display of our own when there is none, and a home of its own for the run.
. scripts/own-display.sh
own_display installer-demo
export GDK_BACKEND=x11 NO_AT_BRIDGE=1
export HOME="$root/$build/demo-home"
unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME XDG_STATE_HOME
# The plug-in installs its list into the machine's configuration folder when
# it may: here that folder is the run's own as well.
export XDG_CONFIG_DIRS="$HOME/system-config"
rm -rf "$HOME"
mkdir -p "$HOME/.config" "$XDG_CONFIG_DIRS"
echo 'XDG_DOCUMENTS_DIR="$HOME/Documents"' >"$HOME/.config/user-dirs.dirs"
widgets="$HOME/Documents/Widgets"
mkdir -p "$widgets"

step "Running the install page in pinsthost"
page="http://127.0.0.1:$port/install.html?package=Hello.zip&widget=Hello.widget&folder=$widgets"
echo "page: $page"
if [ "$(id -u)" -ne 0 ]; then
  echo "(the helper asks for an administrator's password through polkit)"
fi
"$build/plugins/Mac/PInstMac/Tests/pinsthost" --seconds 60 "$plugin" "$page" 2>"$demo/pinsthost.log" |
  tee "$demo/page.txt"
grep -q "^log: Installed: " "$demo/page.txt" || {
  echo "installer-demo: the page did not install the widget (log: $demo/pinsthost.log)" >&2
  exit 1
}

step "The Widgets folder"
ls -l "$widgets"

step "Opening the installed widget in the engine"
installed="$widgets/Hello.widget"
# Nobody watches a run on a display of its own to answer the security prompt:
# the installed widget is recorded as accepted beforehand, as its "Use" would
# record it.
if [ "$headless" = 1 ]; then
  "$build/Tools/accept/accept_widgets" "$HOME/.config" "$installed"
fi
"$engine" &
engine_pid=$!
pids=("$engine_pid" "${pids[@]}")
timeout 20 gdbus wait --session --timeout 20 org.tessellar.Engine
installed=${installed//\\/\\\\}
installed=${installed//\'/\\\'}
gdbus call --session --dest org.tessellar.Engine --object-path /org/tessellar/Engine \
  --method org.tessellar.Engine.OpenWidget "['$installed']" >/dev/null
out="$root/$build/installed-widget"
# The widget's window shows once its process has started and drawn it.
for _ in $(seq 30); do
  sleep 1
  rm -rf "$out"
  mkdir -p "$out"
  "$snapshot" --children-of "$engine_pid" --out "$out" >/dev/null 2>&1 || true
  [ -f "$out/Hello.png" ] && break
done
echo "Pictures of the engine's widget windows:"
ls "$out"/*.png 2>/dev/null | sed 's/^/  /' || echo "  (none)"
kill "$engine_pid"
wait "$engine_pid" 2>/dev/null || true
if [ ! -f "$out/Hello.png" ]; then
  if [ "$headless" = 1 ]; then
    echo "installer-demo: the engine showed no window of the installed widget." >&2
    exit 1
  fi
  echo "The widget was installed through the page; the engine has not shown it yet (is its security prompt waiting for an answer?)."
  exit 0
fi
echo "The widget was installed through the page and opened by the engine."
