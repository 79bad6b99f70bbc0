#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the application and the tests need. Qt Network's
# development files come with qt6-base-dev; ser2net serves the simulator on the network ports'
# tests.
set -euo pipefail

packages=(
    cmake ninja-build g++ pkg-config clang-format
    qt6-base-dev qt6-base-dev-tools qt6-serialport-dev libgl-dev libfontconfig-dev
    qt6-qpa-plugins fonts-dejavu-core
    util-linux poppler-utils ser2net
    desktop-file-utils appstream dpkg-dev file lintian
)

missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" \
        || missing+=("$package")
done

if ((${#missing[@]})); then
    # Only apt runs as root, so everything in the tree stays the user's. sudo clears the
    # environment, so the front end reaches apt-get on the command line.
    if [ "$(id -u)" -eq 0 ]; then
        as_root=(env)
    elif command -v sudo >/dev/null; then
        as_root=(sudo)
    else
        echo "install-deps.sh: missing ${missing[*]}; run as root or with sudo installed" >&2
        exit 1
    fi
    "${as_root[@]}" apt-get update
    "${as_root[@]}" DEBIAN_FRONTEND=noninteractive \
        apt-get install -y --no-install-recommends "${missing[@]}"
fi
