#!/usr/bin/env bash
# Installs what is missing, builds, runs every test headless, builds the core alone without Qt
# Widgets and runs its tests (so a widget include in the core fails here), builds the core again
# with AddressSanitizer and UndefinedBehaviorSanitizer and runs its tests, and with
# ThreadSanitizer and runs the tests of the parts that run threads of their own, then builds the
# Debian package and checks what it holds.
#
# Run as root, the core's build and tests run as an unprivileged user instead (created if
# missing), so a test that passes only because root may write anywhere fails here as it would
# for a user.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
# One format for the whole tree (.clang-format): a file that strays from it fails the run.
find "$root" \( -path "$root/build*" -o -path "$root/.git" \) -prune -o \
    \( -name '*.cpp' -o -name '*.h' \) -print0 | xargs -0 clang-format --dry-run --Werror
"$root/scripts/build.sh"
export QT_QPA_PLATFORM=offscreen
cd "${BUILD_DIR:-$root/build}"
ctest --output-on-failure --parallel 2 --timeout 600

build_core() {
    local source="$1" core="$2"
    cmake -S "$source" -B "$core" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" \
        -DTALMOREN_CORE_ONLY=ON
    cmake --build "$core"
    (cd "$core" && ctest --output-on-failure --parallel 2 --timeout 600)
}

# The core's tests under the sanitizers, in build folders beside the core's. A finding fails
# the test that made it (tests/CMakeLists.txt sets the sanitizers' options, and
# tests/tsan-suppressions.txt says which reports are Qt's own).
build_sanitized() {
    local source="$1" core="$2"
    local options=(-G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTALMOREN_CORE_ONLY=ON)
    cmake -S "$source" -B "$core-asan" "${options[@]}" -DTALMOREN_SANITIZE=address,undefined
    cmake --build "$core-asan"
    (cd "$core-asan" && ctest --output-on-failure --parallel 2)

    # Only the tests of what reads ports, keeps the command history, writes files and counts
    # rows on threads of its own are built and run.
    local threaded='tst_(portreader|sessionrowlayout|commandhistory|checkedfile|sessionexporter)'
    cmake -S "$source" -B "$core-tsan" "${options[@]}" -DTALMOREN_SANITIZE=thread
    local targets
    targets=$(ninja -C "$core-tsan" -t targets all | sed -n 's/^\(tst_[a-z_]*\): phony$/\1/p' |
        grep -xE "$threaded")
    # shellcheck disable=SC2086
    cmake --build "$core-tsan" --target $targets
    (cd "$core-tsan" && ctest --output-on-failure --parallel 2 -R "$threaded")
}

if [ "$(id -u)" -ne 0 ]; then
    build_core "$root" "${CORE_BUILD_DIR:-$root/build-core}"
    build_sanitized "$root" "${CORE_BUILD_DIR:-$root/build-core}"
else
    user="${TEST_USER:-talmoren-tests}"
    if ! id -u "$user" >/dev/null 2>&1; then
        useradd --system --user-group --no-create-home --home-dir /nonexistent \
            --shell /usr/sbin/nologin "$user"
    fi
    # The tree may sit where the user cannot reach it (root's home), so the user builds from a
    # copy of the sources in a folder of its own; build folders and Git's history stay behind.
    stage="$(mktemp -d)"
    trap 'rm -rf "$stage"' EXIT
    chown "$user:" "$stage"
    as_user=(setpriv --reuid="$user" --regid="$user" --clear-groups
        env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 QT_QPA_PLATFORM=offscreen
        HOME="$stage/home" XDG_RUNTIME_DIR="$stage/run" TMPDIR="$stage/tmp"
        BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}")
    "${as_user[@]}" mkdir -m 700 "$stage/source" "$stage/home" "$stage/run" "$stage/tmp"
    tar -C "$root" --exclude=./.git --exclude-tag-all=CMakeCache.txt -cf - . |
        "${as_user[@]}" tar -C "$stage/source" -xf -
    "${as_user[@]}" bash -c "$(declare -f build_core build_sanitized)
        build_core \"\$0\" \"\$1\" && build_sanitized \"\$0\" \"\$1\"" \
        "$stage/source" "$stage/build-core"
fi
"$root/scripts/package.sh"
