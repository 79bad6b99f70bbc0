#!/usr/bin/env bash
# Installs what is missing, builds, runs every test headless, builds the core alone without Qt
# Widgets and runs its tests (so a widget include in the core fails here), then builds the
# Debian package and checks what it holds.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
export QT_QPA_PLATFORM=offscreen
cd "${BUILD_DIR:-$root/build}"
ctest --output-on-failure --parallel 2 --timeout 600
core="${CORE_BUILD_DIR:-$root/build-core}"
cmake -S "$root" -B "$core" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" \
    -DTALMOREN_CORE_ONLY=ON
cmake --build "$core"
(cd "$core" && ctest --output-on-failure --parallel 2 --timeout 600)
"$root/scripts/package.sh"
