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

# emscripten keeps the system libraries it builds on first use in its cache;
# where the default one cannot be written, the build tree holds one.
if [ -z "${EM_CACHE:-}" ]; then
  default_cache=$(python3 -c 'import sys; sys.path.insert(0, "/usr/share/emscripten"); from tools import config; print(config.CACHE)' 2>/dev/null || true)
  if [ -z "$default_cache" ] || ! { mkdir -p "$default_cache" && [ -w "$default_cache" ]; } 2>/dev/null; then
    export EM_CACHE="$build/emscripten-cache"
  fi
fi
# Debian's emscripten runs its JavaScript tools with the Node.js on PATH,
# which may not look where Debian keeps their packages (acorn).
export NODE_PATH="${NODE_PATH:+$NODE_PATH:}/usr/share/nodejs"

emcmake cmake -S "$root" -B "$build" -DBUILD_TESTING=OFF -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$jobs" --target tarvo32_wasm
mkdir -p "$root/web/generated"
cp "$build/tarvo32.mjs" "$build/tarvo32.wasm" "$root/web/generated/"
echo "web/generated/tarvo32.mjs: $(wc -c <"$root/web/generated/tarvo32.mjs") bytes;" \
     "web/generated/tarvo32.wasm: $(wc -c <"$root/web/generated/tarvo32.wasm") bytes"
