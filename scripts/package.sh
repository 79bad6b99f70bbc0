#!/usr/bin/env bash
# Builds the Debian package in build-package/ (or $PACKAGE_DIR) and checks what it holds.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${PACKAGE_DIR:-$root/build-package}"
id=com.talmoren.terminal

"$root/scripts/install-deps.sh"
# Debian's hardening flags (fortified functions, a read-only GOT), as its own packages get them.
flags() { DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$1"; }
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
    -DBUILD_TESTING=OFF -DTALMOREN_BUILD_BENCHMARKS=OFF \
    -DCMAKE_CXX_FLAGS="$(flags CPPFLAGS) $(flags CXXFLAGS)" \
    -DCMAKE_EXE_LINKER_FLAGS="$(flags LDFLAGS)"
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
    usr/share/man/man1/talmoren-simulator.1.gz \
    usr/share/doc/talmoren-terminal/copyright \
    usr/share/doc/talmoren-terminal/changelog.Debian.gz \
    usr/share/lintian/overrides/talmoren-terminal; do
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
# The package's version, its changelog and its metainfo's newest release come from one
# changelog (dist/changelog); a release that moved one of them alone shows here.
version="$(dpkg-deb -f "$deb" Version)"
unpacked="$(mktemp -d)"
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$deb" "$unpacked"
newest="$(zcat "$unpacked/usr/share/doc/talmoren-terminal/changelog.Debian.gz" | head -n 1)"
if [[ "$newest" != "talmoren-terminal ($version) "* ]]; then
    echo "package.sh: $deb is $version, its changelog starts: $newest" >&2
    missing=1
fi
release="$(grep -m 1 -o '<release [^>]*>' "$unpacked/usr/share/metainfo/$id.metainfo.xml" || true)"
if [[ "$release" != "<release version=\"${version%-*}\" "* ]]; then
    echo "package.sh: $deb is $version, its metainfo's newest release: $release" >&2
    missing=1
fi
((missing == 0)) || exit 1
# Errors and warnings fail; a warning that does not apply here is overridden, with its reason,
# in dist/lintian-overrides.
if ! lintian --fail-on error,warning "$deb" >&2; then
    echo "package.sh: lintian finds fault with $deb" >&2
    exit 1
fi
echo "$deb"
