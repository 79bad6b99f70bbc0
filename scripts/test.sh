#!/usr/bin/env bash
# Installs what is missing, builds, runs every test headless, then builds the Debian package
# and checks what it holds.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
export QT_QPA_PLATFORM=offscreen
cd "${BUILD_DIR:-$root/build}"
ctest --output-on-failure --parallel 2 --timeout 600
"$root/scripts/package.sh"
