#!/usr/bin/env bash
# Installs what is needed, builds the deliverables and demonstrates the
# converter on a small widget bundle (flatten, list, sign, verify, unflatten
# and compare with the original).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
# A build of its own: the demo root it trusts must not reach the engine that
# scripts/run.sh builds.
build=build-demo
demo="$build/demo-signing"

# Signing material for the demonstration, made once: a root authority, which
# this build trusts as its built-in root, and a signing certificate it issued.
if [ ! -f "$demo/signer.pem" ]; then
  mkdir -p "$demo"
  openssl req -x509 -newkey rsa:2048 -nodes -days 3650 -subj "/O=Tessellar Demo/CN=Tessellar Demo Root" \
    -keyout "$demo/root.key" -out "$demo/root.pem" 2>/dev/null
  openssl req -newkey rsa:2048 -nodes -subj "/O=Tessellar Demo/CN=Tessellar Demo Signer" \
    -keyout "$demo/signer.key" -out "$demo/signer.csr" 2>/dev/null
  openssl x509 -req -in "$demo/signer.csr" -CA "$demo/root.pem" -CAkey "$demo/root.key" \
    -CAcreateserial -days 825 -out "$demo/signer.pem" 2>/dev/null
fi

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSELLAR_TESTS=OFF \
  -DTESSELLAR_TRUST_ROOTS="$PWD/$demo/root.pem" >/dev/null
cmake --build "$build" -j "$(nproc)"

converter="$build/Engine/Converter/Source/converter"
sample=Engine/Converter/Source/Tests/fixtures/Hello.widget
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "== flatten $sample"
"$converter" -v -flat "$sample" -o "$work/Hello.wgt"
echo "== list"
"$converter" -list -v "$work/Hello.wgt"
echo "== sign"
"$converter" -sign -key "$demo/signer.key" -cert "$demo/signer.pem" "$work/Hello.wgt"
echo "== verify"
"$converter" -verify "$work/Hello.wgt"
echo "== unflatten"
"$converter" -v -unflat "$work/Hello.wgt" -o "$work/Hello.widget"
echo "== compare with the original"
diff -r "$sample" "$work/Hello.widget"
echo "The unflattened bundle equals the original."
