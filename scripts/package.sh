#!/usr/bin/env bash
# Builds the Debian package in build-package/ (or $PACKAGE_DIR) and checks what it holds.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${PACKAGE_DIR:-$root/build-package}"
id=com.talmoren.terminal

"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
    -DBUILD_TESTING=OFF -DTALMOREN_BUILD_BENCHMARKS=OFF
cmake --build "$build"
rm -f "$build"/*.deb
(cd "$build" && cpack -G DEB)

packages=("$build"/*.deb)
if ((${#packages[@]} != 1)); then
    echo "package.sh: expected one package in $build, found: ${packages[*]}" >&2
    exit 1
fi
deb="${packages[0]}"

contents="$(dpkg-deb -c "$deb")"
missing=0
for path in \
    usr/bin/talmoren-terminal \
    usr/bin/talmoren-simulator \
    usr/share/applications/$id.desktop \
    usr/share/metainfo/$id.metainfo.xml \
    usr/share/icons/hicolor/48x48/apps/$id.png \
    usr/share/icons/hicolor/128x128/apps/$id.png \
    usr/share/icons/hicolor/256x256/apps/$id.png \
    usr/share/icons/hicolor/scalable/apps/$id.svg \
    usr/share/man/man1/talmoren-terminal.1.gz \
    usr/share/man/man1/talmoren-simulator.1.gz; do
    if ! grep -q " \./$path\$" <<<"$contents"; then
        echo "package.sh: $deb lacks /$path" >&2
        missing=1
    fi
done
# The library scan must have run, or apt would install the program without Qt.
if ! dpkg-deb -f "$deb" Depends | grep -q libqt6widgets6; then
    echo "package.sh: $deb does not depend on Qt: $(dpkg-deb -f "$deb" Depends)" >&2
    missing=1
fi
((missing == 0)) || exit 1
echo "$deb"
