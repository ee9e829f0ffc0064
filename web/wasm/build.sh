#!/usr/bin/env bash
# Builds the compiler as a WebAssembly module with Debian's emscripten and
# puts it where the page and web/cli.mjs load it: web/generated/tarvo32.mjs
# and web/generated/tarvo32.wasm.
#
#   web/wasm/build.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build="$root/build-wasm"
jobs=${TARVO_JOBS:-5}

# Debian's emscripten comes with its system libraries built, in a frozen
# cache that it only reads: a first run writes nothing outside the build
# tree, so the default cache (or the caller's EM_CACHE) serves as it is.

# Debian's emscripten runs its JavaScript tools with the Node.js on PATH,
# which may not look where Debian keeps their packages (acorn).
export NODE_PATH="${NODE_PATH:+$NODE_PATH:}/usr/share/nodejs"

emcmake cmake -S "$root" -B "$build" -DBUILD_TESTING=OFF -DCMAKE_BUILD_TYPE=Release >/dev/null 2>&1 ||
  { echo "configuring the WebAssembly build failed"; exit 1; }
cmake --build "$build" -j"$jobs" --target tarvo32_wasm
mkdir -p "$root/web/generated"
cp "$build/tarvo32.mjs" "$build/tarvo32.wasm" "$root/web/generated/"
echo "web/generated/tarvo32.mjs: $(wc -c <"$root/web/generated/tarvo32.mjs") bytes;" \
     "web/generated/tarvo32.wasm: $(wc -c <"$root/web/generated/tarvo32.wasm") bytes"
