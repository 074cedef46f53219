#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the benchmarks need.
# Idempotent: quiet when everything is already there.
set -euo pipefail
packages=(
  g++ cmake ninja-build pkg-config ccache clang-format git
  libgtest-dev libgmock-dev libbenchmark-dev
  libmozjs-102-dev libsqlite3-dev libcairo2-dev libpango1.0-dev libgtk-3-dev
  libgdk-pixbuf-2.0-dev libsoup-3.0-dev glib-networking libssl-dev zlib1g-dev
  libminizip-dev libiniparser-dev libxml2-dev libsecret-1-dev
  # Spell checking of text areas, and the dictionary its tests check against.
  libgspell-1-dev hunspell-en-us
  libx11-dev libxext-dev libxtst-dev libspeechd-dev libgstreamer1.0-dev libpulse-dev
  xvfb xauth dbus at-spi2-core openssl openbox
  fonts-liberation2 fonts-dejavu-core locales
  desktop-file-utils shared-mime-info
  g++-mingw-w64-x86-64 wine wine64 googletest
  # The installer helper asks for administrator rights through polkit.
  pkexec polkitd
  # The installer demonstration serves its site and talks to the engine.
  python3 libglib2.0-bin
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO=sudo
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
